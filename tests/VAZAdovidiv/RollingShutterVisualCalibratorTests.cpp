#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "VAZAdovidiv/RollingShutterVisualCalibrator.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/CommaLocale.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using Calibrator = RollingShutterVisualCalibrator;
using Candidate = Calibrator::VisualCandidate;
using Luma = Calibrator::LumaFrame;
using Dir = RollingShutterScanDirection;
using Options = RollingShutterVisualCalibrationOptions;

using testkit::kNaN;
using testkit::kInf;

// ---- Options ----

TEST(RollingShutterVisualCalibrationOptions, ClampsEachValueIntoItsRange) {
  struct Row {
    double start, duration;
    int width, height, pairs;
    double minImprovement;
    double wantStart, wantDuration;
    int wantWidth, wantHeight, wantPairs;
    double wantMin;
  };
  const Row rows[] = {
      {-1, kNaN, 10, 500, 0, -5, 0.0, 2.0, 96, 500, 2, 0.0},
      {kNaN, 0.1, 96, 95, 2, kNaN, 0.0, 0.2, 96, 96, 2, 2.0},
      {kInf, kInf, 384, 384, 10, kInf, 0.0, 2.0, 384, 384, 10, 2.0},
      {1.5, 30.0, 4000, 3000, 1000, 50.0, 1.5, 30.0, 4000, 3000, 1000, 50.0},
  };
  for (const auto& r : rows) {
    const Options o(r.start, r.duration, r.width, r.height, r.pairs, r.minImprovement);
    EXPECT_EQ(o.startSeconds, r.wantStart);
    EXPECT_EQ(o.durationSeconds, r.wantDuration);
    EXPECT_EQ(o.outputWidth, r.wantWidth);
    EXPECT_EQ(o.outputHeight, r.wantHeight);
    EXPECT_EQ(o.maxFramePairs, r.wantPairs);
    EXPECT_EQ(o.minImprovementPercent, r.wantMin);
  }
  Options o(0, 2, 384, 384, 10, 2);
  o.maxFramePairs = 0;  // later assignments store the value unchanged
  EXPECT_EQ(o.maxFramePairs, 0);
}

// ---- Base setting and candidates ----

RollingShutterAutoCalibrationReport telemetryReport(std::optional<double> readout, double strength,
                                                    std::string direction) {
  RollingShutterAutoCalibrationReport r;
  r.source = RollingShutterCalibrationSource::physicalMetadata;
  r.selectedReadoutSeconds = readout;
  r.selectedStrength = strength;
  r.selectedScanDirection = std::move(direction);
  r.confidence = 0.6;
  r.note = "Physical readout from metadata.";
  return r;
}

TEST(RollingShutterVisualCalibrator, BaseSettingReadsTheRecordThenTheFallbacks) {
  // The record's readout wins; out of range it counts as none and the fallback is not used.
  auto b = Calibrator::baseSetting(telemetryReport(0.0075, 0.5, "bottomToTop"), 0.01, 0.9, Dir::topToBottom);
  EXPECT_EQ(b.readoutSeconds, 0.0075);
  EXPECT_EQ(b.strength, 0.5);
  EXPECT_EQ(b.direction, Dir::bottomToTop);
  b = Calibrator::baseSetting(telemetryReport(0.03, 0.5, "topToBottom"), 0.01, 0.9, Dir::topToBottom);
  EXPECT_FALSE(b.readoutSeconds);
  b = Calibrator::baseSetting(telemetryReport(std::nullopt, 0.5, "topToBottom"), 0.01, 0.9, Dir::topToBottom);
  EXPECT_EQ(b.readoutSeconds, 0.01);
  for (double bad : {5e-5, 0.0200001, kNaN, -0.01}) {
    b = Calibrator::baseSetting(telemetryReport(std::nullopt, 0.5, "topToBottom"), bad, 0.9, Dir::topToBottom);
    EXPECT_FALSE(b.readoutSeconds) << bad;
  }
  EXPECT_EQ(Calibrator::baseSetting(telemetryReport(0.02, 0.5, ""), {}, 0, Dir::topToBottom).readoutSeconds, 0.02);

  // Strength: the fallback only for a non-finite record value, then limited to 0...1.
  const std::pair<double, double> strengths[] = {{kNaN, 0.9}, {kInf, 0.9}, {1.7, 1.0}, {-0.3, 0.0}, {0.25, 0.25}};
  for (const auto& [recordStrength, want] : strengths)
    EXPECT_EQ(Calibrator::baseSetting(telemetryReport(0.01, recordStrength, ""), {}, 0.9, Dir::topToBottom).strength,
              want);
  EXPECT_EQ(Calibrator::baseSetting(telemetryReport(0.01, kNaN, ""), {}, kNaN, Dir::topToBottom).strength, 1.0);

  // Direction: the exact raw value, otherwise the fallback.
  EXPECT_EQ(Calibrator::baseSetting(telemetryReport(0.01, 1, "BottomToTop"), {}, 1, Dir::topToBottom).direction,
            Dir::topToBottom);
  EXPECT_EQ(Calibrator::baseSetting(telemetryReport(0.01, 1, ""), {}, 1, Dir::bottomToTop).direction,
            Dir::bottomToTop);
}

