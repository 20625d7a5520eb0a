// Fusion PanoMap export: the ".setting" text and the keyframe CSV to the byte (whatever the
// locale), the number printer, node keys and escapes, the Euler angles with signs, direction,
// gimbal case and unwrapping, keyframe choice, the report, and refused segments.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "VADCore/AtomicFile.hpp"
#include "VAZAdovidiv/FusionPanoMapExporter.hpp"
#include "VAZAdovidiv/FusionPanoMapExporterError.hpp"
#include "VAZAdovidiv/FusionSettingText.hpp"
#include "testkit/CommaLocale.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Signs = FusionPanoMapRotationSigns;
using Direction = FusionPanoMapCorrectionDirection;

constexpr double kDeg = 3.141592653589793 / 180;

StabilizationQuaternion aboutAxis(double ax, double ay, double az, double degrees) {
  const double h = degrees * kDeg / 2;
  return {std::cos(h), ax * std::sin(h), ay * std::sin(h), az * std::sin(h)};
}

FusionPanoMapAngleSample key(std::int64_t frame, double x, double y, double z) { return {frame, 0, x, y, z, {}}; }

// A timeline of the given corrections at frames first, first + 1, ...
StabilizationTimeline timelineOf(const std::vector<StabilizationQuaternion>& corrections, std::int64_t first = 0, float rate = 30) {
  StabilizationTimeline t;
  t.frameRate = rate;
  for (std::size_t i = 0; i < corrections.size(); ++i) {
    StabilizationFrameTransform s;
    s.frameIndex = first + static_cast<std::int64_t>(i);
    s.correction = corrections[i];
    t.samples.push_back(s);
  }
  return t;
}

FusionPanoMapExportOptions optionsFor(StabilizationTimeline timeline, Direction direction = Direction::outputToSource,
                                      Signs signs = Signs::verifiedResolvePanoMap()) {
  FusionPanoMapExportOptions o;
  o.timeline = std::move(timeline);
  o.correctionDirection = direction;
  o.rotationSigns = signs;
  return o;
}

