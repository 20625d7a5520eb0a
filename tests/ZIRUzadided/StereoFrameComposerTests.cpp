#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/ImageFile.hpp"
#include "ZIRUzadided/StereoFrameComposer.hpp"
#include "testkit/CoordinatePicture.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

// A coordinate picture whose blue channel tells the eyes apart.
PixelBuffer eye(int width, int height, std::uint8_t blue) {
  PixelBuffer picture = testkit::coordinatePicture(PixelFormat::BGRA8, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.row(y)[x * 4] = blue;
  return picture;
}

struct Seen {
  int x, y, blue;
};
Seen seen(const PixelBuffer& picture, int x, int y) {
  const std::uint8_t* p = picture.row(y) + x * 4;
  return {p[2], p[1], p[0]};
}

class StereoFrameComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageFile::writePNG(dir.file("left.png"), eye(100, 80, 200));
    ImageFile::writePNG(dir.file("right.png"), eye(100, 80, 50));
  }
  StereoFrameCompositionOptions options(StereoFrameLayout layout) const {
    StereoFrameCompositionOptions o;
    o.leftImageURL = dir.file("left.png");
    o.rightImageURL = dir.file("right.png");
    o.outputURL = dir.file("new/folder/stereo.png");
    o.layout = layout;
    return o;
  }

  testkit::TemporaryDirectory dir;
};

TEST_F(StereoFrameComposerTest, LayoutsPlaceTheLeftEyeFirst) {
  struct Case {
    StereoFrameLayout layout;
    int width, height;
    int rightX, rightY;  // where the right eye's top-left pixel lands
  } cases[] = {{StereoFrameLayout::sbs, 200, 80, 100, 0}, {StereoFrameLayout::topBottom, 100, 160, 0, 80}};
  for (const Case& c : cases) {
    const StereoFrameCompositionReport report = StereoFrameComposer().compose(options(c.layout));
    const PixelBuffer out = ImageFile::read(dir.file("new/folder/stereo.png"));
    ASSERT_EQ(out.width(), c.width);
    ASSERT_EQ(out.height(), c.height);
    EXPECT_EQ(report.outputWidth, c.width);
    EXPECT_EQ(report.outputHeight, c.height);
    EXPECT_EQ(report.leftWidth, 100);
    EXPECT_EQ(report.rightHeight, 80);
    for (int y = 0; y < 80; y += 7)
      for (int x = 0; x < 100; x += 9) {
        const Seen l = seen(out, x, y);
        EXPECT_EQ(l.x, x);
        EXPECT_EQ(l.y, y);
        EXPECT_EQ(l.blue, 200);
        const Seen r = seen(out, c.rightX + x, c.rightY + y);
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, y);
        EXPECT_EQ(r.blue, 50);
      }
  }
}

TEST_F(StereoFrameComposerTest, SizeMismatchIsRefused) {
  ImageFile::writePNG(dir.file("tall.png"), eye(100, 81, 50));
  StereoFrameCompositionOptions o = options(StereoFrameLayout::sbs);
  o.rightImageURL = dir.file("tall.png");
  try {
    StereoFrameComposer().compose(o);
    FAIL() << "no error";
  } catch (const StereoFrameComposerError& e) {
    EXPECT_EQ(e.kind(), StereoFrameComposerError::Kind::imageSizeMismatch);
    EXPECT_EQ(std::string(e.what()), "Left/right image sizes differ: left 100x80, right 100x81");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
}

TEST_F(StereoFrameComposerTest, ReportKeysFollowTheAlignment) {
  StereoAlignmentCalibration calibration;
  calibration.alignmentSpace = AlignmentSpace::fisheye;
  calibration.rightEyeManualAlignment.translateXNormalized = 0.05;  // 5 pixels right
  const std::set<std::string> always{"leftImagePath", "rightImagePath", "outputPath", "layout",
                                     "leftWidth",     "leftHeight",     "rightWidth", "rightHeight",
                                     "outputWidth",   "outputHeight",   "calibrationApplied"};
  struct Case {
    std::optional<AlignmentSpace> asked;
    bool withCalibration;
    bool applied;
    std::set<std::string> extra;
  } cases[] = {
      {std::nullopt, false, false, {}},
      {AlignmentSpace::fisheye, false, false, {"requestedAlignmentSpace"}},
      {AlignmentSpace::erp, true, false, {"requestedAlignmentSpace"}},
      {std::nullopt, true, true, {"appliedAlignmentSpace", "appliedAlignment"}},
      {AlignmentSpace::fisheye, true, true, {"requestedAlignmentSpace", "appliedAlignmentSpace", "appliedAlignment"}},
  };
  for (const Case& c : cases) {
    StereoFrameCompositionOptions o = options(StereoFrameLayout::sbs);
    o.alignmentSpace = c.asked;
    if (c.withCalibration) o.calibration = calibration;
    const StereoFrameCompositionReport report = StereoFrameComposer().compose(o);
    EXPECT_EQ(report.calibrationApplied, c.applied);
    const Json json = report.toJson();
    std::set<std::string> keys;
    for (const auto& item : json.items()) keys.insert(item.key());
    std::set<std::string> expected = always;
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json.at("layout"), "sbs");
    EXPECT_EQ(json.at("outputPath"), dir.file("new/folder/stereo.png").string());
    if (c.applied) {
      EXPECT_EQ(json.at("appliedAlignmentSpace"), "fisheye");
      EXPECT_EQ(json.at("appliedAlignment").at("translateXNormalized"), 0.05);
    }
    EXPECT_EQ(StereoFrameCompositionReport::fromJson(json).toJson(), json);
    // The right half shows the right eye moved 5 pixels right when aligned.
    const PixelBuffer out = ImageFile::read(dir.file("new/folder/stereo.png"));
    EXPECT_EQ(seen(out, 100 + 40, 30).x, c.applied ? 35 : 40);
    EXPECT_EQ(seen(out, 100 + 2, 30).blue, c.applied ? 0 : 50);  // uncovered: black
  }
}

TEST_F(StereoFrameComposerTest, OutputIsReplacedWholeAndNeverAnInput) {
  std::filesystem::create_directories(dir.file("new/folder"));
  writeFileAtomically(dir.file("new/folder/stereo.png"), "earlier");
  StereoFrameComposer().compose(options(StereoFrameLayout::sbs));
  EXPECT_EQ(ImageFile::read(dir.file("new/folder/stereo.png")).width(), 200);

  StereoFrameCompositionOptions o = options(StereoFrameLayout::sbs);
  o.outputURL = dir.file("./right.png");
  try {
    StereoFrameComposer().compose(o);
    FAIL() << "no error";
  } catch (const StereoFrameComposerError& e) {
    EXPECT_EQ(e.kind(), StereoFrameComposerError::Kind::imageWriteFailed);
    EXPECT_EQ(std::string(e.what()), "Could not write PNG image to " + o.outputURL.string());
  }
  EXPECT_EQ(ImageFile::read(dir.file("right.png")).width(), 100);

  o = options(StereoFrameLayout::sbs);
  o.leftImageURL = dir.file("missing.png");
  EXPECT_THROW(
      {
        try {
          StereoFrameComposer().compose(o);
        } catch (const StereoFrameComposerError& e) {
          EXPECT_EQ(std::string(e.what()), "Could not load image at " + dir.file("missing.png").string());
          throw;
        }
      },
      StereoFrameComposerError);
}

TEST(StereoFrameLayout, RawValues) {
  EXPECT_EQ(parseRawValue("top-bottom", static_cast<StereoFrameLayout*>(nullptr)), StereoFrameLayout::topBottom);
  EXPECT_EQ(parseRawValue("sbs", static_cast<StereoFrameLayout*>(nullptr)), StereoFrameLayout::sbs);
  EXPECT_FALSE(parseRawValue("topBottom", static_cast<StereoFrameLayout*>(nullptr)));
  EXPECT_THROW(decodeValue<StereoFrameLayout>(Json("topBottom")), JsonDecodeError);
  EXPECT_EQ(encodeValue(StereoFrameLayout::topBottom), "top-bottom");
}

}  // namespace
}  // namespace qm
