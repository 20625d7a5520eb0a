#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <vector>

#include "VADCore/ImageFile.hpp"
#include "VADCore/RGBAImageFile.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VADStereoAlignment/AutoStereoAligner.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentSearch.hpp"
#include "VADStereoAlignment/StereoOverlayRenderer.hpp"
#include "testkit/SmoothTexture.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 180;

// The right eye of a scene whose left eye is the plain texture: the right picture must be
// moved by `alignment` (in the y-up sense of AlignmentImageTransform) to match the left one,
// so each right pixel shows the texture where the alignment sends it.
PixelBuffer rightEyeNeeding(const testkit::SmoothTexture& texture, const ManualEyeAlignment& alignment) {
  const ImageRect extent{0, 0, kWidth, kHeight};
  const AffineTransform move = AlignmentImageTransform::alignmentTransform(extent, alignment);
  return texture.picture(kWidth, kHeight, [&](double x, double y, double& u, double& v) {
    const AffineTransform::Point p = move.apply(x, kHeight - y);  // y-down pixel -> y-up working space
    u = p.x;
    v = kHeight - p.y;
  });
}

AutoStereoAlignmentOptions optionsFor(const testkit::TemporaryDirectory& dir) {
  AutoStereoAlignmentOptions o;
  o.leftImageURL = dir.file("left.png");
  o.rightImageURL = dir.file("right.png");
  o.name = "auto";
  o.leftStreamIndex = 0;
  o.rightStreamIndex = 1;
  o.maxDimension = 1000;  // at least the pictures' size: working pixels are the pictures' own
  o.maxFeaturePoints = 600;
  o.translationRangeNormalized = 0.05;
  o.rollRangeDeg = 2;
  o.scaleRange = 0.02;
  o.focus = AutoStereoAlignmentFocus::balanced;
  o.alignmentSpace = AlignmentSpace::fisheye;
  return o;
}

TEST(AutoStereoAligner, RecoversShiftRollAndScaleAndTheResultCancelsTheDifference) {
  testkit::TemporaryDirectory dir;
  const testkit::SmoothTexture texture(7);
  // In the search's y-down working pixels the right eye needs (+6, -4): 6 right, 4 up.
  ManualEyeAlignment truth;
  truth.translateXNormalized = 6.0 / kWidth;
  truth.translateYNormalized = 4.0 / kHeight;
  truth.rollDeg = 1;
  truth.scale = 1.01;
  ImageFile::writePNG(dir.file("left.png"), texture.picture(kWidth, kHeight));
  ImageFile::writePNG(dir.file("right.png"), rightEyeNeeding(texture, truth));

  const AutoStereoAlignmentReport report = AutoStereoAligner().align(optionsFor(dir));
  EXPECT_EQ(report.workingWidth, kWidth);
  EXPECT_EQ(report.workingHeight, kHeight);
  const ManualEyeAlignment& found = report.calibration.rightEyeManualAlignment;
  EXPECT_NEAR(found.translateXNormalized * kWidth, 6, 1);
  EXPECT_NEAR(found.translateYNormalized * kHeight, 4, 1);
  EXPECT_NEAR(found.rollDeg, 1, 0.1);
  EXPECT_NEAR(found.scale, 1.01, 0.0025);
  EXPECT_EQ(found.fovScale, 1);
  EXPECT_GT(report.score, 0.95);
  ASSERT_TRUE(report.calibration.fisheyeSpaceAlignment);
  EXPECT_FALSE(report.calibration.erpSpaceAlignment);
  EXPECT_EQ(report.calibration.alignmentSpace, AlignmentSpace::fisheye);

  // The found alignment applied to the right eye makes the two eyes' difference near black.
  StereoOverlayFrameOptions overlay;
  overlay.leftImageURL = dir.file("left.png");
  overlay.rightImageURL = dir.file("right.png");
  overlay.outputURL = dir.file("difference.png");
  overlay.mode = StereoOverlayMode::difference;
  overlay.alignmentSpace = AlignmentSpace::fisheye;
  overlay.calibration = report.calibration;
  ASSERT_TRUE(StereoOverlayRenderer().render(overlay).calibrationApplied);
  const PixelBuffer difference = ImageFile::read(dir.file("difference.png"));
  double sum = 0;
  int worst = 0, count = 0;
  for (int y = 16; y < kHeight - 16; ++y)
    for (int x = 16; x < kWidth - 16; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = difference.row(y)[x * 4 + c];
        sum += v;
        worst = std::max(worst, v);
        ++count;
      }
  EXPECT_LT(sum / count, 2.0);
  EXPECT_LE(worst, 16);

  // Without the alignment the eyes differ plainly.
  overlay.calibration.reset();
  StereoOverlayRenderer().render(overlay);
  const PixelBuffer raw = ImageFile::read(dir.file("difference.png"));
  double rawSum = 0;
  for (int y = 16; y < kHeight - 16; ++y)
    for (int x = 16; x < kWidth - 16; ++x)
      for (int c = 0; c < 3; ++c) rawSum += raw.row(y)[x * 4 + c];
  EXPECT_GT(rawSum / count, 10 * (sum / count + 1));
}

