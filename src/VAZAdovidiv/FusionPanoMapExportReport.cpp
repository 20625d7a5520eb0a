#include "VAZAdovidiv/FusionPanoMapExportReport.hpp"

namespace qm {

Json FusionPanoMapExportReport::toJson() const {
  Json j = Json::object();
  put(j, "settingPath", settingPath);
  put(j, "csvPath", csvPath);
  put(j, "nodeName", nodeName);
  put(j, "frameRate", frameRate);
  put(j, "sourceFrameStart", sourceFrameStart);
  put(j, "sourceFrameEnd", sourceFrameEnd);
  put(j, "keyframeStep", keyframeStep);
  put(j, "writtenKeyframeCount", writtenKeyframeCount);
  put(j, "correctionDirection", correctionDirection);
  put(j, "rotationSigns", rotationSigns);
  put(j, "rotateXRangeDeg", rotateXRangeDeg);
  put(j, "rotateYRangeDeg", rotateYRangeDeg);
  put(j, "rotateZRangeDeg", rotateZRangeDeg);
  put(j, "note", note);
  return j;
}

FusionPanoMapExportReport FusionPanoMapExportReport::fromJson(const Json& json) {
  FusionPanoMapExportReport r;
  r.settingPath = require<std::string>(json, "settingPath");
  r.csvPath = optional<std::string>(json, "csvPath");
  r.nodeName = require<std::string>(json, "nodeName");
  r.frameRate = require<float>(json, "frameRate");
  r.sourceFrameStart = require<std::int64_t>(json, "sourceFrameStart");
  r.sourceFrameEnd = require<std::int64_t>(json, "sourceFrameEnd");
  r.keyframeStep = require<std::int64_t>(json, "keyframeStep");
  r.writtenKeyframeCount = require<std::int64_t>(json, "writtenKeyframeCount");
  r.correctionDirection = require<FusionPanoMapCorrectionDirection>(json, "correctionDirection");
  r.rotationSigns = require<FusionPanoMapRotationSigns>(json, "rotationSigns");
  r.rotateXRangeDeg = require<ClosedDoubleRange>(json, "rotateXRangeDeg");
  r.rotateYRangeDeg = require<ClosedDoubleRange>(json, "rotateYRangeDeg");
  r.rotateZRangeDeg = require<ClosedDoubleRange>(json, "rotateZRangeDeg");
  r.note = require<std::string>(json, "note");
  return r;
}

}  // namespace qm
