#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "VADCore/ImageFile.hpp"
#include "VADCore/RGBAImageFile.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

TEST(RGBAImageFile, ReadsPremultipliedAndWritesStraightAlpha) {
  testkit::TemporaryDirectory dir;
  struct Case {
    std::uint8_t r, g, b, a;      // stored straight
    std::uint8_t backR;           // red after a read and a write
  } cases[] = {{200, 100, 50, 255, 200}, {200, 100, 50, 128, 200}, {255, 0, 0, 1, 255}, {90, 80, 70, 0, 0}};
  PixelBuffer picture(PixelFormat::BGRA8, 4, 1);
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* p = picture.row(0) + i * 4;
    p[0] = cases[i].b;
    p[1] = cases[i].g;
    p[2] = cases[i].r;
    p[3] = cases[i].a;
  }
  ImageFile::writePNG(dir.file("in.png"), picture);
  const RGBAImage image = RGBAImageFile::read(dir.file("in.png"));
  ASSERT_EQ(image.width(), 4);
  for (int i = 0; i < 4; ++i) {
    const float alpha = cases[i].a / 255.0f;
    EXPECT_FLOAT_EQ(image.pixel(i, 0)[3], alpha);
    EXPECT_FLOAT_EQ(image.pixel(i, 0)[0], cases[i].r / 255.0f * alpha);  // premultiplied
  }
  RGBAImageFile::writePNG(dir.file("out.png"), image);
  const PixelBuffer back = ImageFile::read(dir.file("out.png"));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back.row(0)[i * 4 + 2], cases[i].backR) << i;
    EXPECT_EQ(back.row(0)[i * 4 + 3], cases[i].a) << i;
  }
}

TEST(RGBAImageFile, QuantizedKeepsWhatAnEightBitBitmapHolds) {
  RGBAImage image(3, 1);
  image.pixel(0, 0) = {-0.2f, 1.7f, 0.5f, 1};
  image.pixel(1, 0) = {0.3f / 255, 0.5f / 255, 0.51f, std::numeric_limits<float>::quiet_NaN()};
  const RGBAImage q = RGBAImageFile::quantized(image);
  EXPECT_EQ(q.pixel(0, 0), (RGBAImage::Pixel{0, 1, 128 / 255.0f, 1}));
  EXPECT_EQ(q.pixel(1, 0), (RGBAImage::Pixel{0, 1 / 255.0f, 130 / 255.0f, 0}));
}

}  // namespace
}  // namespace qm