std::vector<double> readoutsOf(const std::vector<Candidate>& cs) {
  std::vector<double> out;
  for (const auto& c : cs)
    if (out.empty() || out.back() != c.readoutSeconds) out.push_back(c.readoutSeconds);
  return out;
}

std::vector<double> strengthsOf(const std::vector<Candidate>& cs) {
  std::vector<double> out;
  for (const auto& c : cs)
    if (c.readoutSeconds == cs.front().readoutSeconds && c.direction == cs.front().direction)
      out.push_back(c.strength);
  return out;
}

TEST(RollingShutterVisualCalibrator, CandidateTables) {
  struct Row {
    std::optional<double> readout;
    double strength;
    std::vector<double> wantReadouts;
    std::vector<double> wantStrengths;
  };
  const Row rows[] = {
      {0.0075, 0.5, {0.004875, 0.006, 0.0075, 0.009, 0.0105}, {0, 0.5, 0.65, 0.85, 1}},
      {0.018, 0.5, {0.0117, 0.0144, 0.018}, {0, 0.5, 0.65, 0.85, 1}},
      {std::nullopt, 0.5, {0.003, 0.005, 0.0075, 0.01, 0.0125}, {0, 0.5, 0.65, 0.85, 1}},
      {0.0075, 0.65, {0.004875, 0.006, 0.0075, 0.009, 0.0105}, {0, 0.65, 0.85, 1}},
      {0.0075, 1.7, {0.004875, 0.006, 0.0075, 0.009, 0.0105}, {0, 0.65, 0.85, 1}},
      {0.0075, 0.1234567, {0.004875, 0.006, 0.0075, 0.009, 0.0105}, {0, 0.123457, 0.65, 0.85, 1}},
      // b x 0.65 and b x 0.8 fall below the floor of 5e-5.
      {0.00006, 0.0, {0.00006, 0.000072, 0.000084}, {0, 0.65, 0.85, 1}},
  };
  for (const auto& r : rows) {
    const auto cs = Calibrator::buildCandidates(r.readout, r.strength, Dir::topToBottom);
    ASSERT_EQ(cs.size(), r.wantReadouts.size() * 2 * r.wantStrengths.size());
    const auto readouts = readoutsOf(cs);
    ASSERT_EQ(readouts.size(), r.wantReadouts.size());
    for (std::size_t i = 0; i < readouts.size(); ++i) EXPECT_DOUBLE_EQ(readouts[i], r.wantReadouts[i]);
    EXPECT_EQ(strengthsOf(cs), r.wantStrengths);
    // Every candidate value lies exactly on the six-decimal grid.
    for (const auto& c : cs) {
      EXPECT_EQ(c.readoutSeconds, std::round(c.readoutSeconds * 1e6) / 1e6);
      EXPECT_EQ(c.strength, std::round(c.strength * 1e6) / 1e6);
    }
  }

  const auto cs = Calibrator::buildCandidates(0.0075, 0.5, Dir::topToBottom);
  EXPECT_EQ(cs.front(), (Candidate{0.004875, 0.0, Dir::bottomToTop}));
  EXPECT_EQ(cs.back(), (Candidate{0.0105, 1.0, Dir::topToBottom}));
  // Within one readout: all of bottomToTop by strength, then all of topToBottom.
  EXPECT_EQ(cs[4], (Candidate{0.004875, 1.0, Dir::bottomToTop}));
  EXPECT_EQ(cs[5], (Candidate{0.004875, 0.0, Dir::topToBottom}));
  // The base direction does not change the order.
  EXPECT_EQ(Calibrator::buildCandidates(0.0075, 0.5, Dir::bottomToTop), cs);
}

