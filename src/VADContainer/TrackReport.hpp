#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VADContainer/MediaTrack.hpp"
#include "VADContainer/SampleDescription.hpp"
#include "VADContainer/TrackKind.hpp"
#include "VADCore/Json.hpp"

namespace qm {

// One track of the inspection report: the track's own values plus the figures derived from them.
struct TrackReport {
  std::int64_t index = 0;  // position among the file's tracks
  std::optional<std::uint32_t> trackID;
  TrackKind kind = TrackKind::unknown;
  std::optional<std::string> handlerType;
  std::optional<std::string> handlerName;
  std::vector<std::string> formats;  // every sample description's format, repeats included
  std::vector<SampleDescription> sampleDescriptions;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<double> durationSeconds;  // media duration / media timescale
  std::optional<std::uint32_t> timescale;
  std::uint32_t sampleCount = 0;
  std::optional<double> estimatedFrameRate;  // video tracks only
  std::int64_t chunkCount = 0;
  std::optional<std::uint64_t> firstChunkOffset;
  std::vector<std::string> warnings;

  TrackReport() = default;
  TrackReport(std::int64_t index, const MediaTrack& track);

  bool operator==(const TrackReport&) const = default;
  Json toJson() const;
  static TrackReport fromJson(const Json& json);
};

}  // namespace qm
