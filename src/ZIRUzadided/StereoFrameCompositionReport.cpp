#include "ZIRUzadided/StereoFrameCompositionReport.hpp"

namespace qm {

Json StereoFrameCompositionReport::toJson() const {
  Json j = Json::object();
  put(j, "leftImagePath", leftImagePath);
  put(j, "rightImagePath", rightImagePath);
  put(j, "outputPath", outputPath);
  put(j, "layout", layout);
  put(j, "leftWidth", leftWidth);
  put(j, "leftHeight", leftHeight);
  put(j, "rightWidth", rightWidth);
  put(j, "rightHeight", rightHeight);
  put(j, "outputWidth", outputWidth);
  put(j, "outputHeight", outputHeight);
  put(j, "requestedAlignmentSpace", requestedAlignmentSpace);
  put(j, "appliedAlignmentSpace", appliedAlignmentSpace);
  put(j, "calibrationApplied", calibrationApplied);
  put(j, "appliedAlignment", appliedAlignment);
  return j;
}

StereoFrameCompositionReport StereoFrameCompositionReport::fromJson(const Json& j) {
  StereoFrameCompositionReport r;
  r.leftImagePath = require<std::string>(j, "leftImagePath");
  r.rightImagePath = require<std::string>(j, "rightImagePath");
  r.outputPath = require<std::string>(j, "outputPath");
  r.layout = require<StereoFrameLayout>(j, "layout");
  r.leftWidth = require<int>(j, "leftWidth");
  r.leftHeight = require<int>(j, "leftHeight");
  r.rightWidth = require<int>(j, "rightWidth");
  r.rightHeight = require<int>(j, "rightHeight");
  r.outputWidth = require<int>(j, "outputWidth");
  r.outputHeight = require<int>(j, "outputHeight");
  r.requestedAlignmentSpace = optional<AlignmentSpace>(j, "requestedAlignmentSpace");
  r.appliedAlignmentSpace = optional<AlignmentSpace>(j, "appliedAlignmentSpace");
  r.calibrationApplied = require<bool>(j, "calibrationApplied");
  r.appliedAlignment = optional<ManualEyeAlignment>(j, "appliedAlignment");
  return r;
}

}  // namespace qm
