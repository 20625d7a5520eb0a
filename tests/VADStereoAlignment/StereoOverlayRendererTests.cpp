#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADStereoAlignment/StereoOverlayRenderer.hpp"
#include "testkit/CoordinatePicture.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

PixelBuffer uniform(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  PixelBuffer picture(PixelFormat::BGRA8, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
    }
  return picture;
}

struct Rgba {
  int r, g, b, a;
};
Rgba at(const PixelBuffer& picture, int x, int y) {
  const std::uint8_t* p = picture.row(y) + x * 4;
  return {p[2], p[1], p[0], p[3]};
}

class StereoOverlayRendererTest : public ::testing::Test {
 protected:
  StereoOverlayFrameOptions options(const std::string& left, const std::string& right) const {
    StereoOverlayFrameOptions o;
    o.leftImageURL = dir.file(left);
    o.rightImageURL = dir.file(right);
    o.outputURL = dir.file("out/overlay.png");
    return o;
  }
  PixelBuffer output() const { return ImageFile::read(dir.file("out/overlay.png")); }

  testkit::TemporaryDirectory dir;
};

TEST_F(StereoOverlayRendererTest, OpacityIsClampedRenderedAndReported) {
  ImageFile::writePNG(dir.file("black.png"), uniform(16, 8, 0, 0, 0));
  ImageFile::writePNG(dir.file("white.png"), uniform(16, 8, 255, 255, 255));
  struct Case {
    double opacity, reported;
    int grey;  // the overlay of white over black
  } cases[] = {{1.5, 1, 255}, {-0.2, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 1, 255}, {0.3, 0.3, 77}};
  for (const Case& c : cases) {
    StereoOverlayFrameOptions o = options("black.png", "white.png");
    o.opacity = c.opacity;
    const StereoOverlayFrameReport report = StereoOverlayRenderer().render(o);
    EXPECT_EQ(report.opacity, c.reported) << c.opacity;
    const Rgba p = at(output(), 5, 5);
    EXPECT_EQ(p.r, c.grey) << c.opacity;
    EXPECT_EQ(p.a, 255);
    // Clamped and reported in the other modes too, where it changes nothing.
    o.mode = StereoOverlayMode::difference;
    EXPECT_EQ(StereoOverlayRenderer().render(o).opacity, c.reported);
    EXPECT_EQ(at(output(), 5, 5).r, 255);
  }
}

TEST_F(StereoOverlayRendererTest, IdenticalEyesGiveBlackDifferenceAndGreyAnaglyph) {
  ImageFile::writePNG(dir.file("eye.png"), testkit::coordinatePicture(PixelFormat::BGRA8, 40, 30));
  StereoOverlayFrameOptions o = options("eye.png", "eye.png");
  o.mode = StereoOverlayMode::difference;
  StereoOverlayRenderer().render(o);
  PixelBuffer out = output();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const Rgba p = at(out, x, y);
      ASSERT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
      ASSERT_EQ(p.a, 255);
    }
  o.mode = StereoOverlayMode::anaglyph;
  StereoOverlayRenderer().render(o);
  out = output();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const Rgba p = at(out, x, y);
      ASSERT_EQ(p.r, p.g) << x << "," << y;
      ASSERT_EQ(p.g, p.b) << x << "," << y;
      ASSERT_NEAR(p.r, std::lround(0.299 * x + 0.587 * y + 0.114 * 200), 1);
    }
}

TEST_F(StereoOverlayRendererTest, ModesFollowTheirFormulas) {
  ImageFile::writePNG(dir.file("left.png"), uniform(8, 8, 200, 100, 50));
  ImageFile::writePNG(dir.file("right.png"), uniform(8, 8, 50, 150, 250));
  struct Case {
    StereoOverlayMode mode;
    Rgba expected;
  } cases[] = {
      {StereoOverlayMode::overlay, {125, 125, 150, 255}},  // opacity 0.5
      {StereoOverlayMode::difference, {150, 50, 200, 255}},
      // (luma(left), luma(right), luma(right))
      {StereoOverlayMode::anaglyph, {124, 132, 132, 255}},
  };
  for (const Case& c : cases) {
    StereoOverlayFrameOptions o = options("left.png", "right.png");
    o.mode = c.mode;
    o.opacity = 0.5;
    StereoOverlayRenderer().render(o);
    const Rgba p = at(output(), 3, 3);
    EXPECT_NEAR(p.r, c.expected.r, 1) << rawValue(c.mode);
    EXPECT_NEAR(p.g, c.expected.g, 1) << rawValue(c.mode);
    EXPECT_NEAR(p.b, c.expected.b, 1) << rawValue(c.mode);
    EXPECT_EQ(p.a, 255);
  }
}

// One colour blended over another with alpha, kept at 8 bits.
int blend(int base, int colour, double alpha) { return static_cast<int>(std::lround(base * (1 - alpha) + colour * alpha)); }

TEST_F(StereoOverlayRendererTest, GridCrossingsAreBlendedOnceAndGuidesStackInOrder) {
  ImageFile::writePNG(dir.file("grey.png"), uniform(64, 64, 128, 128, 128));
  StereoOverlayFrameOptions o = options("grey.png", "grey.png");
  o.opacity = 0;
  o.drawGrid = true;
  StereoOverlayRenderer().render(o);
  PixelBuffer out = output();
  // The line at x = 8 covers columns 7 and 8; the one at y = 8 from the bottom covers rows 55
  // and 56 from the top.
  const Rgba line{blend(128, 0, 0.35), blend(128, 255, 0.35), blend(128, 0, 0.35), 255};
  for (auto [x, y] : {std::pair{7, 3}, {8, 3}, {20, 55}, {7, 55}, {8, 56}, {31, 31}}) {
    const Rgba p = at(out, x, y);
    EXPECT_EQ(p.r, line.r) << x << "," << y;
    EXPECT_EQ(p.g, line.g) << x << "," << y;
    EXPECT_EQ(p.b, line.b) << x << "," << y;
  }
  EXPECT_EQ(at(out, 3, 3).g, 128);  // between lines

  // All guides: grid, then horizon, then cross on top; pixel (31, 31) lies under all three.
  o.drawHorizonLine = true;
  o.drawCenterCross = true;
  StereoOverlayRenderer().render(o);
  out = output();
  const int r = blend(blend(line.r, 255, 0.8), 255, 0.85);
  const int g = blend(blend(line.g, 255, 0.8), 0, 0.85);
  const int b = blend(blend(line.b, 0, 0.8), 0, 0.85);
  const Rgba centre = at(out, 31, 31);
  EXPECT_NEAR(centre.r, r, 1);
  EXPECT_NEAR(centre.g, g, 1);
  EXPECT_NEAR(centre.b, b, 1);
  // The horizon alone, away from the cross: rows 30 to 33 across the picture.
  const Rgba horizon = at(out, 2, 30);
  EXPECT_NEAR(horizon.r, blend(128, 255, 0.8), 1);
  EXPECT_NEAR(horizon.b, blend(128, 0, 0.8), 1);
  // The cross's arms reach 0.08·64 = 5.12 pixels from the centre: 0.12 of column 37 is covered.
  const Rgba arm = at(out, 37, 31);
  EXPECT_NEAR(arm.g, blend(blend(line.g, 255, 0.8), 0, 0.85 * 0.12), 1);
}

