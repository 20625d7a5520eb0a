#pragma once
// The steps of the residual-motion analysis, each testable on its own: the small grey eye
// image flow is measured on, the per-node flow of one frame, and the residual built from the
// per-eye flow lists (temporal path smoothing, clamp, camera-motion gate, spatial smoothing).
//
// A flow entry and a residual grid are flat arrays of G x G x 2 floats laid out like a warp
// grid (node (r, c) at (r * G + c) * 2, x then y), in pixels of the analyzed eye image.

#include <cstdint>
#include <optional>
#include <vector>

#include "VADCore/DenseOpticalFlow.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "VAZAdovidiv/ResidualFlowWarpOptions.hpp"

namespace qm {

// perEyeFlows[eye][frame] / residual[eye][frame]: one entry per analyzed frame of each eye.
using ResidualGridLists = std::vector<std::vector<std::vector<float>>>;

struct ResidualBuildResult {
  ResidualGridLists residual;  // pixels of the analyzed eye image
  double rawRMS = 0.0;         // over every eye, frame, node and component, before the clamp
};

// Memory the analysis may hold for its flow lists (the residual built from them is as large).
inline constexpr std::uint64_t kResidualAnalysisMemoryBudgetBytes = std::uint64_t{2} << 30;

// Bytes of frames x eyes x G x G x 2 floats, saturating instead of overflowing.
std::uint64_t residualFlowListBytes(std::int64_t frames, int eyeCount, int gridSize);

// Throws std::length_error when the flow lists of `frames` frames would exceed the budget.
void checkResidualMemoryBudget(std::int64_t frames, int eyeCount, int gridSize);

// The S x S grey image of one eye: columns eye * (width / eyeCount) ... of the picture, its
// whole height, scaled to S x S (the aspect ratio is not kept). Nothing when the picture is
// empty or not 'BGRA', the eye is narrower than one pixel, or S is below the flow's minimum.
std::optional<std::vector<std::uint8_t>> residualEyeImage(const PixelBuffer& picture, int eye, int eyeCount,
                                                          int flowScale);

// Per-node medians of a flow field: every second column of every second row is a sample of
// the cell (min(x * G / width, G - 1), min(y * G / height, G - 1)); each node stores the median
// of its cell's x and of its y components (the element at count / 2 of the sorted values: the
// upper middle one for an even count; 0 for a cell without samples), times scaleUpX or
// scaleUpY. `into` must hold G x G x 2 values; every node is overwritten.
void accumulateFlow(const FlowField& flow, int grid, float scaleUpX, float scaleUpY, std::vector<float>& into);

// Flow from `previous` to `current` (S x S grey images) into `into`, as above. A flow that
// cannot be measured leaves `into` untouched.
void accumulateFlow(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current, int side,
                    int grid, float scaleUpX, float scaleUpY, std::vector<float>& into);

// One eye's flow list with the last image of the eye that could be made.
struct ResidualEyeFlowState {
  std::vector<std::vector<float>> flows;
  std::optional<std::vector<std::uint8_t>> previousImage;
};

// Adds one decoded frame to every eye's flow list (options.eyeCount eyes, G, S): the motion
// from the eye's previous image, in pixels of this frame's eye (whose size comes from the
// frame itself). An eye whose image cannot be made gets a zero entry and keeps its previous
// image, so the lists of all eyes stay one entry per frame. `eyes` holds eyeCount states.
void appendFrameFlows(const PixelBuffer& picture, const ResidualFlowWarpOptions& options,
                      std::vector<ResidualEyeFlowState>& eyes);

// The residual of each eye's motion path against its Gaussian-smoothed path (sigma and the
// bound from the options), gated by the options' camera-motion gate and smoothed over the
// grid twice. Entries shorter than 2G^2 values count as zeros.
ResidualBuildResult buildResidual(const ResidualGridLists& perEyeFlows, int eyeCount, int grid,
                                  const ResidualFlowWarpOptions& options);

// `iterations` (at least 1) rounds of a 3 x 3 mean over the nodes inside the grid.
std::vector<float> spatiallySmoothGrid(const std::vector<float>& grid, int gridSize, int iterations);

}  // namespace qm
