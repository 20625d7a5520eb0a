#pragma once
// A 32-bit integer hash with good avalanche (every input bit flips about half the output
// bits), for seeded, repeatable noise in the synthetic pictures.

#include <cstdint>

namespace qm::testkit {

inline std::uint32_t mixBits(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

}  // namespace qm::testkit
