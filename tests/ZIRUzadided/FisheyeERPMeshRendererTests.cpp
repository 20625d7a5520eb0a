#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZIRUzadided/FisheyeERPMeshRenderer.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"
#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {
namespace mesh_renderer_tests {
namespace {

using Kind = FisheyeERPPixelRendererError::Kind;

// Smooth colour waves, so that a small error in a position makes a small error in colour.
PixelBuffer smoothEye(int width, int height) {
  PixelBuffer eye(PixelFormat::BGRA8, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      std::uint8_t* p = eye.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(2 * std::numbers::pi * 7 * u)));
      p[1] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::cos(2 * std::numbers::pi * 5 * v)));
      p[2] = static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(2 * std::numbers::pi * 4 * (u + v))));
      p[3] = 255;
    }
  return eye;
}

bool isBlack(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

struct Comparison {
  int blackDiffers = 0;  // pixels black in one picture only
  double mean = 0;       // mean channel difference where both have a picture
  int largest = 0;
  double exactInvalidRatio = 0;
};

Comparison compareWithExact(const PixelBuffer& source, const FisheyeERPPixelRenderOptions& options,
                            const StabilizationQuaternion& turn, const PixelBuffer& rendered) {
  const int w = options.effectiveOutputWidth(), h = options.effectiveOutputHeight();
  PixelBuffer exact(PixelFormat::BGRA8, w, h);
  const auto block = FisheyeERPRemapParameters::make(source.width(), source.height(), 0, 0, options, turn);
  Comparison c;
  c.exactInvalidRatio = static_cast<double>(FisheyeERPRemapKernel::renderEye(block, source, exact)) / (w * h);
  double sum = 0;
  long both = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* a = exact.row(y) + 4 * x;
      const std::uint8_t* b = rendered.row(y) + 4 * x;
      EXPECT_EQ(b[3], 255);
      if (isBlack(a) != isBlack(b)) {
        ++c.blackDiffers;
        continue;
      }
      for (int ch = 0; ch < 3; ++ch) {
        const int d = std::abs(a[ch] - b[ch]);
        sum += d;
        c.largest = std::max(c.largest, d);
      }
      ++both;
    }
  c.mean = both > 0 ? sum / (3.0 * both) : 0.0;
  return c;
}

FisheyeERPPixelRenderOptions outputOf(int w, int h, OutputProjectionKind kind, double inputFov, double outputFov) {
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = w;
  o.outputHeight = h;
  o.inputFovDeg = inputFov;
  o.outputFovDeg = outputFov;
  o.projectionKind = kind;
  return o;
}

TEST(FisheyeERPMeshRenderer, AgreesWithTheExactMappingAndItsEdges) {
  struct Case {
    std::string name;
    int sourceW, sourceH;
    FisheyeERPPixelRenderOptions options;
    StabilizationQuaternion turn;
    int cell;
    double mean;  // the mean channel difference allowed
    int largest;  // and the largest
  };
  const StabilizationQuaternion turn = StabilizationQuaternion{0.97, 0.12, -0.18, 0.06}.normalized();
  std::vector<Case> cases;
  {
    // A wide lens with distortion, turned so that the picture's edge crosses the output.
    auto o = outputOf(512, 512, OutputProjectionKind::equirectangular, 207.7, 180);
    o.distortionK1 = 0.05;
    o.distortionK2 = -0.01;
    cases.push_back({"wide lens, turned", 1024, 1024, o, turn, 8, 0.25, 3});
    cases.push_back({"one-pixel cells", 1024, 1024, o, turn, 1, 0.15, 2});
    cases.push_back({"cells wider than the output", 1024, 1024, outputOf(16, 16, o.projectionKind, 200, 10), turn,
                     64, 0.5, 3});
  }
  {
    // The lens centre moved so far that the picture circle leaves the frame: the frame's edge
    // meets the circle's in narrow tips.
    auto o = outputOf(301, 203, OutputProjectionKind::equirectangular, 190, 200);
    o.centerXOffsetNormalized = 0.12;
    o.centerYOffsetNormalized = -0.08;
    // Smaller pictures: the waves are steeper per pixel and the cells span more of the view.
    cases.push_back({"circle cut by the frame, odd sizes", 640, 480, o, turn, 8, 0.6, 6});
  }
  cases.push_back({"fisheye disk", 800, 800, outputOf(400, 400, OutputProjectionKind::equidistantFisheye, 200, 180),
                   turn, 8, 0.25, 3});
  cases.push_back({"no turn", 512, 512, outputOf(256, 256, OutputProjectionKind::equirectangular, 180, 180), {}, 8,
                   0.6, 6});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelBuffer source = smoothEye(c.sourceW, c.sourceH);
    PixelBuffer out(PixelFormat::BGRA8, c.options.effectiveOutputWidth(), c.options.effectiveOutputHeight());
    const auto report = FisheyeERPMeshRenderer(c.cell).renderBGRA(source, out, 0, 0, c.options, c.turn);
    const Comparison cmp = compareWithExact(source, c.options, c.turn, out);
    // Black exactly where the exact mapping has no picture, but for a pixel or two at the tip
    // of a narrow corner of the picture.
    EXPECT_LE(cmp.blackDiffers, 2);
    EXPECT_NEAR(report.invalidPixelRatio, cmp.exactInvalidRatio, 2.0 / (out.width() * out.height()));
    EXPECT_LT(cmp.mean, c.mean);
    EXPECT_LE(cmp.largest, c.largest);
  }
}

