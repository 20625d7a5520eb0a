#pragma once
// Reads the two views of one of our MV-HEVC movies. FFmpeg's decoder decodes only the base
// layer, so each sample is split: the base layer's NAL units are decoded as they are (the left
// eye), and layer 1, which never predicts from the base layer, is turned back into a
// single-layer stream (nuh_layer_id 0, single-layer SPS and PPS, the POC LSBs of its IDR
// slices removed) and decoded by a second decoder (the right eye). A movie whose second layer
// is predicted from the first, or whose layout is not ours, is refused with MVHEVCError.
//
// Each decoded access unit comes out, in presentation order, as a sample buffer whose tagged
// buffer group holds the left picture (layer 0) and, when the access unit has layer-1 NAL
// units, the right picture (layer 1); a movie without 'lhvC' gives base pictures only.
//
//   MVHEVCMovieReader reader(movie, 0, {.pixelFormat = PixelFormat::RGBAHalf});
//   while (auto sample = reader.next())
//     if (auto eyes = OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer)) use((*eyes)[0], (*eyes)[1]);
//
// Blocking, one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "OSVMVHEVCBridge/MVHEVCSampleBuffer.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTime.hpp"

namespace qm {

struct MVHEVCMovieReaderOptions {
  PixelFormat pixelFormat = PixelFormat::BGRA8;
  // Also hand out each view's decoded picture as planar YUV, before any pixel conversion.
  bool keepPlanarYUV = false;
  int threads = 0;  // decoder threads per view; 0: automatic
};

struct MVHEVCDecodedSample {
  MediaTime presentationTime;
  MVHEVCSampleBuffer sampleBuffer;
  // With keepPlanarYUV: per view in group order, the planes one after another with rows of
  // exactly their width (the decoder's format, e.g. yuv420p10le).
  std::vector<std::vector<std::uint8_t>> planarYUV;
};

class MVHEVCMovieReader {
 public:
  // `videoTrackIndex` counts video tracks, zero-based. Throws MediaError (openFailed for a
  // file that is not there or cannot be read, trackNotFound, decodeFailed for a track that is
  // not HEVC, and for a file cut short or damaged wherever it was cut: one whose boxes run past
  // its end or that has no whole 'moov', "the file is damaged or cut short") and MVHEVCError
  // for parameter sets this reader does not handle.
  MVHEVCMovieReader(const std::filesystem::path& path, int videoTrackIndex, MVHEVCMovieReaderOptions options = {});
  ~MVHEVCMovieReader();
  MVHEVCMovieReader(MVHEVCMovieReader&&) noexcept;
  MVHEVCMovieReader& operator=(MVHEVCMovieReader&&) noexcept;

  const MediaTrackInfo& track() const;
  bool hasSecondLayer() const;  // the sample entry has an 'lhvC'

  // The next access unit, or nothing at the end. Throws MediaError(decodeFailed) for a damaged
  // sample or a picture that does not decode, and MVHEVCError for a layer-1 slice predicted
  // from the base layer; the reader is at its end after that.
  std::optional<MVHEVCDecodedSample> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
