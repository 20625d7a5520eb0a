#pragma once
// The whole content of a file, as the tests compare written files byte for byte.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qm::testkit {

// Empty when the file cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qm::testkit
