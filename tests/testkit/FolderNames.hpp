#pragma once
// The names in a folder, sorted: what tests compare to show that a job left nothing behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::testkit {

inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qm::testkit
