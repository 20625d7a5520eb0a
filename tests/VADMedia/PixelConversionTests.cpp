#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "VADMedia/PixelConversion.hpp"

extern "C" {
#include <libavutil/frame.h>
}

namespace qm {
namespace {

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// A picture of scattered component values (every 8-bit value and a spread of half floats,
// including values outside 0...1 that the conversion clamps).
PixelBuffer scatteredPicture(PixelFormat format, int width, int height) {
  PixelBuffer p(format, width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = p.row(y);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * bytesPerPixel(format); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return p;
}

// One pixel's RGB (0...1), read as the conversion reads it.
void rgbAt(const PixelBuffer& p, int x, int y, float& r, float& g, float& b) {
  const std::uint8_t* px = p.row(y) + static_cast<std::size_t>(x) * bytesPerPixel(p.format());
  if (p.format() == PixelFormat::BGRA8) {
    b = static_cast<float>(px[0]) / 255.0f, g = static_cast<float>(px[1]) / 255.0f, r = static_cast<float>(px[2]) / 255.0f;
    return;
  }
  float c[3];
  for (int i = 0; i < 3; ++i) {
    std::uint16_t h;
    std::memcpy(&h, px + 2 * i, 2);
    const float v = halfToFloat(h);
    c[i] = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
  }
  r = c[0], g = c[1], b = c[2];
}

// The conversion's formula, one pixel at a time: BT.709 limited range, chroma a [1 2 1] / 4
// filter around the even columns and the mean of the rows of a 4:2:0 pair.
std::vector<std::vector<int>> expectedPlanes(const PixelBuffer& p, int bits, bool vertical420) {
  constexpr float kr = 0.2126f, kb = 0.0722f, kg = 1.0f - kr - kb;
  const int w = p.width(), h = p.height(), cw = (w + 1) / 2, rows = vertical420 ? 2 : 1;
  const int ch = vertical420 ? (h + 1) / 2 : h;
  const float maxCode = static_cast<float>((1 << bits) - 1), scale = static_cast<float>(1 << (bits - 8));
  std::vector<std::vector<int>> planes{std::vector<int>(static_cast<std::size_t>(w * h)),
                                       std::vector<int>(static_cast<std::size_t>(cw * ch)),
                                       std::vector<int>(static_cast<std::size_t>(cw * ch))};
  for (int cy = 0; cy < ch; ++cy) {
    std::vector<float> cbSum(static_cast<std::size_t>(w)), crSum(static_cast<std::size_t>(w));
    int used = 0;
    for (int k = 0; k < rows && cy * rows + k < h; ++k, ++used) {
      const int y = cy * rows + k;
      for (int x = 0; x < w; ++x) {
        float r, g, b;
        rgbAt(p, x, y, r, g, b);
        const float luma = kr * r + kg * g + kb * b;
        planes[0][static_cast<std::size_t>(y * w + x)] =
            static_cast<int>(std::clamp(luma * 219.0f * scale + (16.0f * scale + 0.5f), 0.0f, maxCode));
        cbSum[static_cast<std::size_t>(x)] += (b - luma) / (2.0f * (1.0f - kb));
        crSum[static_cast<std::size_t>(x)] += (r - luma) / (2.0f * (1.0f - kr));
      }
    }
    const float norm = 1.0f / static_cast<float>(4 * used);
    for (int cx = 0; cx < cw; ++cx) {
      const auto at = [&](const std::vector<float>& s, int x) { return s[static_cast<std::size_t>(std::clamp(x, 0, w - 1))]; };
      const float cb = (at(cbSum, 2 * cx - 1) + 2.0f * at(cbSum, 2 * cx) + at(cbSum, 2 * cx + 1)) * norm;
      const float cr = (at(crSum, 2 * cx - 1) + 2.0f * at(crSum, 2 * cx) + at(crSum, 2 * cx + 1)) * norm;
      const float cScale = 224.0f * scale, cOffset = 128.0f * scale + 0.5f;
      planes[1][static_cast<std::size_t>(cy * cw + cx)] = static_cast<int>(std::clamp(cb * cScale + cOffset, 0.0f, maxCode));
      planes[2][static_cast<std::size_t>(cy * cw + cx)] = static_cast<int>(std::clamp(cr * cScale + cOffset, 0.0f, maxCode));
    }
  }
  return planes;
}

int sampleAt(const AVFrame* f, int plane, int x, int y, int bits) {
  const std::uint8_t* row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
  if (bits == 8) return row[x];
  std::uint16_t v;
  std::memcpy(&v, row + 2 * x, 2);
  return v;
}

// Every sample of every plane equals the per-pixel formula exactly, for both source formats,
// all three encoder formats and widths that do and do not fill whole groups of pixels.
TEST(PixelConversion, ConvertToYUVMatchesThePerPixelFormulaExactly) {
  struct Case {
    AVPixelFormat format;
    int bits;
    bool vertical420;
  };
  for (const Case c : {Case{AV_PIX_FMT_YUV420P, 8, true}, Case{AV_PIX_FMT_YUV420P10LE, 10, true},
                       Case{AV_PIX_FMT_YUV422P10LE, 10, false}}) {
    for (const PixelFormat source : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
      for (const int width : {2, 38, 67}) {
        const int height = 7;
        SCOPED_TRACE(testing::Message() << c.format << " " << static_cast<std::uint32_t>(source) << " " << width);
        const PixelBuffer picture = scatteredPicture(source, width, height);
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        frame->format = c.format;
        frame->width = width;
        frame->height = height;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        media::convertToYUV(picture, frame.get());
        const auto expected = expectedPlanes(picture, c.bits, c.vertical420);
        const int cw = (width + 1) / 2, ch = c.vertical420 ? (height + 1) / 2 : height;
        for (int plane = 0; plane < 3; ++plane) {
          const int pw = plane == 0 ? width : cw, ph = plane == 0 ? height : ch;
          for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
              ASSERT_EQ(sampleAt(frame.get(), plane, x, y, c.bits), expected[static_cast<std::size_t>(plane)][static_cast<std::size_t>(y * pw + x)])
                  << "plane " << plane << " at " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qm
