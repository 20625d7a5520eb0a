#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"

#include <climits>
#include <stdexcept>

namespace qm {

void HEVCBitWriter::u(std::uint32_t value, int bits) {
  if (bits < 0 || bits > 32) throw std::invalid_argument("H.265 field wider than 32 bits");
  for (int i = bits - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
}

void HEVCBitWriter::ue(std::uint32_t value) {
  if (value == 0xFFFFFFFFu) throw std::invalid_argument("exp-Golomb value out of range");
  const std::uint64_t coded = std::uint64_t{value} + 1;
  int length = 0;
  while ((coded >> (length + 1)) != 0) ++length;
  u(0, length);
  // The leading 1 and the info bits; 33 bits at most, written in two parts.
  if (length + 1 > 32) {
    u(1, 1);
    u(static_cast<std::uint32_t>(coded & 0xFFFFFFFFu), 32);
  } else {
    u(static_cast<std::uint32_t>(coded), length + 1);
  }
}

void HEVCBitWriter::se(std::int32_t value) {
  if (value == INT32_MIN) throw std::invalid_argument("signed exp-Golomb value out of range");
  const std::int64_t v = value;
  ue(static_cast<std::uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

void HEVCBitWriter::copyBits(const std::vector<std::uint8_t>& rbsp, std::size_t from, std::size_t to) {
  if (to < from || to > rbsp.size() * 8) throw std::out_of_range("bit range outside the RBSP");
  std::size_t at = from;
  // Bit by bit up to a byte boundary of the source, then whole bytes when the writer is aligned too.
  while (at < to && (at % 8 != 0 || bits_ % 8 != 0)) {
    u((rbsp[at >> 3] >> (7 - (at & 7))) & 1u, 1);
    ++at;
  }
  while (to - at >= 8 && at % 8 == 0 && bits_ % 8 == 0) {
    bytes_.push_back(rbsp[at >> 3]);
    bits_ += 8;
    at += 8;
  }
  while (at < to) {
    u((rbsp[at >> 3] >> (7 - (at & 7))) & 1u, 1);
    ++at;
  }
}

void HEVCBitWriter::rbspTrailingBits() {
  u(1, 1);
  while (bits_ % 8 != 0) u(0, 1);
}

void HEVCBitWriter::alignWithOnes() {
  while (bits_ % 8 != 0) u(1, 1);
}

}  // namespace qm
