#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VADContainer/ContainerReport.hpp"
#include "VADContainer/DJIMetadataCandidate.hpp"
#include "VADContainer/ExtractedMetadataFile.hpp"
#include "VADContainer/TrackReport.hpp"
#include "VADCore/Json.hpp"

namespace qm {

// The container inspector's description of one recorded file.
struct InspectReport {
  std::int64_t schemaVersion = 1;
  std::string generatedAt;  // UTC, whole seconds, e.g. "2026-12-12T22:08:10Z"
  std::string inputPath;
  std::uint64_t fileSizeBytes = 0;
  ContainerReport container;
  std::vector<TrackReport> tracks;    // every track in file order
  std::vector<TrackReport> video;     // the tracks of each kind again, in the same order
  std::vector<TrackReport> audio;
  std::vector<TrackReport> metadata;
  std::vector<DJIMetadataCandidate> djiMetadataCandidates;
  std::vector<ExtractedMetadataFile> extractedMetadataFiles;
  std::vector<std::string> warnings;

  bool operator==(const InspectReport&) const = default;
  Json toJson() const;
  static InspectReport fromJson(const Json& json);
};

}  // namespace qm
