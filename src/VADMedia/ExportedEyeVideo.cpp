#include "VADMedia/ExportedEyeVideo.hpp"

namespace qm {

Json ExportedEyeVideo::toJson() const {
  Json j = Json::object();
  put(j, "outputPath", outputPath);
  put(j, "sourceTrackID", sourceTrackID);
  put(j, "width", width);
  put(j, "height", height);
  put(j, "nominalFrameRate", nominalFrameRate);
  put(j, "durationSeconds", durationSeconds);
  put(j, "includedAudio", includedAudio);
  put(j, "audioEndSeconds", audioEndSeconds);
  put(j, "preservedMetadataTrackCount", preservedMetadataTrackCount);
  return j;
}

ExportedEyeVideo ExportedEyeVideo::fromJson(const Json& json) {
  ExportedEyeVideo v;
  v.outputPath = require<std::string>(json, "outputPath");
  v.sourceTrackID = require<std::int32_t>(json, "sourceTrackID");
  v.width = require<double>(json, "width");
  v.height = require<double>(json, "height");
  v.nominalFrameRate = require<float>(json, "nominalFrameRate");
  v.durationSeconds = require<double>(json, "durationSeconds");
  v.includedAudio = require<bool>(json, "includedAudio");
  v.audioEndSeconds = optional<double>(json, "audioEndSeconds");
  v.preservedMetadataTrackCount = require<std::int64_t>(json, "preservedMetadataTrackCount");
  return v;
}

}  // namespace qm
