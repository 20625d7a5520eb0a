/*
 * Tests the StabilizationTimeline value type directly: looking up a frame with transform,
 * interpolating corrections with correction(position), exact JSON round trips, strict decoding,
 * refusing to write non-finite numbers, and the text of telemetry gaps. timelineOf builds a
 * timeline with every setting away from its default. Sample i holds a yaw correction of 10*i
 * degrees scaled to length 2. File tests write under a temporary directory named after the process
 * id and remove it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "VADCore/AtomicFile.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "testkit/NonFiniteNumbers.hpp"

namespace qm {
namespace {

using Q = StabilizationQuaternion;

using testkit::kNaN;
using testkit::kInf;

// Degrees are converted to radians for Q::renderYaw.
Q yawDeg(double deg) { return Q::renderYaw(deg * 3.141592653589793 / 180.0); }

// One sample at 29.97 frames per second: current yaw equals the index in degrees, target yaw is a
// tenth of that, and only frame 2 is marked committed.
StabilizationFrameTransform frame(std::int64_t index, const Q& correction) {
  StabilizationFrameTransform t;
  t.frameIndex = index;
  t.timeSeconds = static_cast<double>(index) / 29.97;
  t.currentOrientation = yawDeg(static_cast<double>(index));
  t.targetOrientation = Q::identity();
  t.correction = correction;
  t.correctionAngleDeg = correction.angleDeg();
  t.currentYawDeg = static_cast<double>(index);
  t.targetYawDeg = 0.1 * static_cast<double>(index);
  t.yawFollowCommitted = index == 2;
  return t;
}

StabilizationTimeline timelineOf(int count) {
  StabilizationTimeline timeline;
  timeline.frameRate = 29.97f;
  timeline.smoothingWindowSeconds = 0.5;
  timeline.maxCorrectionDeg = 45.0;
  timeline.targetMode = StabilizationTargetMode::level;
  timeline.quaternionBasis = StabilizationQuaternionBasis::djiNegYUpXLeft;
  timeline.levelReference = StabilizationLevelReference::gravity;
  timeline.tiltOrder = StabilizationTiltOrder::yawTilt;
  timeline.stabilizationYawAnchorDeg = -12.5;
  timeline.tiltCorrectionMix = 0.5;
  timeline.pitchCorrectionMix = 0.25;
  timeline.rollCorrectionMix = 1.0;
  timeline.note = "note";
  for (int i = 0; i < count; ++i) {
    // Stored unnormalized on purpose: the look-ups must normalize what they blend.
    const Q c = yawDeg(10.0 * i);
    // Each component is doubled, so the stored quaternion has length 2.
    timeline.samples.push_back(frame(i, Q{2 * c.w, 2 * c.x, 2 * c.y, 2 * c.z}));
  }
  return timeline;
}

// With no samples, transform returns the requested index with zero time, identity orientations and
// no gravity. correction gives the identity for any position, NaN and infinity included.
TEST(StabilizationTimeline, EmptyTimelineGivesIdentityRecordsAndCorrections) {
  const StabilizationTimeline empty;
  const StabilizationFrameTransform t = empty.transform(7);
  EXPECT_EQ(t.frameIndex, 7);
  EXPECT_EQ(t.timeSeconds, 0.0);
  EXPECT_EQ(t.currentOrientation, Q::identity());
  EXPECT_EQ(t.targetOrientation, Q::identity());
  EXPECT_EQ(t.correction, Q::identity());
  EXPECT_FALSE(t.yawFollowCommitted);
  EXPECT_FALSE(t.gravityX || t.gravityY || t.gravityZ);
  for (double p : {-1.0, 0.0, 3.5, kNaN, kInf}) EXPECT_EQ(empty.correction(p), Q::identity());
}

// With one sample, every index, the int64 extremes included, returns that sample unchanged. Every
// position returns its stored length-2 correction without normalizing it.
TEST(StabilizationTimeline, SingleSampleAnswersEveryLookUpUnnormalized) {
  const StabilizationTimeline one = timelineOf(1);
  for (std::int64_t i : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{9},
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(one.transform(i), one.samples[0]);
  for (double p : {-1.0, 0.0, 0.5, kNaN, -kInf}) EXPECT_EQ(one.correction(p), one.samples[0].correction);
}

// Frame indices are clamped to [0, 4].
TEST(StabilizationTimeline, LookUpsClampAndInterpolate) {
  const StabilizationTimeline t = timelineOf(5);
  EXPECT_EQ(t.transform(-3).frameIndex, 0);
  EXPECT_EQ(t.transform(3).frameIndex, 3);
  EXPECT_EQ(t.transform(15).frameIndex, 4);
  EXPECT_EQ(t.transform(std::numeric_limits<std::int64_t>::max()).frameIndex, 4);

  struct Case {
    double position;
    Q expected;
  } cases[] = {
      {2.25, t.samples[2].correction.slerp(t.samples[3].correction, 0.25)},
      {2.0, yawDeg(20)},
      {-0.5, yawDeg(0)},
      {-kInf, yawDeg(0)},
      {4.0, yawDeg(40)},
      {7.9, yawDeg(40)},
      {kInf, yawDeg(40)},
      {kNaN, yawDeg(40)},
      {1e300, yawDeg(40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const Q q = t.correction(c.position);
    // The expected values have unit length, so matching to 1e-12 shows that lookups between
    // samples normalize the stored length-2 corrections.
    EXPECT_NEAR(q.w, c.expected.w, 1e-12);
    EXPECT_NEAR(q.y, c.expected.y, 1e-12);
  }
  EXPECT_NEAR(t.correction(2.25).angleDeg(), 22.5, 1e-9);
}

// Optional gravity, the drone flag and 0.1 + 0.2 must all decode back to equal values. The last
// one needs the writer to print doubles in a form that reads back exactly.
TEST(StabilizationTimeline, JsonRoundTripsExactlyThroughAFile) {
  StabilizationTimeline t = timelineOf(4);
  t.isDroneMaterial = true;
  t.samples[1].gravityX = 0.01;
  t.samples[1].gravityY = -0.98;
  t.samples[1].gravityZ = 1e-05;
  t.samples[3].timeSeconds = 0.1 + 0.2;  // a value with no short decimal form
  const auto dir = std::filesystem::temp_directory_path() / ("qm_timeline_" + std::to_string(::getpid()));
  const auto path = dir / "stabilization_timeline.json";
  writeJsonFile(path, t.toJson());
  const std::string text = readWholeFile(path);
  // The directory is removed before decoding. The test relies only on the text already read into
  // memory.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(StabilizationTimeline::fromJson(parseJson(text)), t);
  // The 32-bit frame rate is written as the float's own short text.
  EXPECT_NE(text.find("\"frameRate\": 29.97,"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("\"targetMode\": \"level\""), std::string::npos);
  EXPECT_NE(text.find("\"quaternionBasis\": \"djiNegYUpXLeft\""), std::string::npos);
}

// Absent optionals are left out of the output. Keys set to null decode as absent, and an unknown
// key is ignored.
TEST(StabilizationTimeline, AbsentAndNullOptionalsAreLeftOutAndDecodeAbsent) {
  const StabilizationTimeline t = timelineOf(2);
  Json j = t.toJson();
  EXPECT_FALSE(j.contains("isDroneMaterial"));
  EXPECT_FALSE(j["samples"][0].contains("gravityX"));
  EXPECT_FALSE(j["samples"][0].contains("gravityZ"));
  j["isDroneMaterial"] = nullptr;
  j["samples"][0]["gravityX"] = nullptr;
  j["samples"][0]["gravityY"] = nullptr;
  j["samples"][0]["gravityZ"] = nullptr;
  j["unknownKey"] = "ignored";
  EXPECT_EQ(StabilizationTimeline::fromJson(j), t);
}

// A gap without samples is written as before (timelines written earlier read the same); one at a
// frame message without orientation also keeps the sample's start.
TEST(StabilizationTimeline, TelemetryGapsOfBothKindsRoundTrip) {
  // A gap with no sample time writes only fromSeconds and toSeconds.
  StabilizationTimeline t = timelineOf(2);
  t.telemetryGap = StabilizationTelemetryGap{1.0, 2.0, std::nullopt};
  Json j = t.toJson();
  EXPECT_EQ(j["telemetryGap"], parseJson(R"({"fromSeconds": 1.0, "toSeconds": 2.0})"));
  EXPECT_EQ(StabilizationTimeline::fromJson(j), t);
  // Times in the description are formatted to two decimals.
  EXPECT_EQ(t.telemetryGap->description(), "the telemetry has no samples from 1.00 s to 2.00 s");

  // The sample without orientation sits at 80/24, about 3.333 seconds. The refusal rounds 3.375 to
  // 3.38 and 3.333 to 3.33.
  t.telemetryGap = StabilizationTelemetryGap{3.375, 3.375 + 1.0 / 24.0, 80.0 / 24.0};
  j = t.toJson();
  EXPECT_EQ(j["telemetryGap"]["sampleWithoutOrientationSeconds"], 80.0 / 24.0);
  EXPECT_EQ(StabilizationTimeline::fromJson(j), t);
  EXPECT_EQ(t.telemetryGap->refusal(),
            "Cannot stabilize the frames from 3.38 s on: the telemetry sample at 3.33 s holds no orientation");
}

// Each case changes one thing in valid JSON: an unknown enum string, a missing required key, a
// fractional integer, a number given as a string, or an object where a list is expected. Each must
// throw JsonDecodeError instead of yielding a partial timeline.
TEST(StabilizationTimeline, StrictDecodingFailsAsAWhole) {
  const Json good = timelineOf(2).toJson();
  struct Case {
    const char* what;
    Json json;
  };
  std::vector<Case> cases;
  Json j = good;
  j["targetMode"] = "follow";
  cases.push_back({"unknown mode", j});
  j = good;
  j["tiltOrder"] = "sideways";
  cases.push_back({"unknown order", j});
  j = good;
  j.erase("note");
  cases.push_back({"missing note", j});
  j = good;
  j["samples"][1].erase("correction");
  cases.push_back({"missing correction", j});
  j = good;
  j["samples"][0]["frameIndex"] = 1.5;
  cases.push_back({"fractional index", j});
  j = good;
  j["samples"][0]["correction"].erase("w");
  cases.push_back({"quaternion without w", j});
  j = good;
  j["maxCorrectionDeg"] = "45";
  cases.push_back({"string number", j});
  j = good;
  j["samples"] = Json::object();
  cases.push_back({"samples not a list", j});
  for (const auto& c : cases) EXPECT_THROW(StabilizationTimeline::fromJson(c.json), JsonDecodeError) << c.what;
}

TEST(StabilizationTimeline, NonFiniteNumbersRefuseToBeWritten) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm_timeline_nan_" + std::to_string(::getpid()));
  const auto path = dir / "stabilization_timeline.json";
  std::filesystem::create_directories(dir);
  // An earlier file is written first, so the test can check that failed writes leave it in place.
  writeFileAtomically(path, "previous");
  StabilizationTimeline t = timelineOf(3);
  t.samples[2].correction.x = kNaN;
  try {
    writeJsonFile(path, t.toJson());
    ADD_FAILURE() << "a NaN was written";
  } catch (const JsonWriteError& e) {
    // The error message must name the field, found by searching for "correction".
    EXPECT_NE(std::string(e.what()).find("correction"), std::string::npos) << e.what();
  }
  t = timelineOf(3);
  t.smoothingWindowSeconds = kInf;
  // A non-finite top-level setting is refused too, not just sample values.
  EXPECT_THROW(writeJsonFile(path, t.toJson()), JsonWriteError);
  // The earlier file is untouched.
  EXPECT_EQ(readWholeFile(path), "previous");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm
