#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"

namespace qm {

// One sample description that looks like it carries the camera's metadata, and why.
struct DJIMetadataCandidate {
  std::optional<std::int64_t> trackIndex;
  std::optional<std::uint32_t> trackID;
  std::optional<std::string> format;
  std::string reason;                      // reason phrases joined by ", "; may be empty
  std::optional<std::string> printableText;  // absent when the description's text is empty

  bool operator==(const DJIMetadataCandidate&) const = default;
  Json toJson() const;
  static DJIMetadataCandidate fromJson(const Json& json);
};

}  // namespace qm
