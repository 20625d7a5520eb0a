#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"

namespace qm {

// One metadata track dumped by MetadataExtractor: its raw ".bin" dump and ".samples.json" index.
struct ExtractedMetadataFile {
  std::int64_t trackIndex = 0;
  std::optional<std::uint32_t> trackID;
  std::optional<std::string> format;  // the first sample description's format, unescaped
  std::string path;
  std::optional<std::string> sampleIndexPath;
  std::int64_t sampleCount = 0;
  std::uint64_t bytesWritten = 0;

  bool operator==(const ExtractedMetadataFile&) const = default;
  Json toJson() const;
  static ExtractedMetadataFile fromJson(const Json& json);
};

}  // namespace qm
