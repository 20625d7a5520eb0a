#pragma once
// The automatic aligner's result: the best candidate's score and overlap, the picture and
// working sizes, the options it ran with, and the calibration that carries the found
// right-eye alignment.

#include <cstdint>
#include <string>

#include "VADCore/Json.hpp"
#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentFocus.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"

namespace qm {

struct AutoStereoAlignmentReport {
  std::string leftImagePath;
  std::string rightImagePath;
  double score = 0;             // correlation of the chosen candidate
  std::int64_t evaluatedCandidates = 0;  // candidates scored in both passes
  int matchedPointCount = 0;    // feature points inside the right picture for the chosen candidate
  int imageWidth = 0;           // the left picture's size before downscaling
  int imageHeight = 0;
  int workingWidth = 0;
  int workingHeight = 0;
  int maxFeaturePoints = 0;
  double translationRangeNormalized = 0;
  double rollRangeDeg = 0;
  double scaleRange = 0;
  AutoStereoAlignmentFocus focus = AutoStereoAlignmentFocus::balanced;
  AlignmentSpace alignmentSpace = AlignmentSpace::fisheye;
  StereoAlignmentCalibration calibration;
  std::string note;

  // Every key; decoding requires every key.
  Json toJson() const;
  static AutoStereoAlignmentReport fromJson(const Json& j);
};

}  // namespace qm
