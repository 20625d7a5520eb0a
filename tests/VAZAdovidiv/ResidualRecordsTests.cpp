#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VADCore/Json.hpp"
#include "VAZAdovidiv/ResidualFlowWarpOptions.hpp"
#include "VAZAdovidiv/ResidualFlowWarpReport.hpp"
#include "VAZAdovidiv/ResidualWarpGrids.hpp"

namespace qm {
namespace {

ResidualFlowWarpOptions makeOptions(int eyes, int grid, double sigma, int flow, double strength, double maxResidual) {
  return ResidualFlowWarpOptions::make("in.mov", "out.mov", eyes, grid, sigma, flow, strength, maxResidual,
                                       StereoVideoCodec::h264, 1000, true, {1.0, 0.5}, true);
}

TEST(ResidualFlowWarpOptions, InitializerClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int eyes, grid;
    double sigma;
    int flow;
    double strength, maxResidual;
    int wantEyes, wantGrid;
    double wantSigma;
    int wantFlow;
    double wantStrength, wantMaxResidual;
  } cases[] = {
      {0, 2, 0.5, 64, 1.5, -3, 1, 4, 1.0, 96, 1.0, 0},
      {3, 16, 2.5, 256, -0.2, 500, 2, 16, 2.5, 256, 0.0, 500},
      {-5, 4, nan, 96, nan, nan, 1, 4, 1.0, 96, 0.0, 0},
      {2, -1, 1.0, 0, 0.25, 0, 2, 4, 1.0, 96, 0.25, 0},
      {1, 8, -7, 97, 1.0, 0.5, 1, 8, 1.0, 97, 1.0, 0.5},
      // Grid and flow image have ceilings too.
      {2, 64, 1.0, 1024, 1.0, 1, 2, 64, 1.0, 1024, 1.0, 1},
      {2, 65, 1.0, 1025, 1.0, 1, 2, 64, 1.0, 1024, 1.0, 1},
      {2, std::numeric_limits<int>::max(), 1.0, std::numeric_limits<int>::max(), 1.0, 1, 2, 64, 1.0, 1024, 1.0, 1},
  };
  for (const auto& c : cases) {
    const auto o = makeOptions(c.eyes, c.grid, c.sigma, c.flow, c.strength, c.maxResidual);
    EXPECT_EQ(o.eyeCount, c.wantEyes);
    EXPECT_EQ(o.gridSize, c.wantGrid);
    EXPECT_EQ(o.smoothingSigmaFrames, c.wantSigma);
    EXPECT_EQ(o.flowScale, c.wantFlow);
    EXPECT_EQ(o.strength, c.wantStrength);
    EXPECT_EQ(o.maxResidualPixels, c.wantMaxResidual);
  }
  const auto o = makeOptions(2, 8, 2, 128, 1, 1);
  EXPECT_EQ(o.inputURL, "in.mov");
  EXPECT_EQ(o.outputURL, "out.mov");
  EXPECT_EQ(o.codec, StereoVideoCodec::h264);
  EXPECT_EQ(o.averageBitrate, 1000);
  EXPECT_TRUE(o.includeAudio);
  EXPECT_EQ(o.cameraMotionGate, (std::vector<double>{1.0, 0.5}));
  EXPECT_TRUE(o.mvhevc);
}

TEST(ResidualWarpGrids, HoldsValuesUnchanged) {
  ResidualWarpGrids g{2, 4, {{std::vector<float>(32, 0.5f)}, {}}, 1.25};
  EXPECT_EQ(g.grids[0][0].size(), 32u);
  EXPECT_EQ(g.rawResidualRMSPixels, 1.25);
}

TEST(ResidualFlowWarpReport, JsonRoundTripAndStrictKeys) {
  ResidualFlowWarpReport r{"/a/in.mov", "/a/out.mov", 120, 2, 8, 3.0, 0.75, 1.5, ""};
  const Json j = r.toJson();
  EXPECT_EQ(j.size(), 9u);
  EXPECT_EQ(j.at("note"), "");
  EXPECT_EQ(ResidualFlowWarpReport::fromJson(parseJson(dumpPretty(j))), r);
  for (const auto& [key, value] : j.items()) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(ResidualFlowWarpReport::fromJson(missing), JsonDecodeError) << key;
  }
  Json wrong = j;
  wrong["frameCount"] = "120";
  EXPECT_THROW(ResidualFlowWarpReport::fromJson(wrong), JsonDecodeError);
  Json extra = j;
  extra["unknown"] = 1;
  EXPECT_EQ(ResidualFlowWarpReport::fromJson(extra), r);
}

}  // namespace
}  // namespace qm
