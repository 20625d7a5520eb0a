#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

// What VADInspector::inspect writes, and where.
struct InspectOptions {
  // Enough for any recording (a movie has a few hundred boxes, a fragmented one some ten per
  // fragment), while the box tree, its report rows and their text, some 600 bytes a box, stay
  // near 60 MB.
  static constexpr std::uint64_t defaultMaxBoxes = 100'000;

  std::filesystem::path reportURL;                // the report JSON
  std::filesystem::path metadataOutputDirectory;  // receives the metadata sample dumps
  std::optional<std::filesystem::path> boxTreeURL;  // the box-tree text; absent: none written
  std::optional<std::int64_t> metadataSampleLimit;  // most samples dumped per track; absent: all
  // Most boxes read from the file, at every level together; the walk stops there, with a
  // warning in the report.
  std::uint64_t maxBoxes = defaultMaxBoxes;
};

}  // namespace qm
