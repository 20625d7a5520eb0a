#include "VADCore/RGBAImageFile.hpp"

#include <cmath>
#include <cstdint>

namespace qm {

namespace {

std::uint8_t toByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

}  // namespace

RGBAImage RGBAImageFile::read(const std::filesystem::path& path) {
  const PixelBuffer bgra = ImageFile::read(path);
  RGBAImage image(bgra.width(), bgra.height());
  for (int row = 0; row < bgra.height(); ++row) {
    const std::uint8_t* p = bgra.row(row);
    for (int column = 0; column < bgra.width(); ++column, p += 4) {
      const float alpha = p[3] / 255.0f;
      image.pixel(column, row) = {p[2] / 255.0f * alpha, p[1] / 255.0f * alpha, p[0] / 255.0f * alpha, alpha};
    }
  }
  return image;
}

PixelBuffer RGBAImageFile::straightBGRA(const RGBAImage& image) {
  PixelBuffer bgra(PixelFormat::BGRA8, image.width(), image.height());
  for (int row = 0; row < image.height(); ++row) {
    std::uint8_t* p = bgra.row(row);
    for (int column = 0; column < image.width(); ++column, p += 4) {
      const RGBAImage::Pixel& in = image.pixel(column, row);
      const double alpha = in[3];
      const double unscale = alpha > 0 ? 1.0 / alpha : 0.0;
      p[0] = toByte(in[2] * unscale);
      p[1] = toByte(in[1] * unscale);
      p[2] = toByte(in[0] * unscale);
      p[3] = toByte(alpha);
    }
  }
  return bgra;
}

void RGBAImageFile::writePNG(const std::filesystem::path& path, const RGBAImage& image) {
  ImageFile::writePNG(path, straightBGRA(image));
}

RGBAImage RGBAImageFile::quantized(const RGBAImage& image) {
  RGBAImage out = image;
  for (int row = 0; row < out.height(); ++row)
    for (int column = 0; column < out.width(); ++column)
      for (float& component : out.pixel(column, row)) component = toByte(component) / 255.0f;
  return out;
}

}  // namespace qm
