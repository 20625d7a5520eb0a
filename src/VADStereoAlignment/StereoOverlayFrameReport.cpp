#include "VADStereoAlignment/StereoOverlayFrameReport.hpp"

namespace qm {

Json StereoOverlayFrameReport::toJson() const {
  Json j = Json::object();
  put(j, "leftImagePath", leftImagePath);
  put(j, "rightImagePath", rightImagePath);
  put(j, "outputPath", outputPath);
  put(j, "mode", mode);
  put(j, "opacity", opacity);
  put(j, "width", width);
  put(j, "height", height);
  put(j, "requestedAlignmentSpace", requestedAlignmentSpace);
  put(j, "appliedAlignmentSpace", appliedAlignmentSpace);
  put(j, "calibrationApplied", calibrationApplied);
  return j;
}

StereoOverlayFrameReport StereoOverlayFrameReport::fromJson(const Json& j) {
  StereoOverlayFrameReport r;
  r.leftImagePath = require<std::string>(j, "leftImagePath");
  r.rightImagePath = require<std::string>(j, "rightImagePath");
  r.outputPath = require<std::string>(j, "outputPath");
  r.mode = require<StereoOverlayMode>(j, "mode");
  r.opacity = require<double>(j, "opacity");
  r.width = require<int>(j, "width");
  r.height = require<int>(j, "height");
  r.requestedAlignmentSpace = optional<AlignmentSpace>(j, "requestedAlignmentSpace");
  r.appliedAlignmentSpace = optional<AlignmentSpace>(j, "appliedAlignmentSpace");
  r.calibrationApplied = require<bool>(j, "calibrationApplied");
  return r;
}

}  // namespace qm
