#include "VADMedia/EyeFrameExtractionReport.hpp"

namespace qm {

Json EyeFrameExtractionReport::toJson() const {
  Json j = Json::object();
  put(j, "inputPath", inputPath);
  put(j, "requestedTimeSeconds", requestedTimeSeconds);
  put(j, "left", left);
  put(j, "right", right);
  return j;
}

EyeFrameExtractionReport EyeFrameExtractionReport::fromJson(const Json& json) {
  EyeFrameExtractionReport r;
  r.inputPath = require<std::string>(json, "inputPath");
  r.requestedTimeSeconds = require<double>(json, "requestedTimeSeconds");
  r.left = require<ExtractedEyeFrame>(json, "left");
  r.right = require<ExtractedEyeFrame>(json, "right");
  return r;
}

}  // namespace qm
