#pragma once
// One movie written by the per-eye passthrough export. Size and frame rate describe the
// source track (the natural size, before its display matrix).

#include <cstdint>
#include <optional>
#include <string>

#include "VADCore/Json.hpp"

namespace qm {

struct ExportedEyeVideo {
  std::string outputPath;
  std::int32_t sourceTrackID = 0;  // the container's track ID of the source video track
  double width = 0;
  double height = 0;
  float nominalFrameRate = 0;
  double durationSeconds = 0;  // the exported range's length at timescale 600
  bool includedAudio = false;  // an audio track was written into this movie
  // Set when the movie was to hold sound and the clip's sound is cut short before the movie's
  // end: where, in the clip's time, its whole sound ends (the movie's sound ends there; at or
  // before the movie's start it holds none).
  std::optional<double> audioEndSeconds;
  std::int64_t preservedMetadataTrackCount = 0;  // tracks neither video nor audio written into it

  bool operator==(const ExportedEyeVideo&) const = default;

  Json toJson() const;
  // Every key but "audioEndSeconds" is required. Throws JsonDecodeError.
  static ExportedEyeVideo fromJson(const Json& json);
};

}  // namespace qm
