#pragma once
// What the per-eye passthrough export wrote.

#include <optional>
#include <string>

#include "VADCore/Json.hpp"
#include "VADMedia/CutShortEnd.hpp"
#include "VADMedia/ExportedEyeVideo.hpp"

namespace qm {

struct EyeVideoExportReport {
  std::string inputPath;  // the clip as the caller named it, never a readable link
  ExportedEyeVideo left;
  ExportedEyeVideo right;
  // Set when the clip is cut short before the range's end: both movies end at the cut.
  std::optional<CutShortEnd> cutShort;

  bool operator==(const EyeVideoExportReport&) const = default;

  Json toJson() const;
  // Every key but "cutShort" is required (and those ExportedEyeVideo leaves optional). Throws
  // JsonDecodeError.
  static EyeVideoExportReport fromJson(const Json& json);
};

}  // namespace qm