TEST(FusionSettingText, TheExamplePresetToTheByte) {
  const std::string expected =
      "{\n"
      "\tTools = ordered() {\n"
      "\t\tPanoMap1 = PanoMap {\n"
      "\t\t\tCtrlWZoom = false,\n"
      "\t\t\tInputs = {\n"
      "\t\t\t\tFrom = Input { Value = FuID { \"Immersive\" }, },\n"
      "\t\t\t\tRotation = Input { Value = 1, },\n"
      "\t\t\t\t[\"Rotate.X\"] = Input { SourceOp = \"PanoMap1RotateX\", Source = \"Value\", },\n"
      "\t\t\t\t[\"Rotate.Y\"] = Input { SourceOp = \"PanoMap1RotateY\", Source = \"Value\", },\n"
      "\t\t\t\t[\"Rotate.Z\"] = Input { SourceOp = \"PanoMap1RotateZ\", Source = \"Value\", },\n"
      "\t\t\t\tTo = Input { Value = FuID { \"Immersive\" }, },\n"
      "\t\t\t\tInput = Input { SourceOp = \"MediaIn1\", Source = \"Output\", }\n"
      "\t\t\t},\n"
      "\t\t\tViewInfo = OperatorInfo { Pos = { 165, 49.5 } },\n"
      "\t\t\tVersion = 1\n"
      "\t\t},\n"
      "\t\tPanoMap1RotateX = BezierSpline {\n"
      "\t\t\tSplineColor = { Red = 251, Green = 0, Blue = 0 },\n"
      "\t\t\tCtrlWZoom = false,\n"
      "\t\t\tNameSet = true,\n"
      "\t\t\tKeyFrames = { [0] = { 0, RH = { 10, 1 }, Flags = { Linear = true } }, [30] = { 3, LH = { 20, 2 }, Flags = { Linear = true } } }\n"
      "\t\t},\n"
      "\t\tPanoMap1RotateY = BezierSpline {\n"
      "\t\t\tSplineColor = { Red = 253, Green = 76, Blue = 0 },\n"
      "\t\t\tCtrlWZoom = false,\n"
      "\t\t\tNameSet = true,\n"
      "\t\t\tKeyFrames = { [0] = { 0, RH = { 10, -0.5 }, Flags = { Linear = true } }, [30] = { -1.5, LH = { 20, -1 }, Flags = { Linear = true } } }\n"
      "\t\t},\n"
      "\t\tPanoMap1RotateZ = BezierSpline {\n"
      "\t\t\tSplineColor = { Red = 255, Green = 153, Blue = 0 },\n"
      "\t\t\tCtrlWZoom = false,\n"
      "\t\t\tNameSet = true,\n"
      "\t\t\tKeyFrames = { [0] = { 0, RH = { 10, 0.0833333333333333 }, Flags = { Linear = true } }, [30] = { 0.25, LH = { 20, 0.166666666666667 }, Flags = { Linear = true } } }\n"
      "\t\t}\n"
      "\t},\n"
      "\tActiveTool = \"PanoMap1\"\n"
      "}";
  const std::vector<FusionPanoMapAngleSample> keys = {key(0, 0, 0, 0), key(30, 3, -1.5, 0.25)};
  EXPECT_EQ(FusionSettingText::buildSetting(keys, "PanoMap1", "Immersive", "Immersive", true), expected);

  // Without the MediaIn connection the To input closes the Inputs table directly.
  const auto unconnected = FusionSettingText::buildSetting(keys, "PanoMap1", "Immersive", "Immersive", false);
  EXPECT_EQ(unconnected.find("MediaIn1"), std::string::npos);
  EXPECT_NE(unconnected.find("FuID { \"Immersive\" }, },\n\t\t\t},\n\t\t\tViewInfo"), std::string::npos);

  // A single key has no handles; no keys leave an empty table.
  EXPECT_EQ(FusionSettingText::splineBlock("S", {1, 2, 3}, {{7, 1.25}}),
            "S = BezierSpline {\n\t\t\tSplineColor = { Red = 1, Green = 2, Blue = 3 },\n\t\t\tCtrlWZoom = false,\n\t\t\t"
            "NameSet = true,\n\t\t\tKeyFrames = { [7] = { 1.25, Flags = { Linear = true } } }\n\t\t}");
  EXPECT_NE(FusionSettingText::splineBlock("S", {1, 2, 3}, {}).find("KeyFrames = {  }\n\t\t}"), std::string::npos);
}

TEST(FusionSettingText, FormatNumberTable) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{1e-13, "0"},          {-0.0, "0"},
                                         {std::nan(""), "0"},   {INFINITY, "0"},
                                         {-INFINITY, "0"},      {12.5, "12.5"},
                                         {100.0, "100"},        {0.1, "0.1"},
                                         {1e21, "1e+21"},       {2.50, "2.5"},
                                         {-1.5, "-1.5"},        {1.0 / 12, "0.0833333333333333"},
                                         {1e-5, "1e-05"},       {-2e-12, "-2e-12"},
                                         {123456.75, "123456.75"}, {0.1 + 0.2, "0.3"},
                                         {1e15, "1e+15"},       {999999999999999.0, "999999999999999"}}) {
    EXPECT_EQ(FusionSettingText::formatNumber(c.value), c.text) << c.value;
  }
}

