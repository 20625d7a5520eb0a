#pragma once
// Eight random hexadecimal digits that make a temporary file's name unlikely to be taken.

#include <random>
#include <string>

namespace qm {

inline std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string s;
  auto v = rng();
  for (int i = 0; i < 8; ++i) {
    s.push_back(hex[v & 15]);
    v >>= 4;
  }
  return s;
}

}  // namespace qm