TEST(RollingShutterVisualCalibrator, UniqueSortedRoundsToSixDecimalsAndMerges) {
  EXPECT_EQ(Calibrator::uniqueSorted({0.3, 0.1, 0.1000004, 0.2, 0.0999996}), (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(Calibrator::uniqueSorted({0.0000014, -0.0000016}), (std::vector<double>{-0.000002, 0.000001}));
  EXPECT_TRUE(Calibrator::uniqueSorted({}).empty());
}

// ---- Per-row correction ----

// Yaw of `degreesPerFrame` x frame index about render Y, one sample per frame.
StabilizationTimeline yawRampTimeline(int frames, double degreesPerFrame) {
  StabilizationTimeline t;
  t.frameRate = 30.0f;
  for (int i = 0; i < frames; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    f.correction = StabilizationQuaternion::renderYaw(i * degreesPerFrame * M_PI / 180.0);
    t.samples.push_back(f);
  }
  return t;
}

double yawDeg(const StabilizationQuaternion& q) { return q.renderTwistYawRadians() * 180.0 / M_PI; }

TEST(RollingShutterVisualCalibrator, RollingShutterCorrectionSpansHalfAReadoutEachWay) {
  const auto timeline = yawRampTimeline(20, 1.0);
  // 10 ms at 30 fps is 0.3 frames: rows from frame 9.85 to frame 10.15 (the timeline blends
  // close rotations linearly, hence the tolerance).
  auto rs = Calibrator::rollingShutterCorrection({0.01, 0.85, Dir::topToBottom}, timeline, 10, 30.0f);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(yawDeg(rs->topCorrection()), 9.85, 1e-5);
  EXPECT_NEAR(yawDeg(rs->bottomCorrection()), 10.15, 1e-5);
  EXPECT_EQ(rs->strength(), 0.85);

  rs = Calibrator::rollingShutterCorrection({0.01, 1.0, Dir::bottomToTop}, timeline, 10, 30.0f);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(yawDeg(rs->topCorrection()), 10.15, 1e-5);
  EXPECT_NEAR(yawDeg(rs->bottomCorrection()), 9.85, 1e-5);

  // A frame rate below 1 counts as 1 frame per second.
  rs = Calibrator::rollingShutterCorrection({0.01, 1.0, Dir::topToBottom}, timeline, 10, 0.0f);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(yawDeg(rs->topCorrection()), 9.995, 1e-5);

  EXPECT_FALSE(Calibrator::rollingShutterCorrection({0.01, 0.0, Dir::topToBottom}, timeline, 10, 30.0f));
  EXPECT_FALSE(Calibrator::rollingShutterCorrection({0.01, 1e-6, Dir::topToBottom}, timeline, 10, 30.0f));
  EXPECT_EQ(Calibrator::rollingShutterCorrection({0.01, 3.0, Dir::topToBottom}, timeline, 10, 30.0f)->strength(), 1.0);

  // At the first and last frames the rows read outside the timeline continue the turn at its
  // pace instead of stopping at the end sample.
  rs = Calibrator::rollingShutterCorrection({0.01, 1.0, Dir::topToBottom}, timeline, 0, 30.0f);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(yawDeg(rs->topCorrection()), -0.15, 1e-5);
  EXPECT_NEAR(yawDeg(rs->bottomCorrection()), 0.15, 1e-5);
  rs = Calibrator::rollingShutterCorrection({0.01, 1.0, Dir::bottomToTop}, timeline, 19, 30.0f);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(yawDeg(rs->topCorrection()), 19.15, 1e-5);
  EXPECT_NEAR(yawDeg(rs->bottomCorrection()), 18.85, 1e-5);
}

// ---- Luma and render targets ----

TEST(RollingShutterVisualCalibrator, LumaOfBGRAPixels) {
  // Width 3 leaves padding at the end of every row; the luma image has none.
  PixelBuffer b(PixelFormat::BGRA8, 3, 2);
  ASSERT_GT(b.bytesPerRow(), 12u);
  const std::uint8_t pixels[6][4] = {
      {255, 255, 255, 0}, {0, 0, 255, 255}, {0, 255, 0, 255},  // white, red, green
      {255, 0, 0, 255},   {0, 0, 0, 255},   {10, 20, 30, 40},  // blue, black, mixed
  };
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) b.row(i / 3)[(i % 3) * 4 + k] = pixels[i][k];
  std::fill(b.row(0) + 12, b.row(0) + b.bytesPerRow(), 0xFF);  // padding is not read
  const Luma l = Calibrator::lumaFrame(b);
  EXPECT_EQ(l.width, 3);
  EXPECT_EQ(l.height, 2);
  EXPECT_EQ(l.data, (std::vector<std::uint8_t>{255, 76, 149, 28, 0, (77 * 30 + 150 * 20 + 29 * 10) >> 8}));
}

TEST(RollingShutterVisualCalibrator, LumaRefusesOtherFormatsAndRenderTargetsRefuseImpossibleSizes) {
  const auto kindOf = [](auto&& call) {
    try {
      call();
    } catch (const StabilizedSBSERPVideoExporterError& e) {
      return std::optional(e.kind());
    }
    return std::optional<StabilizedSBSERPVideoExporterError::Kind>();
  };
  using Kind = StabilizedSBSERPVideoExporterError::Kind;
  EXPECT_EQ(kindOf([] { Calibrator::lumaFrame(PixelBuffer(PixelFormat::RGBAHalf, 4, 4)); }),
            Kind::pixelBufferReadFailed);
  EXPECT_EQ(kindOf([] { Calibrator::lumaFrame(PixelBuffer()); }), Kind::pixelBufferReadFailed);
  EXPECT_EQ(kindOf([] { Calibrator::makeBGRA(0, 10); }), Kind::pixelBufferCreationFailed);
  EXPECT_EQ(kindOf([] { Calibrator::makeBGRA(-4, 10); }), Kind::pixelBufferCreationFailed);
  const PixelBuffer target = Calibrator::makeBGRA(96, 97);
  EXPECT_EQ(target.format(), PixelFormat::BGRA8);
  EXPECT_EQ(target.width(), 96);
  EXPECT_EQ(target.height(), 97);
}

// ---- Row-flow score ----

// Random texture, reproducible; `seed` picks the picture.
Luma noiseFrame(int width, int height, unsigned seed) {
  Luma l{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (auto& v : l.data) v = static_cast<std::uint8_t>(value(rng));
  return l;
}

// `frame` moved right by `shift(y)` pixels in each row y (wrapping around).
template <typename Shift>
Luma shifted(const Luma& frame, Shift shift) {
  Luma out = frame;
  for (int y = 0; y < frame.height; ++y) {
    const int d = shift(y);
    for (int x = 0; x < frame.width; ++x) {
      const int from = ((x - d) % frame.width + frame.width) % frame.width;
      out.data[static_cast<std::size_t>(y) * frame.width + x] = frame.data[static_cast<std::size_t>(y) * frame.width + from];
    }
  }
  return out;
}

TEST(RollingShutterVisualCalibrator, PairScoreOfIdenticalShiftedAndShearedFrames) {
  const Luma a = noiseFrame(128, 128, 1);
  EXPECT_EQ(Calibrator::pairRowFlowScore(a, a), 0.0);
  // A uniform move costs nothing: every band finds the same shift at zero matching error.
  EXPECT_EQ(Calibrator::pairRowFlowScore(a, shifted(a, [](int) { return 2; })), 0.0);
  // The lower half moved by 2, the upper half still: spread about 1 plus one jump between
  // neighbouring bands.
  const auto shear = Calibrator::pairRowFlowScore(a, shifted(a, [](int y) { return y >= 64 ? 2 : 0; }));
  ASSERT_TRUE(shear);
  EXPECT_GT(*shear, 0.95);
  EXPECT_LT(*shear, 1.2);
  // A steady slant (each band a little further) scores by spread and jumps alike.
  const Luma big = noiseFrame(384, 384, 2);
  const auto slant = Calibrator::pairRowFlowScore(big, shifted(big, [](int y) { return (y - 38) / 80; }));
  ASSERT_TRUE(slant);
  EXPECT_GT(*slant, 0.9);
}

TEST(RollingShutterVisualCalibrator, PairScoreHasNoValueWithoutEnoughTexturedBands) {
  const Luma textured = noiseFrame(128, 128, 3);
  EXPECT_FALSE(Calibrator::pairRowFlowScore(textured, noiseFrame(128, 127, 3)));
  EXPECT_FALSE(Calibrator::pairRowFlowScore(textured, noiseFrame(127, 128, 3)));

  Luma flat{128, 128, std::vector<std::uint8_t>(128 * 128, 128)};
  EXPECT_FALSE(Calibrator::pairRowFlowScore(flat, flat));

  // Stripes on 7 band rows only (the bands of a 128-row frame lie on rows 12, 16, 20, ...).
  Luma sparse = flat;
  for (int band = 0; band < 7; ++band)
    for (int x = 0; x < 128; ++x) sparse.data[static_cast<std::size_t>(12 + 4 * band) * 128 + x] = ((x / 2) % 2) ? 250 : 0;
  EXPECT_FALSE(Calibrator::pairRowFlowScore(sparse, sparse));
  for (int x = 0; x < 128; ++x) sparse.data[static_cast<std::size_t>(12 + 4 * 7) * 128 + x] = ((x / 2) % 2) ? 250 : 0;
  EXPECT_TRUE(Calibrator::pairRowFlowScore(sparse, sparse));

  // Width 49 leaves no room for the columns; width 50 does.
  EXPECT_FALSE(Calibrator::pairRowFlowScore(noiseFrame(49, 96, 4), noiseFrame(49, 96, 4)));
  EXPECT_EQ(Calibrator::pairRowFlowScore(noiseFrame(50, 96, 4), noiseFrame(50, 96, 4)), 0.0);

  // A frame whose data does not match its size is refused, not read past its end.
  Luma broken = textured;
  broken.data.resize(100);
  EXPECT_FALSE(Calibrator::pairRowFlowScore(broken, broken));
}

TEST(RollingShutterVisualCalibrator, MedianAndSequenceScore) {
  EXPECT_EQ(Calibrator::median({3, 1, 2}), 2.0);
  EXPECT_EQ(Calibrator::median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(Calibrator::median({7}), 7.0);
  // 10 values: the mean of the 5th and 6th smallest; 9 values: the 5th smallest.
  EXPECT_EQ(Calibrator::median({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 5.5);
  EXPECT_EQ(Calibrator::median({9, 8, 7, 6, 5, 4, 3, 2, 1}), 5.0);

  const Luma a = noiseFrame(128, 128, 5);
  const Luma sheared = shifted(a, [](int y) { return y >= 64 ? 2 : 0; });
  const Luma flat{128, 128, std::vector<std::uint8_t>(128 * 128, 90)};
  const double shear = *Calibrator::pairRowFlowScore(a, sheared);
  EXPECT_FALSE(Calibrator::rowFlowScore({}));
  EXPECT_FALSE(Calibrator::rowFlowScore({a}));
  EXPECT_FALSE(Calibrator::rowFlowScore({flat, flat, flat}));
  // Pairs a->a (0) and a->sheared: median of two is their mean.
  EXPECT_DOUBLE_EQ(*Calibrator::rowFlowScore({a, a, sheared}), shear / 2);
  // Pairs without a value are left out before the median.
  EXPECT_DOUBLE_EQ(*Calibrator::rowFlowScore({flat, flat, a, sheared}), shear);
}

// ---- Decision and record update ----

Options minimum(double percent) { return Options(0, 2, 384, 384, 10, percent); }

Calibrator::BaseSetting base(std::optional<double> readout, double strength, Dir direction) {
  return {readout, strength, direction};
}

TEST(RollingShutterVisualCalibrator, AcceptsAnImprovementAndWritesItsNote) {
  const auto report = telemetryReport(0.0075, 0.5, "topToBottom");
  const std::vector<Calibrator::VisualCandidateScore> scores = {
      {{0.0075, 0.5, Dir::topToBottom}, 8.0},
      {{0.0075, 0.85, Dir::topToBottom}, 6.0},
      {{0.009, 1.0, Dir::bottomToTop}, 7.0},
  };
  testkit::CommaLocale comma;  // notes never take the process's decimal comma
  const auto out = Calibrator::applyScores(report, base(0.0075, 0.5, Dir::topToBottom), 50, 11, scores, minimum(2));
  EXPECT_EQ(out.source, RollingShutterCalibrationSource::visualResidual);
  EXPECT_EQ(out.selectedReadoutSeconds, 0.0075);
  EXPECT_EQ(out.selectedStrength, 0.85);
  EXPECT_EQ(out.selectedScanDirection, "topToBottom");
  EXPECT_EQ(out.confidence, 0.95);
  EXPECT_TRUE(out.visualResidualApplied);
  EXPECT_EQ(out.visualCandidateCount, 3);
  EXPECT_EQ(out.visualEvaluatedFramePairs, 10);
  EXPECT_EQ(out.visualBaselineScore, 8.0);
  EXPECT_EQ(out.visualSelectedScore, 6.0);
  EXPECT_EQ(out.visualImprovementPercent, 25.0);
  EXPECT_EQ(out.visualSelectedReadoutSeconds, 0.0075);
  EXPECT_EQ(out.visualSelectedStrength, 0.85);
  EXPECT_EQ(out.visualSelectedScanDirection, "topToBottom");
  const std::string note =
      "Visual rolling-shutter calibration selected 7.500 ms, topToBottom, strength 0.850; row-flow residual "
      "improved 25.000%.";
  EXPECT_EQ(out.visualNote, note);
  EXPECT_EQ(out.note, "Physical readout from metadata. " + note);
  // Fields the calibration does not own come through unchanged.
  EXPECT_EQ(out.schemaVersion, report.schemaVersion);
  EXPECT_EQ(out.recommendedStrength, report.recommendedStrength);

  auto empty = report;
  empty.note = "";
  EXPECT_EQ(Calibrator::applyScores(empty, base(0.0075, 0.5, Dir::topToBottom), 50, 11, scores, minimum(2)).note,
            " " + note);
}

TEST(RollingShutterVisualCalibrator, ConfidenceGrowsWithTheImprovement) {
  struct Row {
    double baseline, best, incoming, want;
  };
  const Row rows[] = {
      {10, 9, 0.2, 0.8},    // 10 %: 0.1 + 0.7
      {10, 9, 0.9, 0.9},    // the incoming confidence when higher
      {10, 7, 0.2, 0.95},   // 30 %: capped
      {10, 9.8, kNaN, 0.72},  // a confidence that is not a number counts as none
  };
  for (const auto& r : rows) {
    auto report = telemetryReport(0.01, 1.0, "topToBottom");
    report.confidence = r.incoming;
    const std::vector<Calibrator::VisualCandidateScore> scores = {{{0.01, 1.0, Dir::topToBottom}, r.baseline},
                                                                  {{0.012, 1.0, Dir::topToBottom}, r.best}};
    const auto out = Calibrator::applyScores(report, base(0.01, 1.0, Dir::topToBottom), 50, 11, scores, minimum(0));
    EXPECT_TRUE(out.visualResidualApplied);
    EXPECT_NEAR(out.confidence, r.want, 1e-12) << r.best;
  }
}

TEST(RollingShutterVisualCalibrator, BaseCandidateScoringBestKeepsOrAcceptsByTheMinimum) {
  const auto report = telemetryReport(0.0075000004, 0.5000001, "topToBottom");
  const std::vector<Calibrator::VisualCandidateScore> scores = {
      {{0.006, 0.5, Dir::topToBottom}, 5.0},
      {{0.0075, 0.5, Dir::topToBottom}, 4.0},
      {{0.0075, 1.0, Dir::topToBottom}, 4.0},  // a tie: the earlier candidate stays best
  };
  const auto b = base(0.0075000004, 0.5000001, Dir::topToBottom);
  testkit::CommaLocale comma;
  const auto kept = Calibrator::applyScores(report, b, 50, 11, scores, minimum(2));
  EXPECT_FALSE(kept.visualResidualApplied);
  EXPECT_EQ(kept.visualNote,
            "Visual rolling-shutter calibration kept metadata/IMU parameters: best visual score improvement 0.000% "
            "is below 2.000%.");
  EXPECT_EQ(kept.source, report.source);
  EXPECT_EQ(kept.selectedReadoutSeconds, report.selectedReadoutSeconds);
  EXPECT_EQ(kept.note, report.note);
  EXPECT_EQ(kept.confidence, report.confidence);
  EXPECT_EQ(kept.visualSelectedStrength, 0.5);
  EXPECT_EQ(kept.visualBaselineScore, 4.0);

  const auto accepted = Calibrator::applyScores(report, b, 50, 11, scores, minimum(0));
  EXPECT_TRUE(accepted.visualResidualApplied);
  EXPECT_EQ(accepted.source, RollingShutterCalibrationSource::visualResidual);
  EXPECT_EQ(accepted.selectedReadoutSeconds, 0.0075);  // the candidate's rounded values
  EXPECT_EQ(accepted.selectedStrength, 0.5);
  EXPECT_EQ(accepted.confidence, 0.7);
}

TEST(RollingShutterVisualCalibrator, BaselineIsFoundForABaseOffTheSixDecimalGrid) {
  // The base strength 0.1234567 has its candidate at 0.123457. Compared unrounded the baseline
  // would be missing and any best candidate would pass with an improvement of 0; rounded like
  // the candidates, it is found and a 1.25 % gain stays below the 2 % minimum.
  const auto report = telemetryReport(0.0075, 0.1234567, "topToBottom");
  const std::vector<Calibrator::VisualCandidateScore> scores = {
      {{0.0075, 0.123457, Dir::topToBottom}, 8.0},
      {{0.0075, 0.85, Dir::topToBottom}, 7.9},
  };
  const auto out =
      Calibrator::applyScores(report, base(0.0075, 0.1234567, Dir::topToBottom), 50, 11, scores, minimum(2));
  EXPECT_FALSE(out.visualResidualApplied);
  EXPECT_EQ(out.visualBaselineScore, 8.0);
  EXPECT_NEAR(*out.visualImprovementPercent, 1.25, 1e-9);
  EXPECT_EQ(out.source, report.source);

  // The candidates built from that base always hold the base's own candidate.
  const auto b = Calibrator::baseSetting(report, {}, 0, Dir::topToBottom);
  std::vector<Calibrator::VisualCandidateScore> all;
  double score = 10;
  for (const auto& c : Calibrator::buildCandidates(b.readoutSeconds, b.strength, b.direction))
    all.push_back({c, score -= 0.01});
  const auto withAll = Calibrator::applyScores(report, b, all.size(), 11, all, minimum(0));
  EXPECT_NE(withAll.visualBaselineScore, withAll.visualSelectedScore);
}

TEST(RollingShutterVisualCalibrator, BaselineFallsBackToDirectionAndStrengthThenToNone) {
  const auto report = telemetryReport(std::nullopt, 0.85, "bottomToTop");
  // No base readout: the baseline is the best readout's candidate with the base strength and
  // direction; here that one is missing, so the first with the base direction and strength.
  const std::vector<Calibrator::VisualCandidateScore> scores = {
      {{0.003, 0.85, Dir::topToBottom}, 3.0},
      {{0.005, 0.85, Dir::bottomToTop}, 4.0},
      {{0.0125, 0.85, Dir::bottomToTop}, 3.5},
      {{0.01, 0.0, Dir::topToBottom}, 2.0},
  };
  auto out = Calibrator::applyScores(report, base(std::nullopt, 0.85, Dir::bottomToTop), 50, 6, scores, minimum(2));
  EXPECT_EQ(out.visualBaselineScore, 4.0);
  EXPECT_EQ(out.visualImprovementPercent, 50.0);
  EXPECT_EQ(out.visualEvaluatedFramePairs, 5);
  EXPECT_TRUE(out.visualResidualApplied);

  // No candidate with the base direction and strength: accepted at 0 % whatever the minimum.
  out = Calibrator::applyScores(report, base(std::nullopt, 0.5, Dir::bottomToTop), 50, 6, scores, minimum(90));
  EXPECT_TRUE(out.visualResidualApplied);
  EXPECT_EQ(out.visualImprovementPercent, 0.0);
  EXPECT_EQ(out.visualBaselineScore, 2.0);
  EXPECT_EQ(out.selectedReadoutSeconds, 0.01);
  EXPECT_EQ(out.selectedScanDirection, "topToBottom");

  // A baseline score of (nearly) 0 gives an improvement of 0.
  const std::vector<Calibrator::VisualCandidateScore> zero = {{{0.01, 0.85, Dir::bottomToTop}, 1e-10},
                                                              {{0.012, 0.85, Dir::bottomToTop}, 0.0}};
  out = Calibrator::applyScores(report, base(0.01, 0.85, Dir::bottomToTop), 50, 6, zero, minimum(2));
  EXPECT_EQ(out.visualImprovementPercent, 0.0);
  EXPECT_FALSE(out.visualResidualApplied);
}

TEST(RollingShutterVisualCalibrator, NoScoreLeavesAllButTheCountsAndTheNote) {
  const auto report = telemetryReport(0.0075, 0.5, "topToBottom");
  const auto out = Calibrator::applyScores(report, base(0.0075, 0.5, Dir::topToBottom), 50, 11, {}, minimum(2));
  auto want = report;
  want.visualCandidateCount = 50;
  want.visualEvaluatedFramePairs = 10;
  want.visualNote = Calibrator::kAllScoresInvalidNote;
  EXPECT_EQ(out, want);
}

// ---- refine() on decoded frames with an injected render step ----

// A render step that draws a fixed texture whose lower half slides sideways by the residual
// rolling shutter: the frame's shear is what the camera's true readout did, less what the
// candidate's per-row correction takes out. Candidates that match the truth give still
// pictures. It also checks what the calibrator hands to the renderer.
struct ShearRenderer {
  double trueShearDeg;  // yaw between the first and last row of a frame, at strength 1
  StabilizationTimeline timeline;
  Luma texture = noiseFrame(128, 128, 9);
  int renders = 0;

  void operator()(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& o,
                  const StabilizationQuaternion& correction,
                  const std::optional<FisheyeERPRollingShutterCorrection>& rs) {
    ++renders;
    EXPECT_EQ(o.outputWidth, 128);
    EXPECT_EQ(o.outputHeight, 100);
    EXPECT_EQ(o.inputFovDeg, 190.0);
    EXPECT_EQ(o.outputFovDeg, 120.0);
    EXPECT_EQ(o.projectionKind, OutputProjectionKind::equirectangular);
    EXPECT_EQ(o.centerXOffsetNormalized, 0.0);
    EXPECT_EQ(o.distortionK1, 0.0);
    EXPECT_EQ(destination.width(), 128);
    EXPECT_EQ(destination.height(), 100);
    // The source carries its frame index in its first byte.
    const int frame = source.row(0)[0];
    EXPECT_EQ(correction, timeline.transform(frame).correction);

    const double taken = rs ? rs->strength() * (yawDeg(rs->bottomCorrection()) - yawDeg(rs->topCorrection())) : 0.0;
    const double residual = trueShearDeg - taken;
    const long shift = std::lround(frame * residual * 300.0);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 128; ++x) {
        const long from = ((x - (y >= 50 ? shift : 0)) % 128 + 128) % 128;
        const std::uint8_t v = texture.data[static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(from)];
        std::uint8_t* p = destination.row(y) + 4 * x;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
  }
};

std::vector<Calibrator::SourceFrame> numberedFrames(int first, int count) {
  std::vector<Calibrator::SourceFrame> frames;
  for (int i = first; i < first + count; ++i) {
    PixelBuffer b(PixelFormat::BGRA8, 8, 8);
    b.row(0)[0] = static_cast<std::uint8_t>(i);
    frames.push_back({i, b});
  }
  return frames;
}

TEST(RollingShutterVisualCalibrator, RefinePicksTheCandidateThatStillsTheRows) {
  // 1 degree per frame at 30 fps: 9 ms at strength 0.85 takes out 0.2295 degrees.
  auto renderer = std::make_shared<ShearRenderer>(ShearRenderer{0.009 * 30 * 0.85, yawRampTimeline(30, 1.0)});
  const Calibrator calibrator([renderer](auto&&... args) { (*renderer)(args...); });
  const auto report = telemetryReport(0.0075, 0.5, "topToBottom");
  const auto options = Options(0, 2, 128, 100, 5, 2);
  const auto frames = numberedFrames(5, 6);
  const auto out = calibrator.refineFrames(frames, renderer->timeline, 30.0f, 190.0, 120.0, report,
                                           Calibrator::baseSetting(report, {}, 0, Dir::topToBottom), options);
  EXPECT_EQ(renderer->renders, 50 * 6);
  EXPECT_TRUE(out.visualResidualApplied);
  EXPECT_EQ(out.selectedReadoutSeconds, 0.009);
  EXPECT_EQ(out.selectedStrength, 0.85);
  EXPECT_EQ(out.selectedScanDirection, "topToBottom");
  EXPECT_EQ(out.visualSelectedScore, 0.0);
  EXPECT_GT(*out.visualBaselineScore, 0.5);
  EXPECT_EQ(out.visualImprovementPercent, 100.0);
  EXPECT_EQ(out.visualCandidateCount, 50);
  EXPECT_EQ(out.visualEvaluatedFramePairs, 5);
  EXPECT_EQ(out.visualNote,
            "Visual rolling-shutter calibration selected 9.000 ms, topToBottom, strength 0.850; row-flow residual "
            "improved 100.000%.");

  // The same shear the other way round is taken out by the other scan direction.
  renderer->trueShearDeg = -renderer->trueShearDeg;
  const auto flipped = calibrator.refineFrames(frames, renderer->timeline, 30.0f, 190.0, 120.0, report,
                                               Calibrator::baseSetting(report, {}, 0, Dir::topToBottom), options);
  EXPECT_EQ(flipped.selectedScanDirection, "bottomToTop");
  EXPECT_EQ(flipped.selectedReadoutSeconds, 0.009);
}

TEST(RollingShutterVisualCalibrator, RefineSkipsWithTooFewFramesAndPassesRenderErrorsOn) {
  int renders = 0;
  const Calibrator counting([&renders](auto&&...) { ++renders; });
  const auto report = telemetryReport(0.0075, 0.5, "topToBottom");
  const auto b = Calibrator::baseSetting(report, {}, 0, Dir::topToBottom);
  const auto options = Options(0, 2, 128, 100, 5, 2);
  const auto out = counting.refineFrames(numberedFrames(0, 2), yawRampTimeline(4, 1), 30.0f, 190, 120, report, b,
                                         options);
  EXPECT_EQ(renders, 0);
  auto want = report;
  want.visualNote = Calibrator::kNotEnoughFramesNote;
  EXPECT_EQ(out, want);

  // Blank renders score nothing: every candidate is left out.
  const auto blank = counting.refineFrames(numberedFrames(0, 3), yawRampTimeline(4, 1), 30.0f, 190, 120, report, b,
                                           options);
  EXPECT_EQ(blank.visualNote, Calibrator::kAllScoresInvalidNote);
  EXPECT_EQ(blank.visualCandidateCount, 50);
  EXPECT_EQ(blank.visualEvaluatedFramePairs, 2);

  const Calibrator failing([](auto&&...) { throw std::runtime_error("device lost"); });
  EXPECT_THROW(
      failing.refineFrames(numberedFrames(0, 3), yawRampTimeline(4, 1), 30.0f, 190, 120, report, b, options),
      std::runtime_error);
}

}  // namespace
}  // namespace qm
