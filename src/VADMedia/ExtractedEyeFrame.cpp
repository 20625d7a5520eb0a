#include "VADMedia/ExtractedEyeFrame.hpp"

namespace qm {

Json ExtractedEyeFrame::toJson() const {
  Json j = Json::object();
  put(j, "outputPath", outputPath);
  put(j, "sourceTrackID", sourceTrackID);
  put(j, "actualTimeSeconds", actualTimeSeconds);
  put(j, "width", width);
  put(j, "height", height);
  return j;
}

ExtractedEyeFrame ExtractedEyeFrame::fromJson(const Json& json) {
  ExtractedEyeFrame f;
  f.outputPath = require<std::string>(json, "outputPath");
  f.sourceTrackID = require<std::int32_t>(json, "sourceTrackID");
  f.actualTimeSeconds = require<double>(json, "actualTimeSeconds");
  f.width = require<int>(json, "width");
  f.height = require<int>(json, "height");
  return f;
}

}  // namespace qm
