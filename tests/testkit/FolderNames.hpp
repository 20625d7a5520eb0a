#pragma once
// The names in a folder, sorted: what tests compare to show that a job left nothing behind;
// and the hidden folder an output is being built in.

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

// The hidden folder ".NAME.tmpdir-…" beside `destination` that it is being built in; empty
// when there is none.
inline std::filesystem::path buildingFolder(const std::filesystem::path& destination) {
  const std::string start = "." + destination.filename().string() + ".tmpdir-";
  for (const auto& e : std::filesystem::directory_iterator(destination.parent_path()))
    if (e.path().filename().string().starts_with(start)) return e.path();
  return {};
}

}  // namespace qm::testkit
