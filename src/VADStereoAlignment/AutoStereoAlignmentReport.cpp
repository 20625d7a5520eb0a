#include "VADStereoAlignment/AutoStereoAlignmentReport.hpp"

namespace qm {

Json AutoStereoAlignmentReport::toJson() const {
  Json j = Json::object();
  put(j, "leftImagePath", leftImagePath);
  put(j, "rightImagePath", rightImagePath);
  put(j, "score", score);
  put(j, "evaluatedCandidates", evaluatedCandidates);
  put(j, "matchedPointCount", matchedPointCount);
  put(j, "imageWidth", imageWidth);
  put(j, "imageHeight", imageHeight);
  put(j, "workingWidth", workingWidth);
  put(j, "workingHeight", workingHeight);
  put(j, "maxFeaturePoints", maxFeaturePoints);
  put(j, "translationRangeNormalized", translationRangeNormalized);
  put(j, "rollRangeDeg", rollRangeDeg);
  put(j, "scaleRange", scaleRange);
  put(j, "focus", focus);
  put(j, "alignmentSpace", alignmentSpace);
  put(j, "calibration", calibration);
  put(j, "note", note);
  return j;
}

AutoStereoAlignmentReport AutoStereoAlignmentReport::fromJson(const Json& j) {
  AutoStereoAlignmentReport r;
  r.leftImagePath = require<std::string>(j, "leftImagePath");
  r.rightImagePath = require<std::string>(j, "rightImagePath");
  r.score = require<double>(j, "score");
  r.evaluatedCandidates = require<std::int64_t>(j, "evaluatedCandidates");
  r.matchedPointCount = require<int>(j, "matchedPointCount");
  r.imageWidth = require<int>(j, "imageWidth");
  r.imageHeight = require<int>(j, "imageHeight");
  r.workingWidth = require<int>(j, "workingWidth");
  r.workingHeight = require<int>(j, "workingHeight");
  r.maxFeaturePoints = require<int>(j, "maxFeaturePoints");
  r.translationRangeNormalized = require<double>(j, "translationRangeNormalized");
  r.rollRangeDeg = require<double>(j, "rollRangeDeg");
  r.scaleRange = require<double>(j, "scaleRange");
  r.focus = require<AutoStereoAlignmentFocus>(j, "focus");
  r.alignmentSpace = require<AlignmentSpace>(j, "alignmentSpace");
  r.calibration = require<StereoAlignmentCalibration>(j, "calibration");
  r.note = require<std::string>(j, "note");
  return r;
}

}  // namespace qm
