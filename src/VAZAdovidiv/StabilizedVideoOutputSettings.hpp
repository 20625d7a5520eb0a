#pragma once
// Encoder settings of a stabilized export's video: the media writer's settings (codec, size,
// bit rate, frame rate; every stream is tagged BT.709 by the writer) with the stereo and
// projection metadata, plus the rate hint, the Main10 profile request and the MV-HEVC layer
// and view identifiers.

#include <array>
#include <cstdint>
#include <optional>

#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/StereoVideoMetadata.hpp"
#include "VAZAdovidiv/StabilizedERPOutputPacking.hpp"
#include "VAZAdovidiv/StereoVideoCodec.hpp"
#include "ZIRUzadided/OutputProjectionKind.hpp"

namespace qm {

struct StabilizedVideoOutputSettings {
  // codec, width, height, averageBitRate, stereoMetadata and an approximate frameRate are
  // filled; the caller sets outputPath and audio, and should replace frameRate with the
  // source track's exact rate.
  MovieWriterSettings writer;
  // The frame rate rounded half away from zero, at least 1.
  int expectedSourceFrameRate = 1;
  // HEVC Main10 profile, level chosen by the encoder.
  bool hevcMain10AutoLevel = false;
  // Left view 0, right view 1; only for MV-HEVC packing.
  std::optional<std::array<int, 2>> mvhevcVideoLayerIDs;
  std::optional<std::array<int, 2>> mvhevcViewIDs;
  std::optional<std::array<int, 2>> mvhevcLeftAndRightViewIDs;
};

// The stereo metadata (eye views, 63500 µm baseline, horizontal field of view in thousandths
// of a degree, half-equirectangular projection, side-by-side packing for "sbs") is set for
// equirectangular output only. The field of view is limited to 1...360 degrees (NaN gives
// 360) and truncated; a frame rate that is not finite gives a rate hint of 1.
StabilizedVideoOutputSettings videoOutputSettings(int width, int height, float frameRate, StereoVideoCodec codec,
                                                  StabilizedERPOutputPacking outputPacking,
                                                  double horizontalFovDeg, std::optional<std::int64_t> averageBitrate,
                                                  OutputProjectionKind projectionKind);

// MV-HEVC output: the writer's video goes through the two-layer encoder at `bitDepth` (8 or
// 10; layer and view 0 the left eye, 1 the right), which also writes the stereo boxes of the
// sample entry (the left eye as hero); the writer's own stereo metadata is cleared. Throws
// MVHEVCError (encoderFailed) for settings libx265 refuses.
void useMVHEVCEncoder(StabilizedVideoOutputSettings& output, int bitDepth);

}  // namespace qm
