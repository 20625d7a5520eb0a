#include "VADCore/Uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace qm {

std::string newUUIDString() {
  static thread_local std::mt19937_64 rng{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 16; i += 8) {
    std::uint64_t v = rng();
    for (int j = 0; j < 8; ++j, v >>= 8) bytes[std::size_t(i + j)] = std::uint8_t(v);
  }
  bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[bytes[std::size_t(i)] >> 4]);
    text.push_back(hex[bytes[std::size_t(i)] & 15]);
  }
  return text;
}

}  // namespace qm