TEST(AutoStereoAligner, ReportCarriesTheOptionsAndTheNote) {
  testkit::TemporaryDirectory dir;
  const testkit::SmoothTexture texture(3);
  ImageFile::writePNG(dir.file("left.png"), texture.picture(kWidth, kHeight));
  ImageFile::writePNG(dir.file("right.png"), texture.picture(kWidth, kHeight));
  AutoStereoAlignmentOptions o = optionsFor(dir);
  o.maxDimension = 120;  // halves both sides
  o.alignmentSpace = AlignmentSpace::erp;
  o.focus = AutoStereoAlignmentFocus::far;
  o.name = "probe";
  o.rightStreamIndex = 4;
  const AutoStereoAlignmentReport report = AutoStereoAligner().align(o);
  EXPECT_EQ(report.imageWidth, kWidth);
  EXPECT_EQ(report.imageHeight, kHeight);
  EXPECT_EQ(report.workingWidth, 120);
  EXPECT_EQ(report.workingHeight, 90);
  EXPECT_NEAR(report.score, 1, 1e-9);
  const ManualEyeAlignment& a = report.calibration.rightEyeManualAlignment;
  EXPECT_EQ(a.translateXNormalized, 0);
  EXPECT_EQ(a.translateYNormalized, 0);
  EXPECT_NEAR(a.rollDeg, 0, 1e-9);
  EXPECT_NEAR(a.scale, 1, 1e-9);
  EXPECT_EQ(report.calibration.name, "probe");
  EXPECT_EQ(report.calibration.rightStreamIndex, 4);
  ASSERT_TRUE(report.calibration.erpSpaceAlignment);
  EXPECT_FALSE(report.calibration.fisheyeSpaceAlignment);
  EXPECT_EQ(report.note, AutoStereoAligner::note);
  // Coarse: shifts up to 6 and 5 px (4.5 rounded away from zero) at step 2 (7 x 6), 9 rolls,
  // 5 scales; fine: 5 x 5 shifts, 11 rolls, 9 scales.
  EXPECT_EQ(report.evaluatedCandidates, 7 * 6 * 9 * 5 + 5 * 5 * 11 * 9);

  const Json json = report.toJson();
  EXPECT_EQ(json.size(), 17u);
  EXPECT_EQ(json.at("focus"), "far");
  EXPECT_EQ(json.at("alignmentSpace"), "erp");
  const AutoStereoAlignmentReport back = AutoStereoAlignmentReport::fromJson(parseJson(dumpPretty(json)));
  EXPECT_EQ(back.toJson(), json);
  Json missing = json;
  missing.erase("note");
  EXPECT_THROW(AutoStereoAlignmentReport::fromJson(missing), JsonDecodeError);
}

