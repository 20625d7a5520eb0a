#pragma once
// Decodes one video track into PixelBuffers, in presentation order, optionally over a time
// range. Colour conversion uses the track's own YUV matrix and range (BT.709 limited range
// when the stream is untagged). Decoding uses FFmpeg's frame threads; conversion is sliced
// over threads as well, and by default runs a few frames ahead of the caller on a thread of the
// reader's own (the frames and errors reach the caller in order, exactly as without it).
//
// Time ranges behave like a movie reader's: the first frame returned is the one showing at
// the range's start (its time may lie before the start), and reading ends before the first
// frame whose time is at or past the range's end. An empty range yields no frame.
//
//   VideoFrameReader reader(path, 1, {.pixelFormat = PixelFormat::RGBAHalf,
//                                     .timeRange = MediaTimeRange::fromSeconds(2.0, 4.0)});
//   while (auto frame = reader.next()) use(frame->pixels, frame->presentationTime);

#include <filesystem>
#include <memory>
#include <optional>

#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTime.hpp"

namespace qm {

struct VideoFrameReaderOptions {
  PixelFormat pixelFormat = PixelFormat::BGRA8;
  std::optional<MediaTimeRange> timeRange;
  int threads = 0;  // 0: as many as the machine has
  // Frames decoded and converted ahead, on a thread of the reader's own, while the caller
  // works on earlier ones (each one a whole picture in memory: an 8K 'RGhA' eye is 118 MB);
  // 0: every frame is decoded inside next() on the caller's thread.
  int readAhead = 1;
  // The size of the pictures, scaled in the colour conversion's own pass (a preview that shows
  // a quarter of the pixels reads a smaller picture for almost nothing); 0 and 0: the track's
  // natural size. Both or neither.
  int outputWidth = 0;
  int outputHeight = 0;
};

struct VideoFrame {
  PixelBuffer pixels;           // owned, the track's natural size unless the options ask for another
  MediaTime presentationTime;   // in the source's time, at the track's timescale
};

class VideoFrameReader {
 public:
  // `videoTrackIndex` counts video tracks only, zero-based, in file order. Throws MediaError:
  // openFailed, trackNotFound, decodeFailed (no decoder for the codec).
  VideoFrameReader(const std::filesystem::path& path, int videoTrackIndex, VideoFrameReaderOptions options = {});
  ~VideoFrameReader();
  VideoFrameReader(VideoFrameReader&&) noexcept;
  VideoFrameReader& operator=(VideoFrameReader&&) noexcept;

  const MediaTrackInfo& track() const;

  // The next frame, or nothing at the end of the track or range. A damaged packet throws
  // MediaError(decodeFailed) with FFmpeg's message; after that the reader stays at its end.
  // In a file cut short (MediaTrackInfo::wholeUntil) the frames before the cut come as usual,
  // after a seek too; when the track or range reaches past the cut, MediaError(decodeFailed)
  // "the file is damaged or cut short" follows them, and a range before the cut none of whose
  // frames could be decoded ends with that error as well.
  std::optional<VideoFrame> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
