/*
 * Checks the JSON contract of the rolling-shutter calibration report. A report with every field
 * set must encode the union of the required and optional keys and decode back to an equal value,
 * even after a pretty-printed text round trip. Optional fields that hold no value are left out,
 * and a missing key or an explicit null both decode as absent. Decoding throws JsonDecodeError
 * when a required key is missing, the source name is unknown or a count is not an integer, and it
 * ignores unknown keys. The source enum's raw values must match its case names exactly.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VADStabilization/RollingShutterAutoCalibrationReport.hpp"
#include "testkit/JsonKeys.hpp"

namespace qm {
namespace {

using testkit::keysOf;

// Keys that every encoded report carries; the default report in the absent-optionals test must
// produce exactly this set, so a new required field must be added here.
const std::set<std::string> kRequiredKeys = {
    "schemaVersion",         "source",
    "selectedStrength",      "recommendedStrength",
    "selectedScanDirection", "confidence",
    "physicalCandidateCount", "frameInfoCandidateCount",
    "motionP95DegPerFrame",  "motionMaxDegPerFrame",
    "frameRate",             "visualResidualApplied",
    "visualCandidateCount",  "visualEvaluatedFramePairs",
    "note"};

// Keys written only when the matching optional field holds a value; `fullReport` sets all of them
// so that they can be checked together with the required ones.
const std::set<std::string> kOptionalKeys = {
    "selectedReadoutSeconds",      "physicalMedianMilliseconds", "frameInfoMedianMilliseconds",
    "physicalMADMilliseconds",     "frameInfoMADMilliseconds",   "visualBaselineScore",
    "visualSelectedScore",         "visualImprovementPercent",   "visualSelectedReadoutSeconds",
    "visualSelectedStrength",      "visualSelectedScanDirection", "visualNote"};

// Sets every optional field, including `frameInfoMADMilliseconds = 0`, so the key-set check proves
// that a present zero is still written rather than treated as absent.
RollingShutterAutoCalibrationReport fullReport() {
  RollingShutterAutoCalibrationReport r;
  r.source = RollingShutterCalibrationSource::visualResidual;
  r.selectedReadoutSeconds = 0.0125;
  r.selectedStrength = 0.9;
  r.recommendedStrength = 0.85;
  r.selectedScanDirection = "bottomToTop";
  r.confidence = 0.72;
  r.physicalCandidateCount = 3;
  r.frameInfoCandidateCount = 4;
  r.physicalMedianMilliseconds = 10;
  r.frameInfoMedianMilliseconds = 15;
  r.physicalMADMilliseconds = 2;
  r.frameInfoMADMilliseconds = 0;
  r.motionP95DegPerFrame = 2.4;
  r.motionMaxDegPerFrame = 3.5;
  // 29.97 has no exact float form, so this value exercises both the compact frame-rate text and
  // the float equality after decoding.
  r.frameRate = 29.97f;
  r.visualResidualApplied = true;
  r.visualCandidateCount = 9;
  r.visualEvaluatedFramePairs = 12;
  r.visualBaselineScore = 1.5;
  r.visualSelectedScore = 1.2;
  r.visualImprovementPercent = 20;
  r.visualSelectedReadoutSeconds = 0.0125;
  r.visualSelectedStrength = 0.9;
  r.visualSelectedScanDirection = "bottomToTop";
  r.visualNote = "refined";
  r.note = "n";
  return r;
}

TEST(RollingShutterAutoCalibrationReport, FullReportRoundTripsWithEveryKey) {
  const auto report = fullReport();
  const Json j = report.toJson();
  std::set<std::string> all = kRequiredKeys;
  all.insert(kOptionalKeys.begin(), kOptionalKeys.end());
  EXPECT_EQ(keysOf(j), all);
  EXPECT_EQ(j["source"], "visualResidual");
  // The 32-bit frame rate is written as its own shortest decimal.
  EXPECT_EQ(dumpCompact(j["frameRate"]), "29.97");
  // Decoding pretty-printed text rather than the in-memory Json makes the equality depend on the
  // written numbers parsing back to the same doubles and float.
  const auto decoded = RollingShutterAutoCalibrationReport::fromJson(parseJson(dumpPretty(j)));
  EXPECT_EQ(decoded, report);
}

TEST(RollingShutterAutoCalibrationReport, AbsentOptionalsAreLeftOutAndDecodeAsAbsent) {
  RollingShutterAutoCalibrationReport report;
  report.note = "No candidate";
  const Json j = report.toJson();
  EXPECT_EQ(keysOf(j), kRequiredKeys);
  EXPECT_EQ(RollingShutterAutoCalibrationReport::fromJson(j), report);

  Json withNulls = j;
  // An explicit null for each optional key must decode the same as leaving the key out.
  for (const auto& key : kOptionalKeys) withNulls[key] = nullptr;
  EXPECT_EQ(RollingShutterAutoCalibrationReport::fromJson(withNulls), report);
}

TEST(RollingShutterAutoCalibrationReport, DecodeIsStrict) {
  const Json good = fullReport().toJson();
  // Each required key is removed on its own, and the key is streamed into the failure message so a
  // failing case names the key that decoding let through.
  for (const auto& key : kRequiredKeys) {
    Json missing = good;
    missing.erase(key);
    EXPECT_THROW(RollingShutterAutoCalibrationReport::fromJson(missing), JsonDecodeError) << key;
  }
  Json badSource = good;
  badSource["source"] = "guessed";
  EXPECT_THROW(RollingShutterAutoCalibrationReport::fromJson(badSource), JsonDecodeError);
  Json badCount = good;
  // A fractional count must throw rather than be truncated to 2.
  badCount["physicalCandidateCount"] = 2.5;
  EXPECT_THROW(RollingShutterAutoCalibrationReport::fromJson(badCount), JsonDecodeError);
  Json extra = good;
  extra["somethingElse"] = 1;
  // Unknown keys are ignored, so the result still equals the full report.
  EXPECT_EQ(RollingShutterAutoCalibrationReport::fromJson(extra), fullReport());
}

TEST(RollingShutterCalibrationSource, RawValuesAreTheCaseNames) {
  const std::pair<RollingShutterCalibrationSource, const char*> cases[] = {
      {RollingShutterCalibrationSource::manualOverride, "manualOverride"},
      {RollingShutterCalibrationSource::physicalMetadata, "physicalMetadata"},
      {RollingShutterCalibrationSource::frameInfoMetadata, "frameInfoMetadata"},
      {RollingShutterCalibrationSource::visualResidual, "visualResidual"},
      {RollingShutterCalibrationSource::unavailable, "unavailable"},
  };
  for (const auto& [source, text] : cases) {
    EXPECT_EQ(rawValue(source), text);
    // The null pointer of the enum type only selects the `parseRawValue` overload for this enum;
    // its result is compared with the case, so a known name must parse back to the same value.
    EXPECT_EQ(parseRawValue(text, static_cast<RollingShutterCalibrationSource*>(nullptr)), source);
  }
  // Matching is case-sensitive: a capitalised name is rejected.
  EXPECT_FALSE(parseRawValue("Unavailable", static_cast<RollingShutterCalibrationSource*>(nullptr)));
}

}  // namespace
}  // namespace qm
