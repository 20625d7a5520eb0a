#include "VADMedia/CutShortEnd.hpp"

namespace qm {

Json CutShortEnd::toJson() const {
  Json j = Json::object();
  put(j, "requestedEndSeconds", requestedEndSeconds);
  put(j, "endSeconds", endSeconds);
  put(j, "leftOutFrameCount", leftOutFrameCount);
  return j;
}

CutShortEnd CutShortEnd::fromJson(const Json& json) {
  CutShortEnd v;
  v.requestedEndSeconds = require<double>(json, "requestedEndSeconds");
  v.endSeconds = require<double>(json, "endSeconds");
  v.leftOutFrameCount = require<std::int64_t>(json, "leftOutFrameCount");
  return v;
}

}  // namespace qm
