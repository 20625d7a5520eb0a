#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/ImageFile.hpp"
#include "testkit/CoordinatePicture.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "ZIRUzadided/FisheyeERPFrameRenderer.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"

namespace qm {
namespace {

using std::numbers::pi;

const std::uint8_t* at(const PixelBuffer& b, int x, int y) { return b.row(y) + static_cast<std::size_t>(x) * 4; }
bool isBlack(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// A 64 x 64 coordinate picture on disk, and a copy that is transparent in its left half.
struct Sources {
  testkit::TemporaryDirectory dir;
  std::filesystem::path coordinates = dir.file("eye.png");
  std::filesystem::path halfTransparent = dir.file("transparent.png");
  Sources() {
    auto picture = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
    ImageFile::writePNG(coordinates, picture);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 32; ++x) picture.row(y)[4 * x + 3] = 0;
    ImageFile::writePNG(halfTransparent, picture);
  }
};

struct Rendered {
  FisheyeERPFrameReport report;
  PixelBuffer picture;
};

Rendered renderAndRead(const FisheyeERPFrameOptions& o) {
  const auto report = FisheyeERPFrameRenderer().render(o);
  return {report, ImageFile::read(o.outputURL)};
}

// The angle in degrees between +z and the direction of ERP pixel (x, y).
double erpAngleFromAxisDeg(int x, int y, int w, int h, double fovDeg) {
  const double f = fovDeg * pi / 180;
  const double lat = f * (0.5 - (y + 0.5) / h), lon = f * ((x + 0.5) / w - 0.5);
  return std::acos(std::cos(lat) * std::cos(lon)) * 180 / pi;
}

int countBlack(const PixelBuffer& b) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) n += isBlack(at(b, x, y));
  return n;
}

// Largest channel difference, and the number of pixels that are black in one picture only.
struct Difference {
  int maxLevel = 0;
  int validityMismatches = 0;
};
Difference compare(const PixelBuffer& a, const PixelBuffer& b) {
  Difference d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const auto *p = at(a, x, y), *q = at(b, x, y);
      if (isBlack(p) != isBlack(q)) {
        ++d.validityMismatches;
        continue;
      }
      for (int c = 0; c < 4; ++c) d.maxLevel = std::max(d.maxLevel, std::abs(p[c] - q[c]));
    }
  return d;
}

