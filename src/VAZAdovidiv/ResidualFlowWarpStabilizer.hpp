#pragma once
// The residual de-warper: measures the motion left in a stabilized movie and removes it.
//
// analyzeGrids() decodes the movie's first video track, cuts each frame into its eyes (one, or
// two side by side), scales each eye to a small S x S grey image, measures dense optical flow
// between consecutive images of each eye on a G x G grid (per-node medians), and returns for
// every eye and frame the grid that cancels the fast part of the motion path (the path minus
// its Gaussian-smoothed self), normalized to fractions of the eye's width and height.
//
// run() de-warps a finished side-by-side (or single-eye) movie: the analysis, then every frame
// warped by its eyes' grids with the OpenCL warp engine and encoded into a new movie tagged as
// stereo half-equirectangular video, with the input's audio copied. With options.mvhevc it
// de-warps one of our MV-HEVC stereo movies instead: both layers are decoded (the MV-HEVC
// reader), each eye's residual is measured and warped on its own, and the pair is written
// again as a two-layer MV-HEVC movie with its stereo tags. Access units without a second
// layer are skipped in both passes. The new movie replaces the file at the output path only
// when it is complete; an output path that names the input is refused before anything is read.
//
// Blocking; no state between calls, so one instance serves any number of calls (one at a time
// per thread).

#include <cstdint>
#include <functional>

#include "OSVMVHEVCBridge/MVHEVCMovieReader.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VAZAdovidiv/ResidualFlowWarpOptions.hpp"
#include "VAZAdovidiv/ResidualFlowWarpReport.hpp"
#include "VAZAdovidiv/ResidualWarpGrids.hpp"

namespace qm {

class ResidualFlowWarpStabilizer {
 public:
  // Called by run() for each frame that reaches the new movie, with the count in it so far
  // (1, 2, ...): the encoder gives frames back some frames after it took them, the last ones
  // while the movie is finished. An exception it throws ends the pass as a failure (a
  // cancelled job, say): nothing is written and an earlier file at the output path stays.
  using FrameObserver = std::function<void(std::int64_t writtenFrames)>;
  // Called by the analysis (analyzeGrids(), and the first pass of run()) after each frame it
  // has measured, with the count measured so far. An exception it throws ends the analysis (a
  // cancelled job, say) and passes through unchanged.
  using AnalysisObserver = std::function<void(std::int64_t analysedFrames)>;

  ResidualFlowWarpStabilizer() = default;
  explicit ResidualFlowWarpStabilizer(FrameObserver frameObserver, AnalysisObserver analysisObserver = {});

  // The analysis of options.inputURL with eyeCount, gridSize (G), smoothingSigmaFrames,
  // flowScale (S), maxResidualPixels and cameraMotionGate. Every eye gets one grid per decoded
  // frame (a frame whose eye image cannot be made gets a zero grid), so grids of the eyes line
  // up by frame index.
  // Throws: ResidualFlowWarpError noVideoTrack, noFrames, readerFailed (a frame that fails to
  // decode); MediaError when the movie cannot be opened; std::length_error, before anything is
  // decoded, when frames x eyes x G x G x 2 floats exceed the analysis's 2 GiB budget;
  // std::invalid_argument for options outside the initializer's ranges.
  ResidualWarpGrids analyzeGrids(const ResidualFlowWarpOptions& options) const;

  // The de-warp pass into options.outputURL (with strength, codec, averageBitrate and
  // includeAudio). The report counts the frames analyzed. Throws ResidualFlowWarpError
  // (writerFailed also for an output that is the input; readerFailed for an MV-HEVC movie the
  // reader refuses, such as one whose second view is predicted from the first, and for one
  // that is damaged or cut short, wherever it was cut, naming the file), the
  // analysis's errors, and the warp engine's errors: a frame whose warp fails is never written.
  // The new movie keeps the input's size; a movie (or MV-HEVC eye) of odd width or height,
  // which the encoders cannot take, is refused with std::invalid_argument before any frame
  // is read.
  ResidualFlowWarpReport run(const ResidualFlowWarpOptions& options) const;

 private:
  // The MV-HEVC pass (eyeCount is not read: always two eyes; the codec chooses 8- or 10-bit
  // MV-HEVC).
  ResidualFlowWarpReport runMVHEVC(const ResidualFlowWarpOptions& options) const;
  // A reader that delivers both layers of the movie's first video track as pictures of
  // `pixelFormat`. Throws MediaError (openFailed) for a movie that cannot be opened,
  // noVideoTrack for a whole movie without video, and readerFailed for one the reader refuses
  // or that is damaged or cut short.
  MVHEVCMovieReader mvhevcReaderOutput(const std::filesystem::path& movie, PixelFormat pixelFormat) const;

  FrameObserver frameObserver_;
  AnalysisObserver analysisObserver_;
};

}  // namespace qm