TEST(FisheyeERPMeshRenderer, WritesOnlyItsRectangleAndReadsUnalignedSources) {
  const auto o = outputOf(64, 48, OutputProjectionKind::equirectangular, 200, 180);
  const StabilizationQuaternion turn = StabilizationQuaternion{0.99, 0.05, 0.1, 0.0}.normalized();
  const PixelBuffer aligned = smoothEye(200, 160);
  // The same picture in memory whose start and rows are not on 4-byte boundaries.
  const std::size_t rowBytes = 200 * 4 + 3;
  std::vector<std::uint8_t> bytes(rowBytes * 160 + 1);
  for (int y = 0; y < 160; ++y) std::memcpy(bytes.data() + 1 + y * rowBytes, aligned.row(y), 200 * 4);
  const PixelBuffer unaligned = PixelBuffer::borrow(PixelFormat::BGRA8, 200, 160, rowBytes, bytes.data() + 1);

  PixelBuffer fromAligned(PixelFormat::BGRA8, 80, 60), fromUnaligned(PixelFormat::BGRA8, 80, 60);
  std::memset(fromAligned.data(), 7, fromAligned.byteCount());
  std::memset(fromUnaligned.data(), 7, fromUnaligned.byteCount());
  const FisheyeERPMeshRenderer renderer;
  renderer.renderBGRA(aligned, fromAligned, 10, 5, o, turn);
  renderer.renderBGRA(unaligned, fromUnaligned, 10, 5, o, turn);
  for (int y = 0; y < 60; ++y) {
    ASSERT_EQ(std::memcmp(fromAligned.row(y), fromUnaligned.row(y), 80 * 4), 0) << y;
    for (int x = 0; x < 80; ++x) {
      const bool inside = x >= 10 && x < 74 && y >= 5 && y < 53;
      if (!inside) {
        ASSERT_EQ(fromAligned.row(y)[4 * x], 7) << x << ", " << y << " written outside the rectangle";
      }
    }
  }
}

TEST(FisheyeERPMeshRenderer, RefusesWhatItCannotRender) {
  const FisheyeERPMeshRenderer renderer;
  const auto o = outputOf(16, 16, OutputProjectionKind::equirectangular, 180, 180);
  const PixelBuffer bgra = smoothEye(32, 32);
  PixelBuffer out(PixelFormat::BGRA8, 32, 16);
  PixelBuffer halfOut(PixelFormat::RGBAHalf, 32, 16);
  auto kindOf = [](auto&& f) {
    try {
      f();
    } catch (const FisheyeERPPixelRendererError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "not refused";
    return Kind::unsupportedPixelBuffer;
  };
  EXPECT_EQ(kindOf([&] { renderer.renderBGRA(PixelBuffer(PixelFormat::RGBAHalf, 32, 32), out, 0, 0, o, {}); }),
            Kind::unsupportedPixelBuffer);
  EXPECT_EQ(kindOf([&] { renderer.renderBGRA(bgra, halfOut, 0, 0, o, {}); }), Kind::unsupportedPixelBuffer);
  EXPECT_EQ(kindOf([&] { renderer.renderBGRA(bgra, out, 17, 0, o, {}); }), Kind::destinationOutOfBounds);
  EXPECT_EQ(kindOf([&] { renderer.renderBGRA(bgra, out, 0, -1, o, {}); }), Kind::destinationOutOfBounds);
  PixelBuffer shared(PixelFormat::BGRA8, 64, 64);
  EXPECT_THROW(renderer.renderBGRA(shared, shared, 0, 0, o, {}), std::invalid_argument);
  EXPECT_THROW(FisheyeERPMeshRenderer(0), std::invalid_argument);

  // A source one pixel wide has no position strictly inside it: all black, nothing read past it.
  const PixelBuffer line = smoothEye(1, 32);
  std::memset(out.data(), 7, out.byteCount());
  EXPECT_EQ(renderer.renderBGRA(line, out, 0, 0, o, {}).invalidPixelRatio, 1.0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(std::memcmp(out.row(y) + 4 * x, "\0\0\0\xff", 4), 0);
}

}  // namespace
}  // namespace mesh_renderer_tests
}  // namespace qm
