#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

// What VADInspector::inspect writes, and where.
struct InspectOptions {
  std::filesystem::path reportURL;                // the report JSON
  std::filesystem::path metadataOutputDirectory;  // receives the metadata sample dumps
  std::optional<std::filesystem::path> boxTreeURL;  // the box-tree text; absent: none written
  std::optional<std::int64_t> metadataSampleLimit;  // most samples dumped per track; absent: all
};

}  // namespace qm