TEST_F(StereoOverlayRendererTest, AlignmentSelectionAndReport) {
  ImageFile::writePNG(dir.file("left.png"), testkit::coordinatePicture(PixelFormat::BGRA8, 40, 30));
  // A larger right picture is cropped to the left picture's rectangle.
  ImageFile::writePNG(dir.file("right.png"), testkit::coordinatePicture(PixelFormat::BGRA8, 50, 45));
  StereoAlignmentCalibration calibration;
  calibration.alignmentSpace = AlignmentSpace::fisheye;
  calibration.rightEyeManualAlignment.translateXNormalized = 0.1;  // 4 pixels right

  struct Case {
    std::optional<AlignmentSpace> asked;
    bool withCalibration;
    bool applied;
    std::set<std::string> spaceKeys;
  } cases[] = {
      {std::nullopt, false, false, {}},
      {AlignmentSpace::erp, false, false, {"requestedAlignmentSpace"}},
      {AlignmentSpace::erp, true, false, {"requestedAlignmentSpace"}},  // measured on fisheye pictures
      {AlignmentSpace::fisheye, true, true, {"requestedAlignmentSpace", "appliedAlignmentSpace"}},
      {std::nullopt, true, true, {"appliedAlignmentSpace"}},
  };
  for (const Case& c : cases) {
    StereoOverlayFrameOptions o = options("left.png", "right.png");
    o.mode = StereoOverlayMode::overlay;
    o.opacity = 1;
    o.alignmentSpace = c.asked;
    if (c.withCalibration) o.calibration = calibration;
    const StereoOverlayFrameReport report = StereoOverlayRenderer().render(o);
    EXPECT_EQ(report.calibrationApplied, c.applied);
    EXPECT_EQ(report.width, 40);
    EXPECT_EQ(report.height, 30);
    const Json json = report.toJson();
    std::set<std::string> spaceKeys;
    for (const char* key : {"requestedAlignmentSpace", "appliedAlignmentSpace"})
      if (json.contains(key)) spaceKeys.insert(key);
    EXPECT_EQ(spaceKeys, c.spaceKeys);
    EXPECT_EQ(json.size(), 8 + c.spaceKeys.size());
    if (c.applied) {
      EXPECT_EQ(json.at("appliedAlignmentSpace"), "fisheye");
    }
    EXPECT_EQ(StereoOverlayFrameReport::fromJson(json).toJson(), json);
    // The right picture (opacity 1) shows its column x - 4 when moved, its own column else;
    // its rows are those of the left picture's rectangle, counted from the top of the right.
    const PixelBuffer out = output();
    ASSERT_EQ(out.width(), 40);
    const Rgba p = at(out, 20, 10);
    EXPECT_EQ(p.r, c.applied ? 16 : 20);
    EXPECT_EQ(p.g, 10 + 15);
  }
}

TEST_F(StereoOverlayRendererTest, FailuresLoseNothing) {
  ImageFile::writePNG(dir.file("eye.png"), uniform(8, 8, 10, 20, 30));
  std::filesystem::create_directories(dir.file("out"));
  writeFileAtomically(dir.file("out/overlay.png"), "earlier");
  using Kind = StereoOverlayRendererError::Kind;
  struct Case {
    const char* left;
    const char* right;
    const char* output;
    Kind kind;
    std::string description;
  } cases[] = {
      {"missing.png", "eye.png", "out/overlay.png", Kind::imageLoadFailed,
       "Could not load image at " + dir.file("missing.png").string()},
      {"eye.png", "missing.png", "out/overlay.png", Kind::imageLoadFailed,
       "Could not load image at " + dir.file("missing.png").string()},
      {"eye.png", "eye.png", "eye.png", Kind::imageWriteFailed,
       "Could not write PNG image to " + dir.file("eye.png").string()},
  };
  for (const Case& c : cases) {
    StereoOverlayFrameOptions o = options(c.left, c.right);
    o.outputURL = dir.file(c.output);
    try {
      StereoOverlayRenderer().render(o);
      ADD_FAILURE() << "no error";
    } catch (const StereoOverlayRendererError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.description);
    }
  }
  EXPECT_EQ(readWholeFile(dir.file("out/overlay.png")), "earlier");
  EXPECT_EQ(at(ImageFile::read(dir.file("eye.png")), 1, 1).g, 20);  // the input was not replaced
  EXPECT_EQ(std::string(StereoOverlayRendererError::renderFailed().what()), "Could not render overlay image");
  EXPECT_EQ(std::string(StereoOverlayRendererError::imageDestinationCreationFailed().what()),
            "Could not create PNG image destination");
}

TEST(StereoOverlayMode, RawValues) {
  for (auto mode : {StereoOverlayMode::overlay, StereoOverlayMode::difference, StereoOverlayMode::anaglyph})
    EXPECT_EQ(parseRawValue(rawValue(mode), static_cast<StereoOverlayMode*>(nullptr)), mode);
  EXPECT_FALSE(parseRawValue("Overlay", static_cast<StereoOverlayMode*>(nullptr)));
}

}  // namespace
}  // namespace qm
