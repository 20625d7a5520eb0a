#pragma once
// The parts of a temporary file's name beside its destination: ".NAME.MARKER-" and eight
// random hexadecimal digits that make the name unlikely to be taken.

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "VADCore/FileNameLimit.hpp"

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

// The folder a destination's hidden siblings go in: the destination's own.
inline std::filesystem::path siblingFolder(const std::filesystem::path& destination) {
  return destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
}

// ".NAME.MARKER-" for a hidden name beside `destination`, NAME its file name cut short where
// needed, so that the prefix, the eight random digits and an extension of up to 16 bytes fit
// in a name of the folder however long the destination's name is. At most the first 200
// bytes of the name are kept, and a cut never splits a UTF-8 character: vfat and exFAT refuse
// a name that is not UTF-8.
inline std::string temporaryNamePrefix(const std::filesystem::path& destination, std::string_view marker) {
  constexpr std::size_t kRandomDigits = 8, kExtensionRoom = 16, kLongestKept = 200;
  const std::size_t limit = fileNameLimit(siblingFolder(destination));
  const std::size_t overhead = 3 + marker.size() + kRandomDigits + kExtensionRoom;  // ".", ".", "-"
  std::size_t kept = limit > overhead ? std::min(limit - overhead, kLongestKept) : 1;
  std::string base = destination.filename().string();
  if (base.size() > kept) {
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80; };
    while (kept > 0 && continues(kept)) --kept;
    base.resize(kept);
  }
  return "." + base + "." + std::string(marker) + "-";
}

// Whether `name` starts with `prefix` and eight random digits: a temporary name made with them.
inline bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 8 || name.substr(0, prefix.size()) != prefix) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace qm
