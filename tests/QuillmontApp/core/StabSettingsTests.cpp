// The settings record: its defaults, its strict stored document and the start-up corrections.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QuillmontApp/core/StabSettings.hpp"

namespace qm {
namespace {

std::vector<std::string> keysOf(const StabSettings& s) {
  std::vector<std::string> keys;
  StabSettings::visitFields(s, [&](const char* key, const auto&) { keys.push_back(key); });
  return keys;
}

TEST(StabSettings, DefaultsEncodeAsACompactDocumentOfEveryKey) {
  const StabSettings defaults;
  const std::string document = defaults.storedDocument().value();
  EXPECT_EQ(document.find_first_of(" \n"), std::string::npos) << document;
  const Json j = parseJson(document);
  const std::vector<std::string> keys = keysOf(defaults);
  ASSERT_EQ(keys.size(), 43u);
  EXPECT_EQ(j.size(), 43u);
  for (const auto& key : keys) EXPECT_TRUE(j.contains(key)) << key;
  // A few values whose form matters to the stored document.
  EXPECT_EQ(j["mode"], "follow");
  EXPECT_EQ(j["codec"], "hevc-main10");
  EXPECT_EQ(j["outputMode"], "stabilizedSbsERP");
  EXPECT_EQ(j["rollingShutterScanDirection"], "topToBottom");
  EXPECT_EQ(j["alignmentPath"], "");
  EXPECT_TRUE(j["widthPerEye"].is_number_integer());
  EXPECT_EQ(j["inputFovDeg"].get<double>(), 207.682869121);
  EXPECT_EQ(j["distortionK4"].get<double>(), -0.00051651765);
  EXPECT_EQ(StabSettings::fromStoredDocument(document), defaults);
}

TEST(StabSettings, EveryFieldRoundTrips) {
  StabSettings s;
  s.mode = StabilizationMode::off;
  s.strength = 0.1;
  s.widthPerEye = 5760;
  s.heightPerEye = 2880;
  s.lensDistortionEnabled = false;
  s.yawHoldSeconds = 1e-05;
  s.rollingShutterScanDirection = RollingShutterScanDirection::bottomToTop;
  s.alignmentPath = "/clips/calibration/a \"b\"_alignment_fisheye.json";
  s.outputMode = OutputMode::resolvePanoMapPackage;
  s.panoMapKeyframeStep = 7;
  s.codec = StereoVideoCodec::proRes422;
  s.bitrateMbps = 350.5;
  EXPECT_EQ(StabSettings::fromStoredDocument(s.storedDocument().value()), s);
}

TEST(StabSettings, AMissingKeyRejectsTheWholeDocument) {
  const Json full = StabSettings().toJson();
  for (const auto& key : keysOf(StabSettings())) {
    Json j = full;
    j.erase(key);
    EXPECT_EQ(StabSettings::fromStoredDocument(j.dump()), std::nullopt) << key;
  }
}

TEST(StabSettings, WrongTypesAndUnknownValuesRejectTheDocument) {
  struct Case {
    const char* key;
    Json value;
  };
  const std::vector<Case> cases = {
      {"mode", "smooth"},
      {"mode", "Follow"},
      {"mode", 0},
      {"outputMode", "stabilizedSBSERP"},
      {"codec", "hevc_main10"},
      {"rollingShutterScanDirection", "leftToRight"},
      {"strength", "2.0"},
      {"strength", nullptr},
      {"includeAudio", 1},
      {"includeAudio", "true"},
      {"widthPerEye", 4096.5},
      {"widthPerEye", "4096"},
      {"panoMapKeyframeStep", true},
      {"alignmentPath", nullptr},
      {"alignmentPath", Json::array()},
  };
  const Json full = StabSettings().toJson();
  for (const auto& c : cases) {
    Json j = full;
    j[c.key] = c.value;
    EXPECT_EQ(StabSettings::fromStoredDocument(j.dump()), std::nullopt) << c.key << " = " << c.value.dump();
  }
  // A number too large for a double in an otherwise complete document.
  std::string overflowing = full.dump();
  overflowing.replace(overflowing.find("\"strength\":2.0"), 14, "\"strength\":1e999");
  EXPECT_EQ(StabSettings::fromStoredDocument(overflowing), std::nullopt);
  for (const char* text : {"", "not json", "[]", "42", "{\"mode\":\"follow\"}", "{"})
    EXPECT_EQ(StabSettings::fromStoredDocument(text), std::nullopt) << text;
}

TEST(StabSettings, AcceptsIntegralNumbersForDoublesAndIgnoresUnknownKeys) {
  Json j = StabSettings().toJson();
  j["strength"] = 3;
  j["widthPerEye"] = 4320.0;
  j["somethingNewer"] = "kept out";
  const auto decoded = StabSettings::fromStoredDocument(j.dump());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->strength, 3.0);
  EXPECT_EQ(decoded->widthPerEye, 4320);
}

TEST(StabSettings, ANonFiniteNumberIsNotStored) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    StabSettings s;
    s.bitrateMbps = bad;
    EXPECT_EQ(s.storedDocument(), std::nullopt);
  }
}

TEST(StabSettings, StartUpSnapsTheEyeSizeAndForgetsTheAlignmentFile) {
  struct Case {
    std::int64_t width, height, expected;
  };
  const Case cases[] = {{3840, 2160, 4096}, {4320, 4096, 4320}, {5760, 5760, 5760}, {4096, 1, 4096},
                        {0, 0, 4096},       {-4320, 4320, 4096}, {4321, 4321, 4096}, {5760, 99999, 5760}};
  for (const auto& c : cases) {
    StabSettings s;
    s.widthPerEye = c.width;
    s.heightPerEye = c.height;
    s.alignmentPath = "/clips/calibration/clip_alignment_fisheye.json";
    s.strength = 3.5;
    const StabSettings corrected = s.correctedForStartUp();
    EXPECT_EQ(corrected.widthPerEye, c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(corrected.heightPerEye, c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(corrected.alignmentPath, "");
    EXPECT_EQ(corrected.strength, 3.5);
  }
}

}  // namespace
}  // namespace qm