TEST(AutoStereoAligner, RefusalsAndTheirOrder) {
  testkit::TemporaryDirectory dir;
  const testkit::SmoothTexture texture(5);
  ImageFile::writePNG(dir.file("left.png"), texture.picture(kWidth, kHeight));
  ImageFile::writePNG(dir.file("right.png"), texture.picture(kWidth, kHeight));
  ImageFile::writePNG(dir.file("taller.png"), texture.picture(kWidth, kHeight + 2));
  using Kind = AutoStereoAlignerError::Kind;
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(AutoStereoAlignmentOptions&)> change;
    Kind kind;
    std::string description;
  } cases[] = {
      {"infinite roll range", [&](auto& o) { o.rollRangeDeg = inf; }, Kind::searchRangeUnusable,
       "Automatic alignment search range is not usable: rollRangeDeg"},
      {"huge roll range", [&](auto& o) { o.rollRangeDeg = 1e12; }, Kind::searchRangeUnusable,
       "Automatic alignment search range is not usable: rollRangeDeg"},
      {"NaN scale range", [&](auto& o) { o.scaleRange = nan; }, Kind::searchRangeUnusable,
       "Automatic alignment search range is not usable: scaleRange"},
      {"infinite scale range", [&](auto& o) { o.scaleRange = -inf; }, Kind::searchRangeUnusable,
       "Automatic alignment search range is not usable: scaleRange"},
      {"huge translation range", [&](auto& o) { o.translationRangeNormalized = 1e9; }, Kind::searchRangeUnusable,
       "Automatic alignment search range is not usable: translationRangeNormalized"},
      {"ranges are checked before reading",
       [&](auto& o) {
         o.rollRangeDeg = inf;
         o.leftImageURL = dir.file("missing.png");
       },
       Kind::searchRangeUnusable, "Automatic alignment search range is not usable: rollRangeDeg"},
      {"missing left picture", [&](auto& o) { o.leftImageURL = dir.file("missing.png"); }, Kind::imageLoadFailed,
       "Could not load image at " + dir.file("missing.png").string()},
      {"different working sizes", [&](auto& o) { o.rightImageURL = dir.file("taller.png"); }, Kind::imageSizeMismatch,
       "Left and right images must have the same size"},
      {"working size 1 x 1", [&](auto& o) { o.maxDimension = 0; }, Kind::notEnoughFeaturePoints,
       "Not enough feature points for automatic alignment: 0"},
      {"negative point count", [&](auto& o) { o.maxFeaturePoints = -5; }, Kind::notEnoughFeaturePoints,
       "Not enough feature points for automatic alignment: 0"},
      {"too few points kept", [&](auto& o) { o.maxFeaturePoints = 63; }, Kind::notEnoughFeaturePoints,
       "Not enough feature points for automatic alignment: 63"},
  };
  for (const Case& c : cases) {
    AutoStereoAlignmentOptions o = optionsFor(dir);
    c.change(o);
    try {
      AutoStereoAligner().align(o);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const AutoStereoAlignerError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      EXPECT_EQ(std::string(e.what()), c.description) << c.what;
    }
  }
}

TEST(AutoStereoAlignmentSearch, StrideValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b, step;
    std::optional<std::vector<double>> expected;
  } cases[] = {
      {-1, 1, 0.5, std::vector<double>{-1, -0.5, 0, 0.5, 1}},
      {-4, 4, 3, std::vector<double>{-4, -1, 2, 5}},  // 5 <= 4 + 1.5
      {-4, 4, 2.5, std::vector<double>{-4, -1.5, 1, 3.5}},  // 6 > 4 + 1.25
      {2, 2, 0, std::vector<double>{2}},           // no positive step: the start alone
      {2, 9, -1, std::vector<double>{2}},
      {1, 0, 0.5, std::vector<double>{}},          // start beyond the end
      {std::nan(""), 1, 0.5, std::vector<double>{}},
      {-inf, inf, 0.5, std::nullopt},              // never ends
      {-1e9, 1e9, 0.5, std::nullopt},              // too long
      {1e20, 1e20 + 1e6, 1, std::nullopt},         // a step too small to move the value
  };
  for (const Case& c : cases) {
    const auto got = strideValues(c.a, c.b, c.step);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.a << " " << c.b << " " << c.step;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.a << " " << c.b << " " << c.step;
    }
  }
  // The fine scale grid: nine repeated sums from 0.99.
  const auto fine = strideValues(1 - 0.01, 1 + 0.01, 0.0025);
  ASSERT_TRUE(fine);
  ASSERT_EQ(fine->size(), 9u);
  double v = 0.99;
  for (double s : *fine) {
    EXPECT_EQ(s, v);
    v += 0.0025;
  }
}

