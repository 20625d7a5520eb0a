#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "VAZAdovidiv/ResidualFlowAnalysisSteps.hpp"

namespace qm {
namespace {

constexpr int kGrid = 4;
constexpr std::size_t kValues = kGrid * kGrid * 2;

ResidualFlowWarpOptions residualOptions(double sigma, double bound, std::vector<double> gate = {}) {
  return ResidualFlowWarpOptions::make("in.mov", "out.mov", 1, kGrid, sigma, 96, 1.0, bound, StereoVideoCodec::hevc,
                                       std::nullopt, false, std::move(gate), false);
}

// One eye whose every node moves by (x(f), y(f)) from frame f - 1 to f; frame 0 has no motion.
ResidualGridLists uniformFlows(int frames, double (*x)(int), double (*y)(int)) {
  ResidualGridLists flows(1);
  for (int f = 0; f < frames; ++f) {
    std::vector<float> entry(kValues, 0.0f);
    for (std::size_t i = 0; f > 0 && i < kValues; i += 2) {
      entry[i] = static_cast<float>(x(f));
      entry[i + 1] = static_cast<float>(y(f));
    }
    flows[0].push_back(entry);
  }
  return flows;
}

double jitterX(int f) { return f % 2 == 0 ? 4.0 : -4.0; }
double jitterY(int f) { return f % 3 == 0 ? -1.0 : 0.5; }
double panX(int) { return 2.0; }
double none(int) { return 0.0; }

double maxAbs(const std::vector<float>& grid) {
  double m = 0;
  for (float v : grid) m = std::max(m, std::fabs(static_cast<double>(v)));
  return m;
}

TEST(ResidualBuild, OneFrameAndBoundZeroGiveZeroGrids) {
  struct Case {
    const char* name;
    int frames;
    double bound;
    bool rawPositive;
  } cases[] = {
      {"one frame", 1, 10.0, false},
      {"bound 0", 12, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto flows = uniformFlows(c.frames, jitterX, jitterY);
    const auto built = buildResidual(flows, 1, kGrid, residualOptions(2.0, c.bound));
    ASSERT_EQ(built.residual.size(), 1u);
    ASSERT_EQ(built.residual[0].size(), static_cast<std::size_t>(c.frames));
    for (const auto& grid : built.residual[0]) {
      ASSERT_EQ(grid.size(), kValues);
      EXPECT_EQ(maxAbs(grid), 0.0);
    }
    if (c.rawPositive)
      EXPECT_GT(built.rawRMS, 1.0);
    else
      EXPECT_EQ(built.rawRMS, 0.0);
  }
}

TEST(ResidualBuild, ConstantPanLeavesNoResidualAwayFromTheEnds) {
  constexpr int kFrames = 30;
  const double sigma = 2.0;  // window radius 6
  const auto built = buildResidual(uniformFlows(kFrames, panX, none), 1, kGrid, residualOptions(sigma, 100.0));
  const auto& grids = built.residual[0];
  for (int f = 6; f < kFrames - 6; ++f) EXPECT_LT(maxAbs(grids[f]), 1e-4) << "frame " << f;
  // Towards either end the window repeats the end value, and the residual grows.
  EXPECT_GT(maxAbs(grids[0]), maxAbs(grids[2]));
  EXPECT_GT(maxAbs(grids[kFrames - 1]), maxAbs(grids[kFrames - 3]));
  EXPECT_LT(grids[0][0], 0.0f);  // the path lies below its smoothed start...
  EXPECT_GT(grids[kFrames - 1][0], 0.0f);  // ...and above its smoothed end
  EXPECT_EQ(grids[0][1], 0.0f);  // no vertical motion at all
}

TEST(ResidualBuild, AnEnormousSigmaIsAFlatWindowNotAHang) {
  // The window reaches far past both ends, so the smoothed path is the mean of the two end
  // values: a pan of 2 px per frame over 10 frames (path 0 ... 18) leaves 2f - 9.
  const double infinity = std::numeric_limits<double>::infinity();
  for (double sigma : {1e12, infinity}) {
    const auto built = buildResidual(uniformFlows(10, panX, none), 1, kGrid, residualOptions(sigma, 100.0));
    for (int f = 0; f < 10; ++f) EXPECT_NEAR(built.residual[0][f][0], 2.0 * f - 9.0, 0.01) << sigma << " " << f;
  }
}

TEST(ResidualBuild, CameraMotionGateScalesEachFrame) {
  constexpr int kFrames = 10;
  const auto flows = uniformFlows(kFrames, jitterX, jitterY);
  const auto plain = buildResidual(flows, 1, kGrid, residualOptions(2.0, 100.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> gate;
    std::vector<double> factors;  // per frame
  } cases[] = {
      {"half", {0.5}, std::vector<double>(kFrames, 0.5)},
      {"short gate repeats its last value", {1.0, 0.25}, {1, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}},
      {"above one changes nothing", {1.5}, std::vector<double>(kFrames, 1.0)},
      {"NaN changes nothing", {nan}, std::vector<double>(kFrames, 1.0)},
      {"negative zeroes", {1.0, -0.5, 0.75}, {1, 0, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gated = buildResidual(flows, 1, kGrid, residualOptions(2.0, 100.0, c.gate));
    EXPECT_EQ(gated.rawRMS, plain.rawRMS);  // measured before the gate
    for (int f = 0; f < kFrames; ++f) {
      ASSERT_GT(maxAbs(plain.residual[0][f]), 0.1);
      for (std::size_t i = 0; i < kValues; ++i)
        EXPECT_NEAR(gated.residual[0][f][i], plain.residual[0][f][i] * c.factors[f], 1e-5) << "frame " << f;
    }
  }
}

TEST(ResidualBuild, ResidualFollowsTheJitterAndIsClamped) {
  // Alternating motion of +-4 px is a path jumping between two levels; the smoothed path runs
  // between them, so the residual is +-2 px with the sign of the jump.
  constexpr int kFrames = 24;
  const auto flows = uniformFlows(kFrames, jitterX, none);
  const auto free = buildResidual(flows, 1, kGrid, residualOptions(2.0, 100.0));
  const auto bounded = buildResidual(flows, 1, kGrid, residualOptions(2.0, 1.5));
  for (int f = 6; f < kFrames - 6; ++f) {
    const double want = f % 2 == 0 ? 2.0 : -2.0;
    EXPECT_NEAR(free.residual[0][f][0], want, 5e-3) << f;
    EXPECT_NEAR(bounded.residual[0][f][0], want * 0.75, 1e-6) << f;
  }
  EXPECT_NEAR(free.rawRMS, bounded.rawRMS, 1e-12);
}

TEST(ResidualBuild, SpatialSmoothingAveragesTheNeighboursInsideTheGrid) {
  std::vector<float> spike(kValues, 0.0f);
  spike[0] = 36.0f;  // x of node (0, 0)
  spike[(1 * kGrid + 1) * 2 + 1] = 18.0f;  // y of node (1, 1)
  const auto once = spatiallySmoothGrid(spike, kGrid, 0);  // raised to one iteration
  EXPECT_FLOAT_EQ(once[0], 9.0f);                          // corner: 4 nodes
  EXPECT_FLOAT_EQ(once[(0 * kGrid + 1) * 2], 6.0f);        // edge: 6 nodes
  EXPECT_FLOAT_EQ(once[(1 * kGrid + 1) * 2], 4.0f);        // inner: 9 nodes
  EXPECT_FLOAT_EQ(once[(2 * kGrid + 2) * 2 + 1], 2.0f);
  EXPECT_FLOAT_EQ(once[(3 * kGrid + 3) * 2 + 1], 0.0f);
  EXPECT_EQ(spike[0], 36.0f);  // the input is left alone
}

TEST(ResidualFlowMedians, EmptyCellsMeasureZeroAndEvenCountsTakeTheUpperMiddle) {
  struct Case {
    const char* name;
    int width, height, grid;
    std::vector<float> dx;  // per pixel, rows top to bottom; dy is dx + 10
    std::vector<float> want;  // node x values (0: no samples); y is x + 10 where sampled
  } cases[] = {
      // 4 x 4 field, 4 x 4 grid: samples only in columns and rows 0 and 2.
      {"empty cells", 4, 4, 4,
       {1, 9, 2, 9,  9, 9, 9, 9,  3, 9, 4, 9,  9, 9, 9, 9},
       {1, 0, 2, 0,  0, 0, 0, 0,  3, 0, 4, 0,  0, 0, 0, 0}},
      // 4 x 4 field, 1 x 1 grid: samples 5, 1, 7, 3 -> sorted 1 3 5 7 -> upper middle 5.
      {"even count", 4, 4, 1, {5, 0, 1, 0,  0, 0, 0, 0,  7, 0, 3, 0,  0, 0, 0, 0}, {5}},
      // 3 x 1 field: samples at columns 0 and 2 of row 0 -> two samples -> the upper one.
      {"two samples", 3, 1, 1, {-2, 100, 6}, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowField field;
    field.width = c.width;
    field.height = c.height;
    for (float v : c.dx) {
      field.vectors.push_back(v);
      field.vectors.push_back(v + 10.0f);
    }
    std::vector<float> into(static_cast<std::size_t>(c.grid * c.grid * 2), 123.0f);
    accumulateFlow(field, c.grid, 2.0f, 0.5f, into);
    ASSERT_EQ(into.size(), c.want.size() * 2);
    for (std::size_t node = 0; node < c.want.size(); ++node) {
      EXPECT_FLOAT_EQ(into[node * 2], c.want[node] * 2.0f) << node;
      EXPECT_FLOAT_EQ(into[node * 2 + 1], c.want[node] == 0.0f ? 0.0f : (c.want[node] + 10.0f) * 0.5f) << node;
    }
  }
}

TEST(ResidualFlowMedians, ImagesThatCannotBeComparedLeaveZeros) {
  std::vector<float> into(kValues, 0.0f);
  const std::vector<std::uint8_t> small(8 * 8, 100), other(8 * 8, 120), mismatched(10, 0);
  accumulateFlow(small, other, 8, kGrid, 1.0f, 1.0f, into);       // too small for the flow
  accumulateFlow(small, mismatched, 8, kGrid, 1.0f, 1.0f, into);  // wrong size
  EXPECT_EQ(maxAbs(into), 0.0);
}

TEST(ResidualEyeImage, EachEyeBecomesASquareGreyImage) {
  PixelBuffer frame(PixelFormat::BGRA8, 64, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 64; ++x) {
      const float rgba[4] = {x < 32 ? 0.0f : 1.0f, x < 32 ? 0.0f : 1.0f, x < 32 ? 0.0f : 1.0f, 1.0f};
      frame.writeRGBA(x, y, rgba);
    }
  const auto left = residualEyeImage(frame, 0, 2, 16);
  const auto right = residualEyeImage(frame, 1, 2, 16);
  ASSERT_TRUE(left && right);
  ASSERT_EQ(left->size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ((*left)[i], 0);
    EXPECT_EQ((*right)[i], 255);
  }
  // Cannot be made: an eye narrower than a pixel, a half-float picture, a flow image too small.
  EXPECT_FALSE(residualEyeImage(PixelBuffer(PixelFormat::BGRA8, 1, 20), 1, 2, 16));
  EXPECT_FALSE(residualEyeImage(PixelBuffer(PixelFormat::RGBAHalf, 64, 20), 0, 2, 16));
  EXPECT_FALSE(residualEyeImage(frame, 0, 2, 8));
}

// Two eyes side by side, each the same texture stretched over the eye and moved right by
// `shift` pixels.
PixelBuffer movedTexture(int eyeWidth, int height, int shift) {
  PixelBuffer frame(PixelFormat::BGRA8, 2 * eyeWidth, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 2 * eyeWidth; ++x) {
      const float u = static_cast<float>(x % eyeWidth - shift) * 96.0f / static_cast<float>(eyeWidth);
      const float w = static_cast<float>(y) * 96.0f / static_cast<float>(height);
      const float v = 0.5f + 0.4f * std::sin(u * 0.45f) * std::cos(w * 0.35f + u * 0.1f);
      const float rgba[4] = {v, v, v, 1.0f};
      frame.writeRGBA(x, y, rgba);
    }
  return frame;
}

TEST(ResidualFrameFlows, EyesKeepOneEntryPerFrameWhateverTheFrameSize) {
  auto options = ResidualFlowWarpOptions::make("in.mov", "out.mov", 2, kGrid, 1.0, 96, 1.0, 10.0,
                                               StereoVideoCodec::hevc, std::nullopt, false, {}, false);
  std::vector<ResidualEyeFlowState> eyes(2);
  // Frame 0 sets the images; frame 1 has eyes narrower than a pixel (no image: zero entries,
  // the previous images stay); frame 2 is twice the size of frame 0 and moved right by 4 of
  // its pixels, measured against frame 0 in frame 2's pixels; frame 3 is smaller again.
  const PixelBuffer frames[] = {movedTexture(96, 96, 0), PixelBuffer(PixelFormat::BGRA8, 1, 96),
                                movedTexture(192, 192, 8), movedTexture(48, 48, 0)};
  for (const auto& frame : frames) appendFrameFlows(frame, options, eyes);
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE(eye);
    const auto& flows = eyes[eye].flows;
    ASSERT_EQ(flows.size(), 4u);
    for (const auto& entry : flows) ASSERT_EQ(entry.size(), kValues);
    EXPECT_EQ(maxAbs(flows[0]), 0.0);
    EXPECT_EQ(maxAbs(flows[1]), 0.0);
    // An inner node of frame 2: 8 of its pixels to the right (the texture is not an exact
    // scale-up, so only roughly).
    EXPECT_NEAR(flows[2][(1 * kGrid + 1) * 2], 8.0f, 1.0f);
    EXPECT_NEAR(flows[2][(1 * kGrid + 1) * 2 + 1], 0.0f, 1.5f);
  }
}

TEST(ResidualMemoryBudget, RefusesFlowListsBeyondTwoGibibytes) {
  struct Case {
    std::int64_t frames;
    int eyes, grid;
    bool refused;
  } cases[] = {
      {32768, 2, 64, false},  // exactly 2 GiB
      {32769, 2, 64, true},
      {65536, 1, 64, false},
      {std::numeric_limits<std::int64_t>::max(), 2, 64, true},  // no overflow
      {0, 2, 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames));
    if (c.refused) {
      try {
        checkResidualMemoryBudget(c.frames, c.eyes, c.grid);
        ADD_FAILURE() << "not refused";
      } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("2.0 GiB"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(checkResidualMemoryBudget(c.frames, c.eyes, c.grid));
    }
  }
}

}  // namespace
}  // namespace qm
