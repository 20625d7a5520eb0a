#include "VADCore/PixelBuffer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qm {

std::string fourCCText(PixelFormat format) { return format == PixelFormat::BGRA8 ? "BGRA" : "RGhA"; }

std::uint16_t floatToHalf(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (f >> 16) & 0x8000u;
  const std::uint32_t exp = (f >> 23) & 0xFFu;
  std::uint32_t mant = f & 0x7FFFFFu;
  if (exp == 0xFF) {  // infinity or NaN (keep NaN quiet and non-zero)
    return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u | (mant >> 13) : 0u));
  }
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);  // overflow to infinity
  if (e <= 0) {
    if (e < -10) return static_cast<std::uint16_t>(sign);  // underflow to zero
    mant |= 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = mant >> shift;
    const std::uint32_t rem = mant & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rem > halfway || (rem == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rem = mant & 0x1FFFu;
  if (rem > 0x1000u || (rem == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent: correct
  return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  const std::uint32_t exp = (bits >> 10) & 0x1Fu;
  std::uint32_t mant = bits & 0x3FFu;
  std::uint32_t f;
  if (exp == 0) {
    if (mant == 0) {
      f = sign;
    } else {  // subnormal: normalise
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400u) == 0);
      f = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FFu) << 13);
    }
  } else if (exp == 0x1F) {
    f = sign | 0x7F800000u | (mant << 13);
  } else {
    f = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(f);
}

namespace {

// Throws std::invalid_argument unless a picture of this size and stride can exist; its byte count.
std::size_t checkedByteCount(PixelFormat format, int width, int height, std::size_t bytesPerRow) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("PixelBuffer: width and height must be positive");
  if (bytesPerRow < static_cast<std::size_t>(width) * bytesPerPixel(format))
    throw std::invalid_argument("PixelBuffer: row stride smaller than a row");
  if (bytesPerRow > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
    throw std::invalid_argument("PixelBuffer: picture too large");
  return bytesPerRow * static_cast<std::size_t>(height);
}

}  // namespace

std::size_t PixelBuffer::paddedBytesPerRow(PixelFormat format, int width) {
  return (static_cast<std::size_t>(std::max(width, 0)) * bytesPerPixel(format) + 63) / 64 * 64;
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height)
    : PixelBuffer(format, width, height, paddedBytesPerRow(format, width)) {}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, std::size_t bytesPerRow)
    : format_(format), width_(width), height_(height), bytesPerRow_(bytesPerRow) {
  const std::size_t size = checkedByteCount(format, width, height, bytesPerRow);
  storage_ = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]());
  data_ = storage_.get();
}

PixelBuffer PixelBuffer::uninitialized(PixelFormat format, int width, int height) {
  const std::size_t bytesPerRow = paddedBytesPerRow(format, width);
  const std::size_t size = checkedByteCount(format, width, height, bytesPerRow);
  return adopt(format, width, height, bytesPerRow, std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]));
}

PixelBuffer PixelBuffer::adopt(PixelFormat format, int width, int height, std::size_t bytesPerRow,
                               std::shared_ptr<std::uint8_t[]> storage) {
  checkedByteCount(format, width, height, bytesPerRow);
  if (!storage) throw std::invalid_argument("PixelBuffer: adopted storage is empty");
  PixelBuffer b;
  b.format_ = format;
  b.width_ = width;
  b.height_ = height;
  b.bytesPerRow_ = bytesPerRow;
  b.storage_ = std::move(storage);
  b.data_ = b.storage_.get();
  return b;
}

PixelBuffer PixelBuffer::borrow(PixelFormat format, int width, int height, std::size_t bytesPerRow, void* data) {
  if (width <= 0 || height <= 0 || data == nullptr)
    throw std::invalid_argument("PixelBuffer: borrowed memory needs a positive size and a pointer");
  checkedByteCount(format, width, height, bytesPerRow);
  PixelBuffer b;
  b.format_ = format;
  b.width_ = width;
  b.height_ = height;
  b.bytesPerRow_ = bytesPerRow;
  b.data_ = static_cast<std::uint8_t*>(data);
  return b;
}

PixelBuffer PixelBuffer::clone() const {
  if (empty()) return {};
  PixelBuffer copy = adopt(format_, width_, height_, bytesPerRow_,
                           std::shared_ptr<std::uint8_t[]>(new std::uint8_t[byteCount()]));
  std::memcpy(copy.data_, data_, byteCount());
  return copy;
}

bool PixelBuffer::sharesMemoryWith(const PixelBuffer& other) const {
  const auto a = reinterpret_cast<std::uintptr_t>(data_);
  const auto b = reinterpret_cast<std::uintptr_t>(other.data_);
  return a < b + other.byteCount() && b < a + byteCount();
}

bool PixelBuffer::pixelAligned() const {
  const std::size_t size = bytesPerPixel(format_);
  return reinterpret_cast<std::uintptr_t>(data_) % size == 0 && bytesPerRow_ % size == 0;
}

PixelBuffer PixelBuffer::alignedCopy() const {
  if (empty()) return {};
  PixelBuffer copy = uninitialized(format_, width_, height_);  // copied whole
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * bytesPerPixel(format_);
  for (int y = 0; y < height_; ++y) std::memcpy(copy.row(y), row(y), rowBytes);
  return copy;
}

void PixelBuffer::readRGBA(int x, int y, float rgba[4]) const {
  const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format_);
  if (format_ == PixelFormat::BGRA8) {
    rgba[0] = p[2] / 255.0f;
    rgba[1] = p[1] / 255.0f;
    rgba[2] = p[0] / 255.0f;
    rgba[3] = p[3] / 255.0f;
  } else {
    std::uint16_t h[4];
    std::memcpy(h, p, sizeof h);
    for (int i = 0; i < 4; ++i) rgba[i] = halfToFloat(h[i]);
  }
}

void PixelBuffer::writeRGBA(int x, int y, const float rgba[4]) {
  std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format_);
  if (format_ == PixelFormat::BGRA8) {
    auto q = [](float v) {
      if (!(v > 0.0f)) return std::uint8_t{0};
      if (v >= 1.0f) return std::uint8_t{255};
      return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    };
    p[0] = q(rgba[2]);
    p[1] = q(rgba[1]);
    p[2] = q(rgba[0]);
    p[3] = q(rgba[3]);
  } else {
    std::uint16_t h[4];
    for (int i = 0; i < 4; ++i) h[i] = floatToHalf(rgba[i]);
    std::memcpy(p, h, sizeof h);
  }
}

}  // namespace qm