TEST(AutoStereoAlignmentSearch, FeaturePointsComeFromTheFocusRegionAboveTheThresholds) {
  // 100 x 100 (sampling stride 2): a textured picture whose left part is too dark (grey
  // 0.04 is not above the threshold) and whose bottom rows are flat (no gradient).
  GrayImage image;
  image.width = image.height = 100;
  image.pixels.resize(10000);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      double v = 0.5 + 0.2 * std::sin(x * 0.9) * std::cos(y * 0.7);
      if (y >= 60) v = 0.5;
      if (x < 30) v = 0.04;
      image.pixels[static_cast<std::size_t>(y * 100 + x)] = v;
    }
  struct Case {
    AutoStereoAlignmentFocus focus;
    int xFrom, xTo, yFrom, yTo;  // the region's scan bounds
    double radius;
  } cases[] = {{AutoStereoAlignmentFocus::balanced, 10, 90, 20, 80, 47},
               {AutoStereoAlignmentFocus::far, 8, 82, 26, 61, 46}};
  for (const Case& c : cases) {
    const std::vector<FeaturePoint> points = selectFeaturePoints(image, 100000, c.focus);
    ASSERT_GT(points.size(), 100u);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const FeaturePoint& p = points[i];
      EXPECT_GE(p.x, std::max(c.xFrom, 30));
      EXPECT_LT(p.x, c.xTo);
      EXPECT_GE(p.y, c.yFrom);
      EXPECT_LT(p.y, c.yTo);
      // In the flat rows only row 60 (which differs from row 59) and column 30 (beside the
      // dark columns) have a gradient.
      EXPECT_TRUE(p.y <= 60 || p.x == 30) << p.x << "," << p.y;
      EXPECT_EQ(static_cast<int>(p.x - c.xFrom) % 2, 0);
      EXPECT_EQ(static_cast<int>(p.y - c.yFrom) % 2, 0);
      EXPECT_LE(std::hypot(p.x - 49.5, p.y - 49.5), c.radius);
      EXPECT_GT(p.value, 0.04);
      EXPECT_GT(p.weight, 0.01);
      if (i > 0) {
        EXPECT_GE(points[i - 1].weight, p.weight);
      }
    }
    EXPECT_EQ(selectFeaturePoints(image, 70, c.focus).size(), 70u);
    EXPECT_EQ(selectFeaturePoints(image, -3, c.focus).size(), 0u);
  }
}

TEST(AutoStereoAlignmentSearch, OverlapThresholds) {
  // Right picture: a varied row; points sample it at their own place (identity candidate) or
  // fall far outside it.
  GrayImage right;
  right.width = 400;
  right.height = 3;
  right.pixels.resize(1200);
  for (std::size_t i = 0; i < right.pixels.size(); ++i) right.pixels[i] = 0.1 + 0.8 * ((i * 37) % 101) / 100.0;
  auto points = [](std::size_t total, std::size_t inside) {
    std::vector<FeaturePoint> p;
    for (std::size_t i = 0; i < total; ++i)
      p.push_back({i < inside ? 1.0 + static_cast<double>(i) : 5000.0, 1.0, 0.2 + 0.6 * double(i % 7) / 6, 1});
    return p;
  };
  struct Case {
    std::size_t total, inside;
    bool valid;
  } cases[] = {
      {191, 64, true}, {191, 63, false}, {192, 64, true}, {192, 63, false},
      {300, 100, true}, {300, 99, false}, {64, 64, true}, {0, 0, false},
  };
  for (const Case& c : cases) {
    const CandidateScore s = scoreCandidate(right, points(c.total, c.inside), 0, 0, 0, 1);
    EXPECT_EQ(s.matched, static_cast<int>(c.inside)) << c.total;
    EXPECT_EQ(s.score > -std::numeric_limits<double>::max(), c.valid) << c.total << " points, " << c.inside;
    EXPECT_TRUE(std::isfinite(s.score));
  }
  EXPECT_EQ(requiredMatchedPoints(191), 64u);
  EXPECT_EQ(requiredMatchedPoints(192), 64u);
  EXPECT_EQ(requiredMatchedPoints(300), 100u);

  // A uniformly grey right picture keeps the score finite.
  GrayImage grey = right;
  std::fill(grey.pixels.begin(), grey.pixels.end(), 0.5);
  const CandidateScore flat = scoreCandidate(grey, points(100, 100), 0, 0, 0, 1);
  EXPECT_TRUE(std::isfinite(flat.score));
  EXPECT_NEAR(flat.score, 0, 1e-6);
}

}  // namespace
}  // namespace qm
