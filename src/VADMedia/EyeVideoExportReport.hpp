#pragma once
// What the per-eye passthrough export wrote.

#include <string>

#include "VADCore/Json.hpp"
#include "VADMedia/ExportedEyeVideo.hpp"

namespace qm {

struct EyeVideoExportReport {
  std::string inputPath;  // the clip as the caller named it, never a readable link
  ExportedEyeVideo left;
  ExportedEyeVideo right;

  bool operator==(const EyeVideoExportReport&) const = default;

  Json toJson() const;
  // Every key is required. Throws JsonDecodeError.
  static EyeVideoExportReport fromJson(const Json& json);
};

}  // namespace qm