TEST(FusionSettingText, NodeKeysAndEscapes) {
  struct Case {
    std::string name;
    bool bare;
  };
  for (const auto& c : std::vector<Case>{{"PanoMap1", true},
                                         {"_node_2", true},
                                         {"Pano Map", false},
                                         {"1Pano", false},
                                         {"", false},
                                         {"Pano-Map", false},
                                         {"Pano\"Map", false},
                                         {"\xC3\xA9t\xC3\xA9", true},  // "été"
                                         {"bad\xC3", false}}) {
    EXPECT_EQ(FusionSettingText::isFusionIdentifier(c.name), c.bare) << c.name;
  }
  const auto text = FusionSettingText::buildSetting({key(0, 1, 2, 3)}, "Pano \"Map\"", "Dome\\Fisheye", "Equi\"rect", true);
  EXPECT_NE(text.find("\t\t[\"Pano \\\"Map\\\"\"] = PanoMap {"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\t[\"Pano \\\"Map\\\"RotateY\"] = BezierSpline {"), std::string::npos);
  EXPECT_NE(text.find("SourceOp = \"Pano \\\"Map\\\"RotateZ\""), std::string::npos);
  EXPECT_NE(text.find("From = Input { Value = FuID { \"Dome\\\\Fisheye\" }, },"), std::string::npos);
  EXPECT_NE(text.find("To = Input { Value = FuID { \"Equi\\\"rect\" }, },"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\tActiveTool = \"Pano \\\"Map\\\"\"\n}"));
  EXPECT_NE(FusionSettingText::buildSetting({}, "1st", "A", "B", true).find("\t\t[\"1stRotateX\"] = BezierSpline"), std::string::npos);
}

TEST(FusionSettingText, CSVLinesAndTheSameTextUnderACommaLocale) {
  std::vector<FusionPanoMapAngleSample> angles = {
      {0, 0.0, -1.25, 2.5, 0.000000001, {1, 0, 0, 0}},
      {1, 1.0 / 30, 179.123456789012, -0.5, -3.0, {0.9238795325112867, 0.3826834323650898, 0, 0}},
  };
  const std::string expected =
      "frame,timeSeconds,rotateX_pitchDeg,rotateY_yawDeg,rotateZ_rollDeg,quaternionW,quaternionX,quaternionY,quaternionZ\n"
      "0,0.000000000,-1.250000000,2.500000000,0.000000001,1.000000000000,0.000000000000,0.000000000000,0.000000000000\n"
      "1,0.033333333,179.123456789,-0.500000000,-3.000000000,0.923879532511,0.382683432365,0.000000000000,0.000000000000\n";
  EXPECT_EQ(FusionSettingText::buildCSV(angles), expected);
  EXPECT_EQ(FusionSettingText::buildCSV({}),
            "frame,timeSeconds,rotateX_pitchDeg,rotateY_yawDeg,rotateZ_rollDeg,quaternionW,quaternionX,quaternionY,quaternionZ\n");

  const std::vector<FusionPanoMapAngleSample> keys = {key(0, 0, 0, 0), key(30, 3, -1.5, 0.25)};
  const std::string setting = FusionSettingText::buildSetting(keys, "PanoMap1", "Immersive", "Immersive", true);
  testkit::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  ASSERT_STREQ(check, "1,5");  // the locale really is in effect
  EXPECT_EQ(FusionSettingText::buildCSV(angles), expected);
  EXPECT_EQ(FusionSettingText::buildSetting(keys, "PanoMap1", "Immersive", "Immersive", true), setting);
}

TEST(FusionPanoMapExporter, AnglesOfSingleAxisAndGimbalCorrectionsWithSignsAndDirection) {
  struct Case {
    std::string name;
    StabilizationQuaternion correction;
    Direction direction;
    Signs signs;
    double x, y, z;
  };
  const Signs verified = Signs::verifiedResolvePanoMap(), legacy = Signs::legacyPanoMap(), plain = Signs::make(1, 1, 1);
  const std::vector<Case> cases = {
      {"+10 about Y", aboutAxis(0, 1, 0, 10), Direction::outputToSource, verified, 0, -10, 0},
      {"+10 about Y inverted", aboutAxis(0, 1, 0, 10), Direction::sourceToOutput, verified, 0, 10, 0},
      {"+25 about X", aboutAxis(1, 0, 0, 25), Direction::outputToSource, plain, 25, 0, 0},
      {"+25 about X inverted", aboutAxis(1, 0, 0, 25), Direction::sourceToOutput, plain, -25, 0, 0},
      {"-40 about Z", aboutAxis(0, 0, 1, -40), Direction::outputToSource, plain, 0, 0, -40},
      {"-40 about Z, verified", aboutAxis(0, 0, 1, -40), Direction::outputToSource, verified, 0, 0, -40},
      {"-40 about Z, legacy", aboutAxis(0, 0, 1, -40), Direction::outputToSource, legacy, 0, 0, 40},
      {"+80 about Y", aboutAxis(0, 1, 0, 80), Direction::outputToSource, plain, 0, 80, 0},
      {"170 about X", aboutAxis(1, 0, 0, 170), Direction::outputToSource, verified, -170, 0, 0},
      {"unnormalized +25 about X", StabilizationQuaternion{3 * std::cos(12.5 * kDeg), 3 * std::sin(12.5 * kDeg), 0, 0},
       Direction::outputToSource, plain, 25, 0, 0},
      {"degenerate is the identity", StabilizationQuaternion{0, 0, 0, 0}, Direction::outputToSource, plain, 0, 0, 0},
      {"NaN is the identity", StabilizationQuaternion{std::nan(""), 0, 0, 0}, Direction::sourceToOutput, plain, 0, 0, 0},
      // Exactly 90 degrees about Y: X is 0 and the remaining turn goes to Z.
      {"gimbal", aboutAxis(0, 1, 0, 90), Direction::outputToSource, verified, 0, -90, 0},
      {"gimbal with a turn about Z", aboutAxis(0, 0, 1, 30).multiplied(aboutAxis(0, 1, 0, 90)), Direction::outputToSource,
       verified, 0, -90, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto angles = FusionPanoMapExporter::buildAngles(optionsFor(timelineOf({c.correction}), c.direction, c.signs));
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_NEAR(angles[0].x, c.x, 1e-6);
    EXPECT_NEAR(angles[0].y, c.y, 1e-6);
    EXPECT_NEAR(angles[0].z, c.z, 1e-6);
    const auto expectedQ = c.direction == Direction::sourceToOutput ? c.correction.normalized().inverse() : c.correction.normalized();
    EXPECT_EQ(angles[0].q, expectedQ);
  }
  // The sign factors: +1 for >= 0 (and -0), -1 for anything else.
  EXPECT_EQ(Signs::make(-0.0, 0.5, -0.1), (Signs{1, 1, -1}));
  EXPECT_EQ(Signs::make(std::nan(""), 7, -7), (Signs{-1, 1, -1}));
}

TEST(FusionPanoMapExporter, UnwrapKeepsCurvesContinuous) {
  struct Case {
    std::string name;
    std::vector<double> raw, unwrapped;
  };
  const std::vector<Case> cases = {
      {"passing +180", {170, 179, -179, -170}, {170, 179, 181, 190}},
      {"passing -180", {-170, 178, 160}, {-170, -182, -200}},
      {"exactly 180 apart stays", {0, 180, 0, -180}, {0, 180, 0, -180}},
      {"several turns in one step", {0, 725, -1000}, {0, 5, 80}},
      {"NaN passes and is not a neighbour to unwrap from", {10, std::nan(""), 20}, {10, std::nan(""), 20}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FusionPanoMapAngleSample> samples;
    for (std::size_t i = 0; i < c.raw.size(); ++i) samples.push_back({static_cast<std::int64_t>(i), 0.5, c.raw[i], c.raw[i], c.raw[i], {}});
    const auto out = FusionPanoMapExporter::unwrap(samples);
    ASSERT_EQ(out.size(), c.unwrapped.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (double v : {out[i].x, out[i].y, out[i].z}) {
        if (std::isnan(c.unwrapped[i])) EXPECT_TRUE(std::isnan(v)) << i;
        else EXPECT_DOUBLE_EQ(v, c.unwrapped[i]) << i;
      }
      EXPECT_EQ(out[i].frame, samples[i].frame);
      EXPECT_EQ(out[i].time, 0.5);
    }
  }
  // Through the angles: a roll about X from 170 to 190 degrees continues past 180.
  std::vector<StabilizationQuaternion> roll;
  for (double d : {170.0, 179.0, 181.0, 190.0}) roll.push_back(aboutAxis(1, 0, 0, d));
  const auto angles = FusionPanoMapExporter::buildAngles(optionsFor(timelineOf(roll), Direction::outputToSource, Signs::make(1, 1, 1)));
  ASSERT_EQ(angles.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(angles[i].x, (std::vector<double>{170, 179, 181, 190})[i], 1e-6);
}

TEST(FusionPanoMapExporter, WritesTheSegmentWithKeysEveryNthSampleAndTheLastAndItsReport) {
  testkit::TemporaryDirectory dir;
  std::vector<StabilizationQuaternion> corrections;
  for (int f = 0; f < 180; ++f) corrections.push_back(aboutAxis(0, 0, 1, 0.1 * f));
  const auto options = FusionPanoMapExportOptions::make(timelineOf(corrections, 0, 29.97f), dir.path() / "pkg" / "PanoMap1.setting",
                                                        dir.path() / "pkg" / "csv" / "panoMap_keyframes.csv", "PanoMap1", 7,
                                                        Direction::sourceToOutput, Signs::verifiedResolvePanoMap(), 60, 119,
                                                        "Immersive", "Immersive", true);
  const auto report = FusionPanoMapExporter().exportPanoMap(options);
  EXPECT_EQ(report.sourceFrameStart, 60);
  EXPECT_EQ(report.sourceFrameEnd, 119);
  EXPECT_EQ(report.keyframeStep, 7);
  EXPECT_EQ(report.writtenKeyframeCount, 10);  // 0, 7, ... 56 and 59
  EXPECT_FLOAT_EQ(report.frameRate, 29.97f);
  EXPECT_EQ(report.csvPath, (dir.path() / "pkg" / "csv" / "panoMap_keyframes.csv").string());
  EXPECT_NEAR(report.rotateZRangeDeg.min, -11.9, 1e-9);  // inverted: -(0.1 f) for f = 60 ... 119
  EXPECT_NEAR(report.rotateZRangeDeg.max, -6.0, 1e-9);
  EXPECT_EQ(report.rotateXRangeDeg, (ClosedDoubleRange{0, 0}));
  EXPECT_EQ(report.note,
            "Fusion PanoMap export maps stabilization pitch/yaw/roll to Rotate.X/Y/Z with ZYX rotation order in Resolve. "
            "From=Immersive, To=Immersive.");
  EXPECT_EQ(FusionPanoMapExportReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);

  const std::string csv = readWholeFile(*options.csvURL);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 61);
  EXPECT_NE(csv.find("\n0,0.000000000,"), std::string::npos);
  EXPECT_NE(csv.find("\n59,1.968635347,"), std::string::npos);  // 59 / 29.97 (as a float)
  EXPECT_EQ(csv.find("\n60,"), std::string::npos);
  const std::string setting = readWholeFile(options.settingURL);
  EXPECT_EQ(setting, FusionSettingText::buildSetting(
                         FusionPanoMapExporter::keyframes(FusionPanoMapExporter::buildAngles(options), 7), "PanoMap1", "Immersive",
                         "Immersive", true));
  for (const char* k : {"[0] = {", "[7] = {", "[56] = {", "[59] = {"}) EXPECT_NE(setting.find(k), std::string::npos) << k;
  EXPECT_EQ(setting.find("[58] = {"), std::string::npos);

  // Without a CSV path no CSV is written and the report's JSON has no csvPath.
  auto noCSV = options;
  noCSV.csvURL.reset();
  noCSV.settingURL = dir.path() / "only.setting";
  const auto bare = FusionPanoMapExporter().exportPanoMap(noCSV);
  EXPECT_FALSE(bare.toJson().contains("csvPath"));
  EXPECT_TRUE(std::filesystem::exists(noCSV.settingURL));
}

TEST(FusionPanoMapExporter, KeyframeChoiceAndOptionClamping) {
  std::vector<FusionPanoMapAngleSample> five;
  for (int i = 0; i < 5; ++i) five.push_back(key(i, i, 0, 0));
  const auto frames = [](const std::vector<FusionPanoMapAngleSample>& keys) {
    std::vector<std::int64_t> out;
    for (const auto& k : keys) out.push_back(k.frame);
    return out;
  };
  EXPECT_EQ(frames(FusionPanoMapExporter::keyframes(five, 1)), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(frames(FusionPanoMapExporter::keyframes(five, 2)), (std::vector<std::int64_t>{0, 2, 4}));
  EXPECT_EQ(frames(FusionPanoMapExporter::keyframes(five, 3)), (std::vector<std::int64_t>{0, 3, 4}));
  EXPECT_EQ(frames(FusionPanoMapExporter::keyframes(five, 99)), (std::vector<std::int64_t>{0, 4}));
  EXPECT_EQ(frames(FusionPanoMapExporter::keyframes({key(3, 0, 0, 0)}, 5)), (std::vector<std::int64_t>{3}));

  const auto o = FusionPanoMapExportOptions::make({}, "a.setting", std::nullopt, "N", 0, Direction::outputToSource, Signs{}, -5, -9,
                                                  "A", "B", false);
  EXPECT_EQ(o.keyframeStep, 1);
  EXPECT_EQ(o.sourceFrameStart, 0);
  EXPECT_EQ(o.sourceFrameEnd, 0);
  EXPECT_EQ(FusionPanoMapExportOptions::make({}, "a", std::nullopt, "N", -3, Direction::outputToSource, Signs{}, 10, 4, "A", "B", true)
                .sourceFrameEnd,
            10);

  // Frame indices with gaps: the report's end is start + count - 1.
  auto gaps = timelineOf({aboutAxis(0, 0, 1, 1), aboutAxis(0, 0, 1, 2), aboutAxis(0, 0, 1, 3)});
  gaps.samples[1].frameIndex = 5;
  gaps.samples[2].frameIndex = 9;
  testkit::TemporaryDirectory dir;
  auto options = optionsFor(gaps);
  options.settingURL = dir.file("gaps.setting");
  EXPECT_EQ(FusionPanoMapExporter().exportPanoMap(options).sourceFrameEnd, 2);
}

TEST(FusionPanoMapExporter, RefusesAnEmptyTimelineAndASegmentWithoutSamplesWritingNothing) {
  testkit::TemporaryDirectory dir;
  const auto setting = dir.path() / "pkg" / "PanoMap1.setting";
  const auto csv = dir.path() / "pkg" / "panoMap_keyframes.csv";
  std::filesystem::create_directories(setting.parent_path());
  { std::ofstream(setting) << "earlier setting"; }
  using K = FusionPanoMapExporterError::Kind;
  struct Case {
    StabilizationTimeline timeline;
    std::int64_t start;
    std::optional<std::int64_t> end;
    K kind;
    std::string text;
  };
  const auto tenFrames = timelineOf(std::vector<StabilizationQuaternion>(10, aboutAxis(0, 1, 0, 5)));
  const std::vector<Case> cases = {
      {StabilizationTimeline{}, 0, std::nullopt, K::noTimelineSamples,
       "No stabilization timeline samples are available for PanoMap export"},
      {tenFrames, 60, 119, K::noSamplesInRange, "No stabilization timeline samples lie in source frames 60 to 119 for PanoMap export"},
      {tenFrames, 10, std::nullopt, K::noSamplesInRange,
       "No stabilization timeline samples lie in source frames from 10 on for PanoMap export"},
      {timelineOf({aboutAxis(0, 1, 0, 5)}, 20), 3, 12, K::noSamplesInRange,
       "No stabilization timeline samples lie in source frames 3 to 12 for PanoMap export"},
  };
  for (const auto& c : cases) {
    auto options = FusionPanoMapExportOptions::make(c.timeline, setting, csv, "PanoMap1", 1, Direction::sourceToOutput,
                                                    Signs::verifiedResolvePanoMap(), c.start, c.end, "Immersive", "Immersive", true);
    try {
      FusionPanoMapExporter().exportPanoMap(options);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const FusionPanoMapExporterError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_EQ(readWholeFile(setting), "earlier setting");
  EXPECT_FALSE(std::filesystem::exists(csv));
}

}  // namespace
}  // namespace qm
