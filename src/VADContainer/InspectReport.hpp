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

  // dumpPretty(toJson()), made without a JSON tree of the boxes: that tree takes about 700
  // bytes per box, and a JSON tree cannot be taken down safely once memory has run out (its
  // destructor allocates), so a failure there would abort instead of throwing. Throws
  // JsonWriteError as dumpPretty does.
  std::string prettyJsonText() const;

 private:
  // toJson() with the container's "topLevelBoxes" an empty array.
  Json toJsonWithoutBoxes() const;
};

}  // namespace qm
