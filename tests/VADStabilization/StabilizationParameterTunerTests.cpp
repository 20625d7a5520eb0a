/*
 * Exercises StabilizationParameterTuner, which builds one stabilization timeline per pair of
 * smoothing window and max correction taken from an IMU extraction report. It scores each pair
 * from its quality report, ranks the candidates and marks the top one recommended. A synthetic
 * shaky clip feeds the tuner. The tests cover grid cleaning, the order of errors, the penalty and
 * score formula, rank's tie-break keys, the reported frame rate, option sanitizing, and the
 * report's JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "VADStabilization/StabilizationParameterTuner.hpp"
#include "testkit/JsonKeys.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using testkit::kNaN;
using testkit::kInf;

// A shaky hand-held clip: a slow pan with a fast wobble on top, one fused quaternion per frame.
IMUExtractionReport shakyClip(int frames = 48) {
  IMUExtractionReport report;
  IMUTrackExtraction track;
  for (int i = 0; i < frames; ++i) {
    // The pan grows by 0.01 rad per frame about the middle axis. The wobble mixes two frequencies
    // (1.7 and 0.9 rad per frame) with amplitudes 0.06 and 0.03 rad, so every window leaves some
    // motion to smooth.
    const double pan = 0.01 * i;
    const double wobble = 0.06 * std::sin(i * 1.7) + 0.03 * std::cos(i * 0.9);
    const auto q = StabilizationQuaternion::fromRotationVector(wobble, pan, 0.5 * wobble);
    DJIFrameIMUPacket p;
    p.sampleIndex = i;
    // The packet stores float components, so the tuner sees the quaternion at float precision.
    p.fusedQuaternionCandidate = QuaternionWXYZCandidate{static_cast<float>(q.w), static_cast<float>(q.x),
                                                         static_cast<float>(q.y), static_cast<float>(q.z)};
    track.packets.push_back(p);
  }
  // The counts match the packet count and the status is decoded, as for a fully extracted track.
  track.decodedFramePacketCount = frames;
  track.fusedQuaternionCount = frames;
  report.tracks.push_back(track);
  report.status = IMUExtractionReport::kStatusDecoded;
  return report;
}

// Sets only the two grids; every other option keeps its default, and the defaults give infinite
// budgets.
StabilizationTuningOptions grids(std::vector<double> windows, std::vector<double> limits) {
  StabilizationTuningOptions o;
  o.smoothingWindowSeconds = std::move(windows);
  o.maxCorrectionDeg = std::move(limits);
  return o;
}

TEST(StabilizationParameterTuner, GridsAreCleanedAndEveryPairIsScored) {
  // The window grid {2, 0.5, 2, -1, 0, NaN, inf} loses duplicates, non-positive and non-finite
  // entries and keeps {0.5, 2}. With one limit, that gives 2 candidates.
  const auto r = StabilizationParameterTuner().tune(shakyClip(), 30.0f, grids({2, 0.5, 2, -1, 0, kNaN, kInf}, {10}));
  EXPECT_EQ(r.candidateCount, 2);
  ASSERT_EQ(r.candidates.size(), 2u);
  std::multiset<double> windows;
  for (const auto& c : r.candidates) {
    windows.insert(c.smoothingWindowSeconds);
    EXPECT_EQ(c.maxCorrectionDeg, 10.0);
    // The timeline of each candidate was built with the candidate's own settings.
    EXPECT_EQ(c.quality.smoothingWindowSeconds, c.smoothingWindowSeconds);
    EXPECT_EQ(c.quality.maxCorrectionDeg, c.maxCorrectionDeg);
    EXPECT_EQ(c.quality.frameCount, 48);
  }
  // A multiset is used so that a duplicate 2 left in the grid would show up as an extra entry.
  EXPECT_EQ(windows, (std::multiset<double>{0.5, 2.0}));

  // Limits {5, 20, 5} dedupe to {5, 20}, so 2 windows times 2 limits gives 4 candidates.
  const auto grid = StabilizationParameterTuner().tune(shakyClip(), 30.0f, grids({0.25, 1.0}, {5, 20, 5}));
  EXPECT_EQ(grid.candidateCount, 4);
  EXPECT_EQ(grid.candidates.size(), 4u);
}

TEST(StabilizationParameterTuner, EmptyGridsThrowBeforeAnyBuild) {
  const IMUExtractionReport noTelemetry;  // would make the builder throw
  const std::pair<std::vector<double>, std::vector<double>> cases[] = {
      {{0, -1, kNaN, -kInf, kInf}, {10}},
      {{1}, {0, -3}},
      {{}, {10}},
  };
  // Each case cleans down to an empty window grid or an empty limit grid. The tuner must throw
  // noCandidates before any build; otherwise the builder's error on the empty report would surface
  // instead.
  for (const auto& [windows, limits] : cases) {
    try {
      StabilizationParameterTuner().tune(noTelemetry, 30.0f, grids(windows, limits));
      ADD_FAILURE() << "no error";
    } catch (const StabilizationParameterTunerError& e) {
      EXPECT_EQ(e.kind(), StabilizationParameterTunerError::Kind::noCandidates);
      EXPECT_STREQ(e.what(), "No stabilization tuning candidates were provided");
    }
  }
}

TEST(StabilizationParameterTuner, BuilderErrorsPassThrough) {
  // With valid grids, the empty report reaches the builder, and its own error type propagates
  // without being wrapped.
  EXPECT_THROW(StabilizationParameterTuner().tune(IMUExtractionReport{}, 30.0f, grids({1}, {10})),
               StabilizationTimelineBuilderError);
}

TEST(StabilizationParameterTuner, PenaltiesAndScore) {
  // Default budgets are infinite and the minimum is minus infinity: no penalties.
  const auto free = StabilizationParameterTuner().tune(shakyClip(), 30.0f, grids({0.3, 1.5}, {2, 30}));
  for (const auto& c : free.candidates) {
    EXPECT_EQ(c.correctionP95Penalty, 0.0);
    EXPECT_EQ(c.correctionMaxPenalty, 0.0);
    EXPECT_EQ(c.reductionPenalty, 0.0);
    EXPECT_EQ(c.correctionP95BudgetDeg, kInf);
    // With no penalties, the score is the RMS reduction plus 0.35 times the P95 reduction.
    EXPECT_DOUBLE_EQ(c.score, c.quality.rmsAngularVelocityReductionPercent +
                                  0.35 * c.quality.p95AngularVelocityReductionPercent);
  }

  auto strict = grids({0.3, 1.5}, {2, 30});
  strict.p95CorrectionBudgetDeg = 0.5;
  strict.maxCorrectionBudgetDeg = 1.0;
  strict.minimumRMSReductionPercent = 99.0;
  const auto r = StabilizationParameterTuner().tune(shakyClip(), 30.0f, strict);
  for (const auto& c : r.candidates) {
    const double p = c.quality.correctionAngleDeg.p95;
    const double x = c.quality.correctionAngleDeg.max;
    const double rr = c.quality.rmsAngularVelocityReductionPercent;
    // Each penalty is clamped at zero. The weights are 8 per degree of P95 correction over budget,
    // 5 per degree of max correction over budget, and 2 per percent of RMS reduction short of the
    // minimum. For example, a max correction of 3.2 degrees against a budget of 1.0 costs 5 × 2.2
    // = 11.
    EXPECT_DOUBLE_EQ(c.correctionP95Penalty, 8.0 * std::max(p - 0.5, 0.0));
    EXPECT_DOUBLE_EQ(c.correctionMaxPenalty, 5.0 * std::max(x - 1.0, 0.0));
    EXPECT_DOUBLE_EQ(c.reductionPenalty, 2.0 * std::max(99.0 - rr, 0.0));
    EXPECT_GT(c.correctionMaxPenalty, 0.0);  // the shaky clip needs more than 1 degree
    // The penalties are subtracted from the same base score as in the unpenalized case.
    EXPECT_DOUBLE_EQ(c.score, rr + 0.35 * c.quality.p95AngularVelocityReductionPercent - c.correctionP95Penalty -
                                  c.correctionMaxPenalty - c.reductionPenalty);
    EXPECT_EQ(c.correctionP95BudgetDeg, 0.5);
    EXPECT_EQ(c.correctionMaxBudgetDeg, 1.0);
  }
}

TEST(StabilizationParameterTuner, RecommendsTheFirstRankedCandidate) {
  // 3 windows times 2 limits gives 6 candidates.
  const auto r = StabilizationParameterTuner().tune(shakyClip(), 30.0f, grids({0.2, 0.6, 1.5}, {3, 15}));
  ASSERT_EQ(r.candidates.size(), 6u);
  EXPECT_TRUE(r.candidates.front().recommended);
  EXPECT_EQ(r.recommended, r.candidates.front());
  for (std::size_t i = 1; i < r.candidates.size(); ++i) {
    EXPECT_FALSE(r.candidates[i].recommended);
    // Scores are compared in descending order with 1e-9 slack, because scores that tie within
    // tolerance can be ordered by later keys.
    EXPECT_GE(r.candidates[i - 1].score, r.candidates[i].score - 1e-9);
  }
  EXPECT_GT(r.recommended.quality.rmsAngularVelocityReductionPercent, 0.0);  // smoothing calms the wobble
  EXPECT_EQ(r.note, StabilizationTuningReport::kNote);
}

// Sets only the five fields that rank compares; everything else keeps its default.
StabilizationTuningCandidate candidate(double score, double rms, double p95, double window, double limit) {
  StabilizationTuningCandidate c;
  c.score = score;
  c.quality.rmsAngularVelocityReductionPercent = rms;
  c.quality.correctionAngleDeg.p95 = p95;
  c.smoothingWindowSeconds = window;
  c.maxCorrectionDeg = limit;
  return c;
}

TEST(StabilizationParameterTuner, RankingBreaksTiesInOrder) {
  // Scores and RMS reductions that differ by 1e-10 count as ties, so the next key decides. In the
  // third case, the second candidate wins on lower P95 correction despite a slightly lower score.
  struct Case {
    const char* name;
    StabilizationTuningCandidate first, second;  // `second` must rank first
  } cases[] = {
      {"higher score", candidate(50, 90, 1, 1, 1), candidate(51, 10, 9, 9, 9)},
      {"score tie, higher RMS reduction", candidate(50, 40, 1, 1, 1), candidate(50 + 1e-10, 41, 9, 9, 9)},
      {"then lower P95 correction", candidate(50, 40, 3, 1, 1), candidate(50 - 1e-10, 40 + 1e-10, 2, 9, 9)},
      {"then shorter window", candidate(50, 40, 3, 1.5, 1), candidate(50, 40, 3 + 1e-10, 1.0, 9)},
      {"then lower limit", candidate(50, 40, 3, 1, 12), candidate(50, 40, 3, 1, 8)},
  };
  for (const auto& c : cases) {
    std::vector<StabilizationTuningCandidate> list{c.first, c.second};
    // rank is static and sorts the vector in place.
    StabilizationParameterTuner::rank(list);
    EXPECT_EQ(list[0], c.second) << c.name;
    // The order does not depend on the input order.
    std::vector<StabilizationTuningCandidate> swapped{c.second, c.first};
    StabilizationParameterTuner::rank(swapped);
    EXPECT_EQ(swapped[0], c.second) << c.name;
  }
  // Candidates equal on every key keep their order.
  auto a = candidate(50, 40, 3, 1, 8);
  auto b = a;
  a.correctionP95Penalty = 1;  // tells them apart without affecting the rank
  std::vector<StabilizationTuningCandidate> ties{a, b};
  StabilizationParameterTuner::rank(ties);
  // The sort is stable: with every key equal, a stays ahead of b.
  EXPECT_EQ(ties[0], a);
  // NaN scores do not upset the sort.
  std::vector<StabilizationTuningCandidate> odd{candidate(kNaN, 1, 1, 1, 1), candidate(5, 1, 1, 2, 1),
                                                candidate(-kInf, 1, 1, 3, 1), candidate(7, 1, 1, 4, 1)};
  StabilizationParameterTuner::rank(odd);
  // Only the element count is checked: whatever order NaN produces, all four candidates must
  // survive.
  EXPECT_EQ(odd.size(), 4u);
}

TEST(StabilizationParameterTuner, ReportedFrameRateIsAtLeastOne) {
  // A rate below 1, NaN or negative is reported as 1.0, while 29.97 passes through unchanged.
  const std::pair<float, float> cases[] = {{0.5f, 1.0f}, {std::nanf(""), 1.0f}, {29.97f, 29.97f}, {-3.0f, 1.0f}};
  for (const auto& [given, reported] : cases)
    EXPECT_EQ(StabilizationParameterTuner().tune(shakyClip(12), given, grids({1}, {10})).frameRate, reported);
}

// In sanitized, non-finite values of the anchor, the follow acceleration and the pitch trim become
// 0, and a finite trim such as -2.5 stays. Strength is clamped to [0, 1]. Smoothing seconds become
// 0 when negative and 3 when NaN. A non-finite max correction becomes 6. Budgets and the deadband
// pass through untouched.
TEST(StabilizationTuningOptions, SanitizedRepairsSevenFields) {
  StabilizationTuningOptions o;
  o.stabilizationYawAnchorDeg = kNaN;
  o.yawFollowAccelerationDegPerSec2 = kInf;
  o.horizonPitchTrimDeg = -kInf;
  o.horizonRollTrimDeg = -2.5;
  o.gravityAssistStrength = 1.7;
  o.gravityAssistSmoothingSeconds = -1;
  o.gravityAssistMaxCorrectionDeg = kInf;
  o.p95CorrectionBudgetDeg = kNaN;
  o.yawDeadbandDeg = -4;
  const auto s = o.sanitized();
  EXPECT_EQ(s.stabilizationYawAnchorDeg, 0.0);
  EXPECT_EQ(s.yawFollowAccelerationDegPerSec2, 0.0);
  EXPECT_EQ(s.horizonPitchTrimDeg, 0.0);
  EXPECT_EQ(s.horizonRollTrimDeg, -2.5);
  EXPECT_EQ(s.gravityAssistStrength, 1.0);
  EXPECT_EQ(s.gravityAssistSmoothingSeconds, 0.0);
  EXPECT_EQ(s.gravityAssistMaxCorrectionDeg, 6.0);
  EXPECT_TRUE(std::isnan(s.p95CorrectionBudgetDeg));  // budgets are used as given
  EXPECT_EQ(s.yawDeadbandDeg, -4.0);
  o.gravityAssistSmoothingSeconds = kNaN;
  o.gravityAssistStrength = -0.2;
  // The NaN fallback for smoothing seconds differs from the negative fallback: 3 rather than 0.
  EXPECT_EQ(o.sanitized().gravityAssistSmoothingSeconds, 3.0);
  EXPECT_EQ(o.sanitized().gravityAssistStrength, 0.0);
  // Checks idempotence: sanitizing an already sanitized value changes nothing.
  auto once = s;
  once.p95CorrectionBudgetDeg = 3;  // NaN never compares equal
  EXPECT_EQ(once.sanitized(), once);
}

using testkit::keysOf;

TEST(StabilizationTuningReport, RoundTripsWithExactKeys) {
  auto options = grids({0.5, 1}, {10});
  options.targetMode = StabilizationTargetMode::level;
  options.p95CorrectionBudgetDeg = 40;
  options.maxCorrectionBudgetDeg = 60;
  // The finite budgets and minimum set here replace the infinite defaults.
  options.minimumRMSReductionPercent = 0;
  const auto r = StabilizationParameterTuner().tune(shakyClip(24), 29.97f, options);
  const Json j = r.toJson();
  // keysOf compares exact key sets, so an added, renamed or dropped key fails.
  EXPECT_EQ(keysOf(j), (std::set<std::string>{"frameRate", "candidateCount", "recommended", "candidates", "note"}));
  EXPECT_EQ(keysOf(j["recommended"]),
            (std::set<std::string>{"smoothingWindowSeconds", "maxCorrectionDeg", "targetMode", "score",
                                   "correctionP95BudgetDeg", "correctionMaxBudgetDeg", "correctionP95Penalty",
                                   "correctionMaxPenalty", "reductionPenalty", "recommended", "quality"}));
  EXPECT_EQ(j["recommended"]["targetMode"], "level");
  EXPECT_EQ(j["candidates"].size(), 2u);
  // Parsing the pretty-printed text must reproduce an equal report, including the 29.97 frame
  // rate.
  EXPECT_EQ(StabilizationTuningReport::fromJson(parseJson(dumpPretty(j))), r);
  // Every top-level key is required on decode.
  for (const char* key : {"frameRate", "candidateCount", "recommended", "candidates", "note"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(StabilizationTuningReport::fromJson(missing), JsonDecodeError) << key;
  }
  Json missingInner = j;
  // Nested candidate fields are required too.
  missingInner["candidates"][1].erase("reductionPenalty");
  EXPECT_THROW(StabilizationTuningReport::fromJson(missingInner), JsonDecodeError);
}

}  // namespace
}  // namespace qm
