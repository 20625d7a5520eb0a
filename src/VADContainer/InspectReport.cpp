#include "VADContainer/InspectReport.hpp"

namespace qm {

namespace {

// Appends the pretty text of a value nested `indent` spaces deep. Strings hold no raw line
// feeds (the writer escapes them), so every line feed starts a new line of the value.
void appendNested(std::string& text, const Json& value, int indent) {
  for (char c : dumpPretty(value)) {
    text += c;
    if (c == '\n') text.append(static_cast<std::size_t>(indent), ' ');
  }
}

// Appends an object's keys in sorted order as the pretty writer lays them out, each value
// written by `value(key, json)`.
template <typename WriteValue>
void appendObject(std::string& text, const Json& object, int indent, WriteValue value) {
  text += "{";
  bool first = true;
  for (const auto& [key, json] : object.items()) {
    text += first ? "\n" : ",\n";
    first = false;
    text.append(static_cast<std::size_t>(indent + 2), ' ');
    text += dumpCompact(Json(key)) + ": ";
    value(key, json);
  }
  text += "\n";
  text.append(static_cast<std::size_t>(indent), ' ');
  text += "}";
}

}  // namespace

Json InspectReport::toJson() const {
  Json json = toJsonWithoutBoxes();
  json["container"]["topLevelBoxes"] = encodeValue(container.topLevelBoxes);
  return json;
}

std::string InspectReport::prettyJsonText() const {
  const Json json = toJsonWithoutBoxes();
  std::string text;
  appendObject(text, json, 0, [&](const std::string& key, const Json& value) {
    if (key != "container") return appendNested(text, value, 2);
    appendObject(text, value, 2, [&](const std::string& containerKey, const Json& containerValue) {
      if (containerKey == "topLevelBoxes") return ISOBoxReport::appendPrettyJson(text, container.topLevelBoxes, 4);
      appendNested(text, containerValue, 4);
    });
  });
  return text;
}

Json InspectReport::toJsonWithoutBoxes() const {
  Json json = Json::object();
  put(json, "schemaVersion", schemaVersion);
  put(json, "generatedAt", generatedAt);
  put(json, "inputPath", inputPath);
  put(json, "fileSizeBytes", fileSizeBytes);
  json["container"] = container.toJsonWithoutBoxes();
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
