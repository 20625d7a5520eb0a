#include "VADMedia/EyeVideoExportReport.hpp"

namespace qm {

Json EyeVideoExportReport::toJson() const {
  Json j = Json::object();
  put(j, "inputPath", inputPath);
  put(j, "left", left);
  put(j, "right", right);
  put(j, "cutShort", cutShort);
  return j;
}

EyeVideoExportReport EyeVideoExportReport::fromJson(const Json& json) {
  EyeVideoExportReport r;
  r.inputPath = require<std::string>(json, "inputPath");
  r.left = require<ExportedEyeVideo>(json, "left");
  r.right = require<ExportedEyeVideo>(json, "right");
  r.cutShort = optional<CutShortEnd>(json, "cutShort");
  return r;
}

}  // namespace qm
