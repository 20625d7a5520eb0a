#pragma once

#include <cstdint>

#include "VADCore/Json.hpp"

namespace qm {

// One row of a ".samples.json" index: where a dumped sample came from and where it went.
struct MetadataSampleIndexRecord {
  std::int64_t sampleIndex = 0;
  std::uint64_t inputOffset = 0;
  std::uint64_t outputOffset = 0;
  std::uint32_t size = 0;  // from the sample-size table, even when the file held fewer bytes

  bool operator==(const MetadataSampleIndexRecord&) const = default;
  Json toJson() const;
  static MetadataSampleIndexRecord fromJson(const Json& json);
};

}  // namespace qm
