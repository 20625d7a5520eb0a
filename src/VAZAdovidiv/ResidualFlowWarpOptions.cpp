#include "VAZAdovidiv/ResidualFlowWarpOptions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm {

ResidualFlowWarpOptions ResidualFlowWarpOptions::make(std::filesystem::path inputURL, std::filesystem::path outputURL,
                                                      int eyeCount, int gridSize, double smoothingSigmaFrames,
                                                      int flowScale, double strength, double maxResidualPixels,
                                                      StereoVideoCodec codec,
                                                      std::optional<std::int64_t> averageBitrate, bool includeAudio,
                                                      std::vector<double> cameraMotionGate, bool mvhevc) {
  ResidualFlowWarpOptions o;
  o.inputURL = std::move(inputURL);
  o.outputURL = std::move(outputURL);
  o.eyeCount = eyeCount >= 2 ? 2 : 1;
  o.gridSize = std::clamp(gridSize, 4, kMaxGridSize);
  o.smoothingSigmaFrames = std::isnan(smoothingSigmaFrames) ? 1.0 : std::max(smoothingSigmaFrames, 1.0);
  o.flowScale = std::clamp(flowScale, 96, kMaxFlowScale);
  o.strength = std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, 1.0);
  o.maxResidualPixels = maxResidualPixels >= 0.0 ? maxResidualPixels : 0.0;
  o.cameraMotionGate = std::move(cameraMotionGate);
  o.mvhevc = mvhevc;
  o.codec = codec;
  o.averageBitrate = averageBitrate;
  o.includeAudio = includeAudio;
  return o;
}

}  // namespace qm
