/*
 * Tests the half-float conversions and the PixelBuffer picture type. Every one of the 65536 half
 * bit patterns is converted to float and back, rounding from float is checked at each midpoint
 * between neighbouring halves, and overflow, underflow and NaN are probed one by one. The
 * PixelBuffer tests cover owned, shared, cloned and borrowed storage, row strides, memory overlap,
 * pixel alignment and aligned copies, and which sizes and strides are refused.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "VADCore/PixelBuffer.hpp"

namespace qm {
namespace {

// A half is NaN when its five exponent bits are all ones and its ten mantissa bits are not all
// zero; all-ones exponent with zero mantissa is infinity.
bool isHalfNaN(std::uint16_t h) { return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0; }

TEST(HalfFloat, EveryHalfConvertsToItsExactFloatAndBack) {
  // The counter is 32-bit so the loop can pass 0xFFFF and end; a uint16_t would wrap to 0 and
  // never stop.
  for (std::uint32_t bits = 0; bits <= 0xFFFFu; ++bits) {
    const auto h = static_cast<std::uint16_t>(bits);
    const float f = halfToFloat(h);
    // NaN payloads need not survive; only the NaN itself and its sign bit must.
    if (isHalfNaN(h)) {
      ASSERT_TRUE(std::isnan(f)) << bits;
      ASSERT_TRUE(isHalfNaN(floatToHalf(f))) << bits;
      ASSERT_EQ(floatToHalf(f) & 0x8000u, h & 0x8000u) << bits;
      continue;
    }
    // The exact value: (-1)^s · 2^(e-15) · 1.m, or 2^-14 · 0.m for subnormals.
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    // Example: 0x3C00 has e = 15 and m = 0, giving 1024 · 2^(15-25) = 1.0; with e = 0 the value is
    // m · 2^-24, the subnormal range.
    const double magnitude = e == 0    ? std::ldexp(m, -24)
                             : e == 31 ? std::numeric_limits<double>::infinity()
                                       : std::ldexp(1024 + m, e - 25);
    const double expected = (h & 0x8000u) ? -magnitude : magnitude;
    ASSERT_EQ(static_cast<double>(f), expected) << bits;
    // The sign is checked apart from the value because -0.0 and 0.0 compare equal.
    ASSERT_EQ(std::signbit(f), (h & 0x8000u) != 0) << bits;
    ASSERT_EQ(floatToHalf(f), h) << bits;
  }
}

TEST(HalfFloat, FloatsRoundToTheNearestHalfWithTiesToEven) {
  // Between each pair of neighbouring positive finite halves: just below the midpoint goes
  // down, just above goes up, the midpoint itself goes to the even one.
  for (std::uint16_t h = 0; h < 0x7BFF; ++h) {
    // h stops below 0x7BFF, the largest finite half, so h + 1 is always finite.
    const double lo = halfToFloat(h);
    const double hi = halfToFloat(static_cast<std::uint16_t>(h + 1));
    // Halves carry 11 significant bits, so a midpoint needs 12, well within a float's 24.
    const double mid = (lo + hi) / 2;  // exact in double, and exactly a float
    const float midF = static_cast<float>(mid);
    ASSERT_EQ(static_cast<double>(midF), mid);
    const float below = std::nextafter(midF, 0.0f);
    const float above = std::nextafter(midF, std::numeric_limits<float>::infinity());
    ASSERT_EQ(floatToHalf(below), h) << h;
    ASSERT_EQ(floatToHalf(above), h + 1) << h;
    // On an exact tie the result is whichever neighbour has an even bit pattern: h when h is even,
    // h + 1 when it is odd.
    ASSERT_EQ(floatToHalf(midF), (h & 1) ? h + 1 : h) << h;
    // Negating the input sets only the sign bit of the result.
    ASSERT_EQ(floatToHalf(-midF), 0x8000u | ((h & 1) ? h + 1 : h)) << h;
  }
}

TEST(HalfFloat, OverflowUnderflowAndSpecials) {
  EXPECT_EQ(floatToHalf(65504.0f), 0x7BFF);
  EXPECT_EQ(floatToHalf(65519.99f), 0x7BFF);               // below the midpoint to infinity
  // 65520 lies halfway between 65504 and the next step at 65536, which is beyond the finite range;
  // the even neighbour is infinity.
  EXPECT_EQ(floatToHalf(65520.0f), 0x7C00);                // the midpoint rounds to even: infinity
  EXPECT_EQ(floatToHalf(1e10f), 0x7C00);
  EXPECT_EQ(floatToHalf(-1e10f), 0xFC00);
  EXPECT_EQ(floatToHalf(std::numeric_limits<float>::infinity()), 0x7C00);
  // 2^-25 is half the smallest subnormal 2^-24, a tie between 0 and 1 that goes to even 0.
  EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);   // half the smallest subnormal: even
  EXPECT_EQ(floatToHalf(std::nextafter(std::ldexp(1.0f, -25), 1.0f)), 0x0001);
  EXPECT_EQ(floatToHalf(std::ldexp(3.0f, -25)), 0x0002);   // 1.5 subnormal steps: to even 2
  EXPECT_EQ(floatToHalf(-std::ldexp(1.0f, -30)), 0x8000);  // underflow keeps the sign
  EXPECT_EQ(floatToHalf(std::numeric_limits<float>::denorm_min()), 0x0000);
  // A value just below 2^-14 rounds up into the smallest normal half, 0x0400.
  EXPECT_EQ(floatToHalf(std::nextafter(std::ldexp(1.0f, -14), 0.0f)), 0x0400);  // up into the normals
  EXPECT_TRUE(isHalfNaN(floatToHalf(std::numeric_limits<float>::quiet_NaN())));
  // Dropping the low mantissa bits of this NaN would leave no mantissa bits and so give infinity;
  // the result must stay a NaN.
  EXPECT_TRUE(isHalfNaN(floatToHalf(std::bit_cast<float>(0x7F800001u))));  // a payload below the half's bits
}

TEST(PixelBuffer, OwnedBorrowedStrideAndClone) {
  // Three RGBAHalf pixels need 24 bytes, but each row is padded to 64.
  PixelBuffer owned(PixelFormat::RGBAHalf, 3, 2);
  EXPECT_EQ(owned.bytesPerRow(), 64u);
  EXPECT_TRUE(owned.ownsMemory());
  EXPECT_EQ(fourCCText(owned.format()), "RGhA");
  const float rgba[4] = {0.25f, -2.0f, 1000.0f, 1.0f};
  // These four values are exact in half precision, so they read back unchanged.
  owned.writeRGBA(2, 1, rgba);
  float back[4];
  owned.readRGBA(2, 1, back);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], rgba[i]);

  PixelBuffer shared = owned;  // copies share storage
  // Copies share storage while clone makes separate memory, so the write of zero below shows
  // through shared but not through deep.
  PixelBuffer deep = owned.clone();
  const float zero[4] = {0, 0, 0, 0};
  owned.writeRGBA(2, 1, zero);
  shared.readRGBA(2, 1, back);
  EXPECT_EQ(back[0], 0.0f);
  deep.readRGBA(2, 1, back);
  EXPECT_EQ(back[0], 0.25f);

  // Filling with 7 makes any write into the row padding visible.
  std::vector<std::uint8_t> memory(5 * 20, 7);
  PixelBuffer borrowed = PixelBuffer::borrow(PixelFormat::BGRA8, 4, 5, 20, memory.data());
  EXPECT_FALSE(borrowed.ownsMemory());
  // Row 3 starts 3 · 20 bytes into the borrowed memory.
  EXPECT_EQ(borrowed.row(3), memory.data() + 60);
  const float red[4] = {1, 0, 0.5f, 1};
  // Pixel 1 starts 4 bytes into the row, with blue first and red third in BGRA order.
  borrowed.writeRGBA(1, 3, red);
  EXPECT_EQ(memory[60 + 4 + 0], 128);  // B: 0.5 · 255 = 127.5, halves away from zero
  EXPECT_EQ(memory[60 + 4 + 2], 255);  // R
  // Offset 60 + 16 is the first byte after the row's four 4-byte pixels.
  EXPECT_EQ(memory[60 + 16], 7);       // the padding is untouched
  EXPECT_EQ(fourCCText(borrowed.format()), "BGRA");
}

TEST(PixelBuffer, SharedMemoryAlignmentAndAlignedCopies) {
  std::vector<std::uint8_t> memory(4 * 40 + 8, 0);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i);
  const PixelBuffer top = PixelBuffer::borrow(PixelFormat::BGRA8, 4, 2, 40, memory.data());
  // With stride 40 over two rows, top covers bytes 0 to 80 and bottom 80 to 160: they touch
  // without overlapping. straddling, at 60 to 140, overlaps both, which shows each extent includes
  // the last row's padding.
  const PixelBuffer bottom = PixelBuffer::borrow(PixelFormat::BGRA8, 4, 2, 40, memory.data() + 80);
  const PixelBuffer straddling = PixelBuffer::borrow(PixelFormat::BGRA8, 4, 2, 40, memory.data() + 60);
  EXPECT_FALSE(top.sharesMemoryWith(bottom));
  EXPECT_TRUE(top.sharesMemoryWith(straddling));
  EXPECT_TRUE(straddling.sharesMemoryWith(bottom));
  EXPECT_TRUE(top.sharesMemoryWith(top));

  // Whole pixels: 4 bytes for 'BGRA', 8 for 'RGhA'; an owned picture always is.
  EXPECT_TRUE(top.pixelAligned());
  EXPECT_TRUE(PixelBuffer(PixelFormat::RGBAHalf, 3, 2).pixelAligned());
  // A stride of 41 is not a whole number of 4-byte pixels, and an offset of 1 misaligns the base
  // address.
  EXPECT_FALSE(PixelBuffer::borrow(PixelFormat::BGRA8, 4, 2, 41, memory.data()).pixelAligned());
  EXPECT_FALSE(PixelBuffer::borrow(PixelFormat::BGRA8, 4, 2, 40, memory.data() + 1).pixelAligned());
  // RGBAHalf pixels are 8 bytes, so a 36-byte stride is not pixel aligned.
  EXPECT_FALSE(PixelBuffer::borrow(PixelFormat::RGBAHalf, 4, 2, 36, memory.data()).pixelAligned());

  // Stride 37 and a base offset of 3 are both misaligned; the copy is compared on the 16 pixel
  // bytes of each row only.
  const PixelBuffer odd = PixelBuffer::borrow(PixelFormat::BGRA8, 4, 3, 37, memory.data() + 3);
  const PixelBuffer copy = odd.alignedCopy();
  EXPECT_TRUE(copy.pixelAligned());
  EXPECT_TRUE(copy.ownsMemory());
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(copy.row(y), odd.row(y), 16), 0) << y;
  // An empty picture gives an empty copy rather than throwing.
  EXPECT_TRUE(PixelBuffer().alignedCopy().empty());
}

TEST(PixelBuffer, RefusesBadSizes) {
  EXPECT_THROW(PixelBuffer(PixelFormat::BGRA8, 0, 4), std::invalid_argument);
  EXPECT_THROW(PixelBuffer(PixelFormat::BGRA8, 4, -1), std::invalid_argument);
  // Four RGBAHalf pixels need 32 bytes per row, so a stride of 31 is too small.
  EXPECT_THROW(PixelBuffer(PixelFormat::RGBAHalf, 4, 4, 31), std::invalid_argument);
  // A stride whose size overflows is refused instead of allocating a wrapped-around size.
  EXPECT_THROW(PixelBuffer(PixelFormat::BGRA8, 4, 4, std::numeric_limits<std::size_t>::max() / 2),
               std::invalid_argument);
  std::uint8_t byte = 0;
  // Width 4 in BGRA8 needs 16 bytes per row, more than the stride of 8.
  EXPECT_THROW(PixelBuffer::borrow(PixelFormat::BGRA8, 4, 4, 8, &byte), std::invalid_argument);
  EXPECT_THROW(PixelBuffer::borrow(PixelFormat::BGRA8, 4, 4, 16, nullptr), std::invalid_argument);
  EXPECT_TRUE(PixelBuffer().empty());
  // Cloning an empty picture gives an empty picture rather than throwing.
  EXPECT_TRUE(PixelBuffer().clone().empty());
}

}  // namespace
}  // namespace qm
