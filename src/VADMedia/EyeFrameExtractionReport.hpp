#pragma once
// What the eye frame extraction wrote: the two stills of one requested time.

#include <string>

#include "VADCore/Json.hpp"
#include "VADMedia/ExtractedEyeFrame.hpp"

namespace qm {

struct EyeFrameExtractionReport {
  std::string inputPath;            // the clip as the caller named it, never a readable link
  double requestedTimeSeconds = 0;  // as asked
  ExtractedEyeFrame left;
  ExtractedEyeFrame right;

  bool operator==(const EyeFrameExtractionReport&) const = default;

  Json toJson() const;
  // Every key is required. Throws JsonDecodeError.
  static EyeFrameExtractionReport fromJson(const Json& json);
};

}  // namespace qm
