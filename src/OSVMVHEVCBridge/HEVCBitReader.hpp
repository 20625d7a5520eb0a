#pragma once
// Reads the bits of an H.265 RBSP (emulation prevention already removed): fixed-length
// fields, exp-Golomb codes and bit positions, so that a parser can copy ranges unchanged.
// Reading past the end throws MVHEVCError (malformedStream).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class HEVCBitReader {
 public:
  explicit HEVCBitReader(const std::vector<std::uint8_t>& rbsp, std::size_t startBit = 0)
      : data_(rbsp), position_(startBit) {}

  std::uint32_t u(int bits);  // 0...32 bits, most significant first
  bool flag() { return u(1) != 0; }
  std::uint32_t ue();         // unsigned exp-Golomb, up to 2^32 - 2
  // An exp-Golomb value that must not exceed `max`; a larger one throws MVHEVCError
  // (malformedStream) naming the field.
  int ueAtMost(std::uint32_t max, const char* field);
  std::int32_t se();          // signed exp-Golomb
  void skip(std::size_t bits);

  std::size_t position() const { return position_; }
  std::size_t size() const { return data_.size() * 8; }
  bool byteAligned() const { return position_ % 8 == 0; }
  // Bits left before rbsp_trailing_bits() (the last 1 bit of the RBSP and the zeros after it).
  bool moreRbspData() const;

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t position_;
};

// Bit position of the rbsp_stop_one_bit, the last 1 bit of the RBSP; throws when there is none.
std::size_t rbspStopBitPosition(const std::vector<std::uint8_t>& rbsp);

// Bits of a field that codes a value below n: Ceil(Log2(n)), 0 for n <= 1.
inline int ceilLog2(std::uint32_t n) { return n <= 1 ? 0 : static_cast<int>(std::bit_width(n - 1)); }

}  // namespace qm
