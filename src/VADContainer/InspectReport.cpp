#include "VADContainer/InspectReport.hpp"

namespace qm {

Json InspectReport::toJson() const {
  Json json = Json::object();
  put(json, "schemaVersion", schemaVersion);
  put(json, "generatedAt", generatedAt);
  put(json, "inputPath", inputPath);
  put(json, "fileSizeBytes", fileSizeBytes);
  put(json, "container", container);
  put(json, "tracks", tracks);
  put(json, "video", video);
  put(json, "audio", audio);
  put(json, "metadata", metadata);
  put(json, "djiMetadataCandidates", djiMetadataCandidates);
  put(json, "extractedMetadataFiles", extractedMetadataFiles);
  put(json, "warnings", warnings);
  return json;
}

InspectReport InspectReport::fromJson(const Json& json) {
  InspectReport r;
  r.schemaVersion = require<std::int64_t>(json, "schemaVersion");
  r.generatedAt = require<std::string>(json, "generatedAt");
  r.inputPath = require<std::string>(json, "inputPath");
  r.fileSizeBytes = require<std::uint64_t>(json, "fileSizeBytes");
  r.container = require<ContainerReport>(json, "container");
  r.tracks = require<std::vector<TrackReport>>(json, "tracks");
  r.video = require<std::vector<TrackReport>>(json, "video");
  r.audio = require<std::vector<TrackReport>>(json, "audio");
  r.metadata = require<std::vector<TrackReport>>(json, "metadata");
  r.djiMetadataCandidates = require<std::vector<DJIMetadataCandidate>>(json, "djiMetadataCandidates");
  r.extractedMetadataFiles = require<std::vector<ExtractedMetadataFile>>(json, "extractedMetadataFiles");
  r.warnings = require<std::vector<std::string>>(json, "warnings");
  return r;
}

}  // namespace qm
