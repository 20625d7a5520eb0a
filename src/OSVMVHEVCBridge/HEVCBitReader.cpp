#include "OSVMVHEVCBridge/HEVCBitReader.hpp"

#include <string>

#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {
[[noreturn]] void truncated() { throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 syntax runs past the end of its NAL unit"); }
}  // namespace

std::uint32_t HEVCBitReader::u(int bits) {
  if (bits < 0 || bits > 32) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 field wider than 32 bits");
  if (position_ + static_cast<std::size_t>(bits) > size()) truncated();
  std::uint32_t value = 0;
  for (int i = 0; i < bits; ++i) {
    const std::uint8_t byte = data_[position_ >> 3];
    value = (value << 1) | ((byte >> (7 - (position_ & 7))) & 1u);
    ++position_;
  }
  return value;
}

std::uint32_t HEVCBitReader::ue() {
  int leadingZeros = 0;
  while (u(1) == 0) {
    if (++leadingZeros > 31) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "exp-Golomb code longer than 32 bits");
  }
  if (leadingZeros == 0) return 0;
  const std::uint64_t value = (std::uint64_t{1} << leadingZeros) - 1 + u(leadingZeros);
  if (value > 0xFFFFFFFEu) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "exp-Golomb value out of range");
  return static_cast<std::uint32_t>(value);
}

int HEVCBitReader::ueAtMost(std::uint32_t max, const char* field) {
  const std::uint32_t value = ue();
  if (value > max)
    throw MVHEVCError(MVHEVCError::Kind::malformedStream, std::string("H.265 ") + field + " of " + std::to_string(value) +
                                                              " is above " + std::to_string(max));
  return static_cast<int>(value);
}

std::int32_t HEVCBitReader::se() {
  const std::uint32_t k = ue();
  const std::int64_t magnitude = (static_cast<std::int64_t>(k) + 1) / 2;
  return static_cast<std::int32_t>(k % 2 == 1 ? magnitude : -magnitude);
}

void HEVCBitReader::skip(std::size_t bits) {
  if (position_ + bits > size()) truncated();
  position_ += bits;
}

bool HEVCBitReader::moreRbspData() const { return position_ < rbspStopBitPosition(data_); }

std::size_t rbspStopBitPosition(const std::vector<std::uint8_t>& rbsp) {
  for (std::size_t i = rbsp.size(); i-- > 0;) {
    if (rbsp[i] == 0) continue;
    int bit = 7;
    while (((rbsp[i] >> (7 - bit)) & 1u) == 0) --bit;
    return i * 8 + static_cast<std::size_t>(bit);
  }
  throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 RBSP without a stop bit");
}

}  // namespace qm