TEST(FisheyeERPFrameRenderer, EdgeCases) {
  Sources sources;
  FisheyeERPFrameOptions base;
  base.inputURL = sources.coordinates;
  base.outputURL = sources.dir.file("out/eye_erp.png");  // the folder is created on the way
  base.outputWidth = 41;
  base.outputHeight = 31;
  base.inputFovDeg = 180;
  base.outputFovDeg = 150;
  const Rendered plain = renderAndRead(base);

  struct Case {
    const char* name;
    std::function<void(FisheyeERPFrameOptions&)> change;
    std::function<void(const Rendered&)> check;
  };
  const std::vector<Case> cases = {
      {"sizes below 16 render 16", [](auto& o) { o.outputWidth = 0, o.outputHeight = 5; },
       [](const Rendered& r) {
         EXPECT_EQ(r.report.outputWidth, 16);
         EXPECT_EQ(r.report.outputHeight, 16);
         EXPECT_EQ(r.picture.width(), 16);
         EXPECT_EQ(r.picture.height(), 16);
       }},
      {"negative sizes render 16", [](auto& o) { o.outputWidth = -7, o.outputHeight = INT_MIN; },
       [](const Rendered& r) { EXPECT_EQ(r.picture.width() * 100 + r.picture.height(), 1616); }},
      {"a side beyond the bound is rendered at the bound", [](auto& o) { o.outputWidth = INT_MAX, o.outputHeight = 16; },
       [](const Rendered& r) {
         EXPECT_EQ(r.report.outputWidth, FisheyeERPFrameOptions::maxOutputSide);
         EXPECT_EQ(r.picture.width(), FisheyeERPFrameOptions::maxOutputSide);
       }},
      {"no correction", [](auto& o) { o.correctionWXYZ = std::nullopt; },
       [&](const Rendered& r) { EXPECT_EQ(compare(r.picture, plain.picture).maxLevel, 0); }},
      {"a correction of three numbers is none", [](auto& o) { o.correctionWXYZ = std::vector<double>{0, 1, 0}; },
       [&](const Rendered& r) { EXPECT_EQ(compare(r.picture, plain.picture).maxLevel, 0); }},
      {"a correction of five numbers is none", [](auto& o) { o.correctionWXYZ = std::vector<double>{0, 1, 0, 0, 0}; },
       [&](const Rendered& r) { EXPECT_EQ(compare(r.picture, plain.picture).maxLevel, 0); }},
      {"the identity correction", [](auto& o) { o.correctionWXYZ = std::vector<double>{1, 0, 0, 0}; },
       [&](const Rendered& r) {
         const auto d = compare(r.picture, plain.picture);
         EXPECT_EQ(d.maxLevel + d.validityMismatches, 0);
       }},
      {"a real correction changes the picture",
       [](auto& o) { o.correctionWXYZ = std::vector<double>{std::cos(0.25), 0, std::sin(0.25), 0}; },
       [&](const Rendered& r) { EXPECT_GT(compare(r.picture, plain.picture).maxLevel, 5); }},
      {"the middle of an odd output samples the lens centre",
       [](auto& o) {
         o.outputWidth = 33, o.outputHeight = 17;
         o.centerXOffsetNormalized = -11.5 / 64;  // centre column 20
         o.centerYOffsetNormalized = -1.5 / 64;   // centre row 30
       },
       [](const Rendered& r) {
         const auto* p = at(r.picture, 16, 8);
         EXPECT_EQ(p[2], 20);
         EXPECT_EQ(p[1], 30);
         EXPECT_EQ(p[0], 200);
       }},
      {"a lens centre on the last column has no sample",
       [](auto& o) { o.outputWidth = 33, o.outputHeight = 17, o.centerXOffsetNormalized = 31.5 / 64; },
       [](const Rendered& r) { EXPECT_TRUE(isBlack(at(r.picture, 16, 8))); }},
      {"a lens centre just before the last column blends it",
       [](auto& o) { o.outputWidth = 33, o.outputHeight = 17, o.centerXOffsetNormalized = 31.25 / 64; },
       [](const Rendered& r) { EXPECT_EQ(at(r.picture, 16, 8)[2], 63); }},
      {"an output wider than the lens is black beyond the lens",
       [](auto& o) { o.outputWidth = 61, o.outputHeight = 61, o.inputFovDeg = 120, o.outputFovDeg = 180; },
       [](const Rendered& r) {
         int black = 0;
         for (int y = 0; y < 61; ++y)
           for (int x = 0; x < 61; ++x) {
             const double angle = erpAngleFromAxisDeg(x, y, 61, 61, 180);
             const bool b = isBlack(at(r.picture, x, y));
             black += b;
             if (angle > 60.01) {
               ASSERT_TRUE(b) << x << "," << y;
             }
             if (angle < 55) {
               ASSERT_FALSE(b) << x << "," << y;
             }
           }
         EXPECT_GT(black, 61 * 61 / 3);
         EXPECT_DOUBLE_EQ(r.report.invalidPixelRatio, black / (61.0 * 61.0));
       }},
      {"disk output is black outside the disk",
       [](auto& o) {
         o.projectionKind = OutputProjectionKind::equidistantFisheye;
         o.outputWidth = 40, o.outputHeight = 30, o.inputFovDeg = 200, o.outputFovDeg = 180;
       },
       [](const Rendered& r) {
         int outside = 0;
         for (int y = 0; y < 30; ++y)
           for (int x = 0; x < 40; ++x) {
             const bool out = std::hypot(x + 0.5 - 20, y + 0.5 - 15) > 15;
             outside += out;
             ASSERT_EQ(isBlack(at(r.picture, x, y)), out) << x << "," << y;
           }
         EXPECT_DOUBLE_EQ(r.report.invalidPixelRatio, outside / 1200.0);
       }},
      {"rotation 180 with both mirrors equals neither",
       [](auto& o) { o.sourceRotationDeg = 180, o.mirrorX = true, o.mirrorY = true; },
       [&](const Rendered& r) {
         const auto d = compare(r.picture, plain.picture);
         EXPECT_LE(d.maxLevel, 1);
         EXPECT_EQ(d.validityMismatches, 0);
       }},
      {"mirrorX mirrors about the vertical line through the lens centre", [](auto& o) { o.mirrorX = true; },
       [&](const Rendered& r) {
         for (int y = 0; y < 31; ++y)
           for (int x = 0; x < 41; ++x) {
             const auto *m = at(r.picture, x, y), *p = at(plain.picture, x, y);
             if (isBlack(p)) continue;
             ASSERT_LE(std::abs(m[2] - (63 - p[2])), 1) << x << "," << y;
             ASSERT_EQ(m[1], p[1]) << x << "," << y;
           }
       }},
      {"rotation 90 turns the sampling offset", [](auto& o) { o.sourceRotationDeg = 90; },
       [&](const Rendered& r) {
         // The offset (u, v) becomes (-v, u) about the centre (31.5, 31.5).
         for (int y = 0; y < 31; ++y)
           for (int x = 0; x < 41; ++x) {
             const auto *t = at(r.picture, x, y), *p = at(plain.picture, x, y);
             if (isBlack(p) || isBlack(t)) continue;
             ASSERT_LE(std::abs(t[2] - (63 - p[1])), 1) << x << "," << y;
             ASSERT_LE(std::abs(t[1] - p[2]), 1) << x << "," << y;
           }
       }},
      {"a transparent source comes out opaque, black where it was transparent",
       [&](auto& o) { o.inputURL = sources.halfTransparent; },
       [&](const Rendered& r) {
         for (int y = 0; y < 31; ++y) {
           EXPECT_TRUE(isBlack(at(r.picture, 2, y)));
           EXPECT_EQ(at(r.picture, 38, y)[0], 200);
         }
         EXPECT_EQ(r.report.invalidPixelRatio, plain.report.invalidPixelRatio);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = base;
    o.outputURL = sources.dir.file("case.png");
    c.change(o);
    const Rendered r = renderAndRead(o);
    EXPECT_EQ(r.report.inputPath, o.inputURL.string());
    EXPECT_EQ(r.report.outputPath, o.outputURL.string());
    EXPECT_EQ(r.report.outputWidth, r.picture.width());
    EXPECT_EQ(r.report.outputHeight, r.picture.height());
    if (o.inputURL == sources.coordinates) {  // no colour of that picture is black
      EXPECT_DOUBLE_EQ(r.report.invalidPixelRatio,
                       countBlack(r.picture) / (double(r.picture.width()) * r.picture.height()));
    }
    bool opaque = true;
    for (int y = 0; y < r.picture.height(); ++y)
      for (int x = 0; x < r.picture.width(); ++x) opaque = opaque && at(r.picture, x, y)[3] == 255;
    EXPECT_TRUE(opaque);
    c.check(r);
  }
}

TEST(FisheyeERPFrameRenderer, FailuresNameThePathAndKeepTheEarlierFile) {
  Sources sources;
  const auto earlier = sources.dir.file("earlier.png");
  writeFileAtomically(earlier, "earlier bytes");
  std::ofstream(sources.dir.file("text.png")) << "not a picture";
  std::filesystem::create_directory(sources.dir.file("folder.png"));
  std::ofstream(sources.dir.file("plainfile")) << "x";
  // Three names of the input picture: itself, another spelling and a link to it.
  const auto inputBytes = readWholeFile(sources.coordinates);
  const auto respelled = sources.dir.path() / "." / "eye.png";
  const auto link = sources.dir.file("link.png");
  std::filesystem::create_symlink(sources.coordinates, link);

  using Kind = FisheyeERPFrameRendererError::Kind;
  struct Case {
    std::filesystem::path input, output;
    Kind kind;
    std::string text;
  } cases[] = {
      {sources.dir.file("missing.png"), earlier, Kind::imageLoadFailed,
       "Could not load image at " + sources.dir.file("missing.png").string()},
      {sources.dir.file("text.png"), earlier, Kind::imageLoadFailed,
       "Could not load image at " + sources.dir.file("text.png").string()},
      {sources.coordinates, sources.dir.file("folder.png"), Kind::imageWriteFailed,
       "Could not write image at " + sources.dir.file("folder.png").string()},
      {sources.coordinates, sources.coordinates, Kind::imageWriteFailed,
       "Could not write image at " + sources.coordinates.string()},
      {sources.coordinates, respelled, Kind::imageWriteFailed, "Could not write image at " + respelled.string()},
      {sources.coordinates, link, Kind::imageWriteFailed, "Could not write image at " + link.string()},
  };
  for (const auto& c : cases) {
    FisheyeERPFrameOptions o;
    o.inputURL = c.input;
    o.outputURL = c.output;
    o.outputWidth = o.outputHeight = 32;
    try {
      FisheyeERPFrameRenderer().render(o);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const FisheyeERPFrameRendererError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_FALSE(e.reason().empty());
    }
    EXPECT_EQ(readWholeFile(earlier), "earlier bytes");
    EXPECT_TRUE(std::filesystem::is_directory(sources.dir.file("folder.png")));
    EXPECT_TRUE(readWholeFile(sources.coordinates) == inputBytes) << c.text;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  // A folder that cannot be made is the file system's error.
  FisheyeERPFrameOptions o;
  o.inputURL = sources.coordinates;
  o.outputURL = sources.dir.file("plainfile/sub/out.png");
  EXPECT_THROW(FisheyeERPFrameRenderer().render(o), std::filesystem::filesystem_error);
  // Nothing but the files made above is left in the folder (no temporary files).
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(sources.dir.path())) ++entries;
  EXPECT_EQ(entries, 7);
}

TEST(FisheyeERPFrameRenderer, AgreesWithTheRemapKernel) {
  // The still-frame renderer in double precision, the kernel in float: they may differ by one
  // level where a sample falls on a rounding boundary, and in validity on the rim of the lens.
  testkit::TemporaryDirectory dir;
  const auto sourcePicture = testkit::coordinatePicture(PixelFormat::BGRA8, 200, 160);
  ImageFile::writePNG(dir.file("eye.png"), sourcePicture);
  struct Case {
    const char* name;
    StabilizationQuaternion turn;
    bool polynomial;
  } cases[] = {
      {"identity", StabilizationQuaternion::identity(), false},
      {"a known turn", StabilizationQuaternion::fromRotationVector(0.1, -0.25, 0.3), false},
      {"a turn with the lens polynomial", StabilizationQuaternion::fromRotationVector(-0.2, 0.15, -0.1), true},
  };
  for (const auto& c : cases) {
    for (auto kind : {OutputProjectionKind::equirectangular, OutputProjectionKind::equidistantFisheye}) {
      SCOPED_TRACE(std::string(c.name) + (kind == OutputProjectionKind::equirectangular ? " ERP" : " disk"));
      FisheyeERPPixelRenderOptions k;
      k.outputWidth = 90;
      k.outputHeight = 70;
      k.inputFovDeg = 195;
      k.outputFovDeg = 170;
      k.centerXOffsetNormalized = 0.01;
      k.centerYOffsetNormalized = -0.015;
      k.distortionK1 = c.polynomial ? -0.04 : 0;
      k.distortionK2 = c.polynomial ? 0.008 : 0;
      k.projectionKind = kind;
      PixelBuffer reference(PixelFormat::BGRA8, 90, 70);
      const auto invalid = FisheyeERPRemapKernel::renderEye(FisheyeERPRemapParameters::make(200, 160, 0, 0, k, c.turn),
                                                            sourcePicture, reference);

      FisheyeERPFrameOptions o;
      o.inputURL = dir.file("eye.png");
      o.outputURL = dir.file("out.png");
      o.outputWidth = k.outputWidth;
      o.outputHeight = k.outputHeight;
      o.inputFovDeg = k.inputFovDeg;
      o.outputFovDeg = k.outputFovDeg;
      o.centerXOffsetNormalized = k.centerXOffsetNormalized;
      o.centerYOffsetNormalized = k.centerYOffsetNormalized;
      o.distortionK1 = k.distortionK1;
      o.distortionK2 = k.distortionK2;
      o.projectionKind = kind;
      const auto q = c.turn.normalized();
      o.correctionWXYZ = std::vector<double>{q.w, q.x, q.y, q.z};
      const Rendered r = renderAndRead(o);

      const auto d = compare(r.picture, reference);
      EXPECT_LE(d.maxLevel, 1);
      EXPECT_LE(d.validityMismatches, 3);
      EXPECT_NEAR(r.report.invalidPixelRatio, double(invalid) / (90 * 70), 3.0 / (90 * 70));
      EXPECT_LT(countBlack(r.picture), 90 * 70 / 2);  // most pixels see the picture
    }
  }
}

TEST(FisheyeERPFrameReport, RoundTripsThroughJsonWithEveryKeyRequired) {
  const FisheyeERPFrameReport r{"/in/eye.png", "/out/erp.png", 16, 32, 190, 180, 0.25};
  EXPECT_EQ(dumpCompact(r.toJson()),
            R"({"inputFovDeg":190.0,"inputPath":"/in/eye.png","invalidPixelRatio":0.25,"outputFovDeg":180.0,)"
            R"("outputHeight":32,"outputPath":"/out/erp.png","outputWidth":16})");
  EXPECT_EQ(FisheyeERPFrameReport::fromJson(r.toJson()), r);
  for (const char* key : {"inputPath", "outputPath", "outputWidth", "outputHeight", "inputFovDeg", "outputFovDeg",
                          "invalidPixelRatio"}) {
    Json j = r.toJson();
    j.erase(key);
    EXPECT_THROW(FisheyeERPFrameReport::fromJson(j), JsonDecodeError) << key;
  }
}

}  // namespace
}  // namespace qm
