#pragma once
// Parameters of one residual-motion analysis or one de-warp pass over a finished movie.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VAZAdovidiv/StereoVideoCodec.hpp"

namespace qm {

struct ResidualFlowWarpOptions {
  std::filesystem::path inputURL;   // movie to analyze or de-warp
  std::filesystem::path outputURL;  // movie a de-warp pass writes
  int eyeCount = 1;                 // eye images side by side across a frame: 1 or 2
  int gridSize = 4;                 // nodes along each side of an eye's square warp grid
  double smoothingSigmaFrames = 1.0;  // temporal Gaussian sigma of the motion path, frames
  int flowScale = 96;               // side in pixels of the square eye image flow is measured on
  double strength = 0.0;            // share of the residual a pass removes, 0...1
  double maxResidualPixels = 0.0;   // bound of each residual component, analyzed-eye pixels
  // Per-frame factor on the residual; frame f uses element min(f, count - 1); empty: none.
  std::vector<double> cameraMotionGate;
  bool mvhevc = false;              // the pass input is an MV-HEVC stereo movie
  StereoVideoCodec codec = StereoVideoCodec::hevc;  // encoder of a pass
  std::optional<std::int64_t> averageBitrate;       // bits per second; absent: encoder default
  bool includeAudio = false;        // a pass copies the input's audio

  // Largest grid and flow image: the analysis keeps a grid per eye and frame in memory, and
  // flow on eye images larger than this measures nothing a coarse grid could use.
  static constexpr int kMaxGridSize = 64;
  static constexpr int kMaxFlowScale = 1024;

  // Stores every argument after limiting eyeCount to 1 or 2, gridSize to 4...64,
  // smoothingSigmaFrames to at least 1 (NaN gives 1), flowScale to 96...1024, strength to
  // 0...1 (NaN gives 0) and maxResidualPixels to at least 0 (NaN gives 0). Assigning a field
  // later stores the value unchecked.
  static ResidualFlowWarpOptions make(std::filesystem::path inputURL, std::filesystem::path outputURL, int eyeCount,
                                      int gridSize, double smoothingSigmaFrames, int flowScale, double strength,
                                      double maxResidualPixels, StereoVideoCodec codec,
                                      std::optional<std::int64_t> averageBitrate, bool includeAudio,
                                      std::vector<double> cameraMotionGate, bool mvhevc);
};

}  // namespace qm
