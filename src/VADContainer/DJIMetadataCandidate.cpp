#include "VADContainer/DJIMetadataCandidate.hpp"

namespace qm {

Json DJIMetadataCandidate::toJson() const {
  Json json = Json::object();
  put(json, "trackIndex", trackIndex);
  put(json, "trackID", trackID);
  put(json, "format", format);
  put(json, "reason", reason);
  put(json, "printableText", printableText);
  return json;
}

DJIMetadataCandidate DJIMetadataCandidate::fromJson(const Json& json) {
  DJIMetadataCandidate c;
  c.trackIndex = optional<std::int64_t>(json, "trackIndex");
  c.trackID = optional<std::uint32_t>(json, "trackID");
  c.format = optional<std::string>(json, "format");
  c.reason = require<std::string>(json, "reason");
  c.printableText = optional<std::string>(json, "printableText");
  return c;
}

}  // namespace qm
