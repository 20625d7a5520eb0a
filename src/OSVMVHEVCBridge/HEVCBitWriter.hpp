#pragma once
// Writes the bits of an H.265 RBSP: fixed-length fields, exp-Golomb codes, ranges copied from
// a reader, and the trailing and alignment bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class HEVCBitReader;

class HEVCBitWriter {
 public:
  void u(std::uint32_t value, int bits);  // 0...32 bits
  void flag(bool value) { u(value ? 1u : 0u, 1); }
  void ue(std::uint32_t value);           // up to 2^32 - 2
  void se(std::int32_t value);           // INT32_MIN has no code
  // Copies bits [from, to) of the reader's RBSP, leaving the reader where it was.
  void copyBits(const std::vector<std::uint8_t>& rbsp, std::size_t from, std::size_t to);
  void rbspTrailingBits();  // a 1 bit, then zeros to the byte boundary
  void byteAlignment() { rbspTrailingBits(); }  // the slice header's byte_alignment(): same bits
  void alignWithOnes();     // 1 bits to the byte boundary (extension alignment)

  bool byteAligned() const { return bits_ % 8 == 0; }
  std::size_t position() const { return bits_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }  // complete bytes and a partial last one

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

}  // namespace qm
