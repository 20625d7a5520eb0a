#pragma once
// Writes a QuickTime movie: one video stream encoded from PixelBuffers, plus audio tracks
// copied packet for packet from source files with their times shifted.
//
// The movie is written to a PendingFile of the output path (an unnamed file where the
// filesystem allows, so that even a killed process leaves nothing in the output folder) and
// moved into place by finish() only when it is complete. A failed or cancelled write (or a
// writer destroyed without finish()) removes its file and the folders it made; an earlier
// file at the output path stays untouched until the new one replaces it.
//
// The writer never writes over what the movie is made from: an output path that names one of
// `sourcePaths` or an audio source (also through a symbolic or hard link, or another spelling
// of the path) is refused before anything is opened or created. Tools pass the clips they
// read as `sourcePaths`; a tool that reads before it creates the writer checks
// refersToSameFile (VADCore/FileIdentity.hpp) itself first.
//
// Blocking, one thread: construct, appendFrame() for every frame in presentation order, then
// finish() (or endVideo() and then finish()). The status can be read at any time, and
// videoSamplesInFile() from any thread; after a failure every call throws the same MediaError
// at once (nothing waits on a failed writer).
//
// An encoder gives a frame back some frames after it took it: its look-ahead and frame
// threads hold the ones in between, and endVideo() drains them. videoSamplesInFile() counts
// the frames that are in the file, which is how far the movie has come.
//
//   MovieWriterSettings s{.outputPath = out, .codec = VideoCodec::hevcMain10,
//                         .width = 4096, .height = 2048, .frameRate = {30000, 1001}};
//   s.audio.push_back({.sourcePath = clip, .audioTrackIndex = 0, .sourceStart = start});
//   MovieWriter writer(s);
//   writer.appendFrame(buffer, MediaTime{0, 600});
//   writer.finish();

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MediaTime.hpp"
#include "VADMedia/MovieVideoEncoder.hpp"
#include "VADMedia/StereoVideoMetadata.hpp"

namespace qm {

// "hevc": libx265 Main, 4:2:0 8-bit, tag 'hvc1'. "hevc-main10": libx265 Main10, 4:2:0 10-bit,
// tag 'hvc1'. "h264": libx264 High, 4:2:0 8-bit, tag 'avc1'. "prores422": prores_ks profile
// standard, 4:2:2 10-bit, tag 'apcn'. Every stream is tagged BT.709 (primaries, transfer,
// matrix) with limited range.
enum class VideoCodec { hevc, hevcMain10, h264, proRes422 };
std::string_view rawValue(VideoCodec codec);  // "hevc", "hevc-main10", "h264", "prores422"
std::optional<VideoCodec> parseRawValue(std::string_view text, VideoCodec*);
bool isTenBit(VideoCodec codec);  // hevcMain10 and proRes422

// One source audio track copied into the movie without decoding. Packets whose source time
// lies in [sourceStart, sourceEnd) (a packet that overlaps sourceStart counts) are written at
// their source time minus sourceStart, unchanged otherwise. In a source cut short the sound
// ends before the first packet the file holds only in part.
struct AudioPassthrough {
  std::filesystem::path sourcePath;
  int audioTrackIndex = 0;  // counts audio tracks only, zero-based
  MediaTime sourceStart{0, 600};
  std::optional<MediaTime> sourceEnd;  // none: to the end of the track
};

struct MovieWriterSettings {
  std::filesystem::path outputPath;  // always written as a QuickTime movie, whatever the extension
  // The files the frames come from; the output path must not be one of them.
  std::vector<std::filesystem::path> sourcePaths;
  VideoCodec codec = VideoCodec::hevc;
  int width = 0, height = 0;         // even, at least 16
  Rational frameRate{30, 1};         // the exact source rate, e.g. 30000/1001
  std::optional<std::int64_t> averageBitRate;  // bits per second; none: the encoder's quality default
  std::string encoderPreset;         // x264/x265 preset ("ultrafast" ... "veryslow"); empty: default
  int threads = 0;                   // encoder and conversion threads; 0: automatic
  std::vector<AudioPassthrough> audio;
  // Complete boxes (size, type, payload) appended inside the video track's sample entry
  // ('hvc1', 'avc1', 'apcn') of the finished movie before it is moved into place.
  std::vector<std::string> extraVideoSampleEntryBoxes;
  // Stereo and projection metadata of the video track; its boxes follow the extra boxes
  // above. Empty: none.
  StereoVideoMetadata stereoMetadata;
  // Runs on the complete temporary file (a path that opens it in this process, such as
  // "/proc/self/fd/7", not necessarily a name in the folder), after the extra boxes were added
  // and before it is moved into place. An exception
  // fails the write (temporary file removed, output untouched).
  std::function<void(const std::filesystem::path& temporaryFile)> beforeCommit;
  // An encoder used in place of the codec above (which is then ignored): frames go in with
  // appendViews(), and its sample entry replaces the muxer's before the boxes above are added.
  std::shared_ptr<MovieVideoEncoder> videoEncoder;
};

enum class WriterStatus { writing, completed, failed, cancelled };

class MovieWriter {
 public:
  // Opens the sources, the encoder and the temporary file. Throws MediaError (invalidArgument
  // for an output that is a source, writeFailed for a folder at the output path or a folder
  // that cannot be made or written, openFailed/trackNotFound for an audio source, encodeFailed
  // for settings the encoder refuses); nothing is left behind then.
  explicit MovieWriter(MovieWriterSettings settings);
  ~MovieWriter();  // cancels an unfinished write
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Encodes one frame of exactly width x height ('BGRA' or 'RGhA'; 'RGhA' keeps 10-bit
  // precision into the 10-bit codecs). Times must increase; they are placed on the frame grid
  // of the frame rate (rounded to the nearest frame, at least one frame after the previous).
  // Audio up to this time is written alongside.
  void appendFrame(const PixelBuffer& frame, MediaTime presentationTime);
  // The same for a writer with a videoEncoder: one picture per view of the frame, each of
  // exactly width x height.
  void appendViews(const std::vector<PixelBuffer>& views, MediaTime presentationTime);

  // Ends the video: drains the encoder, putting every frame it still holds into the file, and
  // calls `sampleWritten` on this thread with videoSamplesInFile() after each one. No frame
  // may follow; finish() then completes the movie. What `sampleWritten` throws ends the write
  // as cancel() does and comes back unchanged. Throws MediaError as appendFrame() does. A
  // second call does nothing.
  void endVideo(const std::function<void(std::int64_t videoSamplesInFile)>& sampleWritten = {});
  // Ends the video when endVideo() has not, writes the remaining audio, completes the movie,
  // adds the extra sample-entry boxes, runs beforeCommit and renames the file into place.
  // Throws on failure.
  void finish();
  // Stops, removes the temporary file; the output path is untouched. Never throws.
  void cancel() noexcept;

  WriterStatus status() const;
  std::string errorMessage() const;  // empty unless failed
  std::int64_t writtenFrameCount() const;  // frames appended
  std::int64_t videoSamplesInFile() const;
  std::int64_t writtenAudioPacketCount() const;
  const MovieWriterSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
