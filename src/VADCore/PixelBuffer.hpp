#pragma once
// A picture in memory: 8-bit BGRA ('BGRA') or half-float RGBA ('RGhA'), with its own row
// stride. Storage is owned (shared between copies, like a reference-counted frame buffer;
// clone() makes a deep copy) or borrowed from memory that the caller keeps alive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qm {

enum class PixelFormat : std::uint32_t {
  BGRA8 = 0x42475241,     // 'BGRA': bytes B, G, R, A
  RGBAHalf = 0x52476841,  // 'RGhA': four IEEE half floats R, G, B, A
};

// "BGRA" or "RGhA".
std::string fourCCText(PixelFormat format);
constexpr std::size_t bytesPerPixel(PixelFormat format) { return format == PixelFormat::BGRA8 ? 4 : 8; }

// IEEE 754 binary16 conversions, round to nearest even, with subnormals, infinities and NaN.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);

class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Owned, zero-filled; rows are padded to a multiple of 64 bytes.
  PixelBuffer(PixelFormat format, int width, int height);
  // Owned with an explicit row stride (at least width * bytesPerPixel).
  PixelBuffer(PixelFormat format, int width, int height, std::size_t bytesPerRow);
  // Borrowed memory: the caller keeps `data` alive and large enough.
  static PixelBuffer borrow(PixelFormat format, int width, int height, std::size_t bytesPerRow, void* data);
  // Owned, rows padded as above, contents unspecified: for a picture that is written whole.
  static PixelBuffer uninitialized(PixelFormat format, int width, int height);
  // Owned by `storage` (at least bytesPerRow * height bytes), which the picture and its copies
  // share; whatever deleter it has runs when the last of them is gone (PixelBufferPool uses it).
  static PixelBuffer adopt(PixelFormat format, int width, int height, std::size_t bytesPerRow,
                           std::shared_ptr<std::uint8_t[]> storage);
  // The row stride the owning constructors give a picture of this width.
  static std::size_t paddedBytesPerRow(PixelFormat format, int width);

  bool empty() const { return data_ == nullptr; }
  PixelFormat format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  std::size_t byteCount() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
  bool ownsMemory() const { return static_cast<bool>(storage_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* row(int y) { return data_ + static_cast<std::size_t>(y) * bytesPerRow_; }
  const std::uint8_t* row(int y) const { return data_ + static_cast<std::size_t>(y) * bytesPerRow_; }

  PixelBuffer clone() const;

  // Whether the two pictures' memory overlaps.
  bool sharesMemoryWith(const PixelBuffer& other) const;
  // Whether the start and every row begin on a whole pixel's size (4 bytes for 'BGRA', 8 for
  // 'RGhA'), so that pixels can be read as whole words; only borrowed memory can fail this.
  bool pixelAligned() const;
  // The same picture in owned memory with padded rows, which are pixel-aligned.
  PixelBuffer alignedCopy() const;

  // Whole-pixel access in RGBA order with components 0...1 (8-bit values divided by 255).
  // For tests and small tools; hot loops read rows directly.
  void readRGBA(int x, int y, float rgba[4]) const;
  void writeRGBA(int x, int y, const float rgba[4]);

 private:
  PixelFormat format_ = PixelFormat::BGRA8;
  int width_ = 0;
  int height_ = 0;
  std::size_t bytesPerRow_ = 0;
  std::shared_ptr<std::uint8_t[]> storage_;
  std::uint8_t* data_ = nullptr;
};

}  // namespace qm
