#include "VADContainer/ExtractedMetadataFile.hpp"

namespace qm {

Json ExtractedMetadataFile::toJson() const {
  Json json = Json::object();
  put(json, "trackIndex", trackIndex);
  put(json, "trackID", trackID);
  put(json, "format", format);
  put(json, "path", path);
  put(json, "sampleIndexPath", sampleIndexPath);
  put(json, "sampleCount", sampleCount);
  put(json, "bytesWritten", bytesWritten);
  return json;
}

ExtractedMetadataFile ExtractedMetadataFile::fromJson(const Json& json) {
  ExtractedMetadataFile f;
  f.trackIndex = require<std::int64_t>(json, "trackIndex");
  f.trackID = optional<std::uint32_t>(json, "trackID");
  f.format = optional<std::string>(json, "format");
  f.path = require<std::string>(json, "path");
  f.sampleIndexPath = optional<std::string>(json, "sampleIndexPath");
  f.sampleCount = require<std::int64_t>(json, "sampleCount");
  f.bytesWritten = require<std::uint64_t>(json, "bytesWritten");
  return f;
}

}  // namespace qm
