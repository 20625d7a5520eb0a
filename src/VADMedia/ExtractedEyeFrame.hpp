#pragma once
// One still written by the eye frame extraction.

#include <cstdint>
#include <string>

#include "VADCore/Json.hpp"

namespace qm {

struct ExtractedEyeFrame {
  std::string outputPath;
  std::int32_t sourceTrackID = 0;  // the container's track ID of the source video track
  double actualTimeSeconds = 0;    // the time of the frame actually decoded
  int width = 0;                   // of the written picture, after the display matrix
  int height = 0;

  bool operator==(const ExtractedEyeFrame&) const = default;

  Json toJson() const;
  // Every key is required. Throws JsonDecodeError.
  static ExtractedEyeFrame fromJson(const Json& json);
};

}  // namespace qm
