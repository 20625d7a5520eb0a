#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "QuillmontApp/core/ILPDExport.hpp"
#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

using V = JSONNumberAwareValue;

std::string readGolden(const std::string& name) {
  std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(JSONNumberAwareValue, PrintsIntegersAndDoublesApartInGivenOrder) {
  const auto example = V::object({{"aperture", V::number(0.0)},
                                  {"Fov", V::object({{"horizontal", V::number(180.0)}, {"vertical", V::number(180.0)}})},
                                  {"imageSize", V::array({V::integer(4096), V::integer(4096)})}});
  EXPECT_EQ(example.serialized(0),
            "{\n  \"aperture\" : 0.0,\n  \"Fov\" : {\n    \"horizontal\" : 180.0,\n    \"vertical\" : 180.0\n  },\n"
            "  \"imageSize\" : [\n    4096,\n    4096\n  ]\n}");

  struct Case {
    V value;
    int indent;
    const char* text;
  };
  const Case cases[] = {
      {V::object({}), 3, "{}"},
      {V::array({}), 2, "[]"},
      {V::integer(5), 0, "5"},
      {V::number(5), 0, "5.0"},
      {V::number(-0.21386), 0, "-0.21386"},
      {V::number(1e-05), 0, "1e-05"},
      {V::number(1.5e-07), 0, "1.5e-07"},
      {V::number(3219.94752), 0, "3219.94752"},
      {V::boolean(true), 0, "true"},
      {V::string("a\"b\\c"), 0, "\"a\\\"b\\\\c\""},
      {V::object({{"k\"ey", V::integer(1)}}), 0, "{\n  \"k\"ey\" : 1\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.serialized(c.indent), c.text);
}

TEST(JSONNumberAwareValue, RefusesNonFiniteNumbers) {
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_THROW(V::array({V::number(1), V::number(bad)}).serialized(), std::invalid_argument);
  }
}

TEST(ILPDExport, QuaternionRule) {
  const double h = std::sqrt(0.5);
  struct Case {
    double yaw, pitch, roll;
    std::array<double, 4> xyzw;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0, 1}},
      {90, 0, 0, {0, h, 0, h}},
      {0, 90, 0, {h, 0, 0, h}},
      {0, 0, 90, {0, 0, h, h}},
      // yaw then pitch: qY(45°)·qX(45°) in half angles of 22.5° each.
      {90, 90, 0, {0.5, 0.5, -0.5, 0.5}},
  };
  for (const auto& c : cases) {
    const auto q = ILPDExport::quaternionXYZW(c.yaw, c.pitch, c.roll);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[std::size_t(i)], c.xyzw[std::size_t(i)], 1e-15) << c.yaw << c.pitch << c.roll;
  }
}

TEST(ILPDExport, MaskPointsStartAtMinus180AndStepBy5625) {
  const auto points = ILPDExport::maskControlPoints();
  ASSERT_EQ(points.size(), 64u);
  EXPECT_EQ(ILPDExport::vec({points[0][0], points[0][1], points[0][2]}).serialized(0),
            "[\n  -0.984807753012208,\n  -1.2060416625018976e-16,\n  -0.1736481776669303\n]");
  EXPECT_NEAR(points[16][0], 0, 1e-15);  // t = -90°
  EXPECT_NEAR(points[16][1], -0.984807753012208, 1e-15);
  EXPECT_NEAR(std::atan2(points[63][1], points[63][0]) * 180 / M_PI, 174.375, 1e-9);
}

TEST(ILPDExport, StabilizedProfileFor4096PixelEyesMatchesTheGoldenFile) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto text = ILPDExport::fileText(4096, ILPDExport::LensProfile::equidistant180, {}, uuid);
  EXPECT_EQ(text, readGolden("equidistant180_4096.ilpd"));
  // The lines a reader looks at first, checked on their own so a golden-file update can't hide them.
  for (const char* line : {"\"fx\" : 3219.94752,", "\"centerX\" : 2048.0,", "\"skew\" : 0.0,", "\"edgeWidth\" : 5,",
                           "\"ambientCalTemp\" : 0.0,", "\"processingParameters\" : {},", "\"isForVisionOS\" : true,",
                           "\"generator\" : \"Apple Immersive Calibration Service\","}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.back(), '\n');
}

TEST(ILPDExport, RightEyeAlignmentReachesOnlyTheRightView) {
  const auto text = ILPDExport::fileText(2000, ILPDExport::LensProfile::rawKB, {1, 0, 0, 1.01}, "u");
  const auto right = text.find("\"viewDescription\" : \"right\"");
  ASSERT_NE(right, std::string::npos);
  const double leftFx = 0.59566 * 2000;
  EXPECT_LT(text.find("\"fx\" : " + shortestText(leftFx) + ","), right);
  const auto rightFx = text.find("\"fx\" : ", right);
  EXPECT_NEAR(std::stod(text.substr(rightFx + 7, 30)), leftFx * 1.01, 1e-9);
  const auto q = ILPDExport::quaternionXYZW(1, 0, 0);
  EXPECT_NEAR(q[1], std::sin(M_PI / 360), 1e-15);
  // The field of view is the lens's own in both views, not scaled.
  EXPECT_GT(text.find("\"horizontal\" : 207.682869121,", right), right);
}

}  // namespace
}  // namespace qm
