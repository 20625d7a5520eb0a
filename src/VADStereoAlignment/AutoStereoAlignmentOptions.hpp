#pragma once
// What AutoStereoAligner searches: the two eye pictures, the labels copied into the resulting
// calibration, the working size, the number of feature points and the half-widths of the
// search. Values are stored as given; the aligner refuses ranges it cannot search.

#include <filesystem>
#include <string>

#include "VADStereoAlignment/AlignmentSpace.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentFocus.hpp"

namespace qm {

struct AutoStereoAlignmentOptions {
  std::filesystem::path leftImageURL;
  std::filesystem::path rightImageURL;
  std::string name;                          // the calibration's name
  int leftStreamIndex = 0;                   // copied into the calibration
  int rightStreamIndex = 1;
  int maxDimension = 1024;                   // longest side of the working pictures, pixels
  int maxFeaturePoints = 1200;               // points kept after ranking; below 0 counts as 0
  double translationRangeNormalized = 0.05;  // half-width of the shift search, fraction of the working size
  double rollRangeDeg = 2;                   // half-width of the roll search, degrees
  double scaleRange = 0.02;                  // half-width of the scale search around 1
  AutoStereoAlignmentFocus focus = AutoStereoAlignmentFocus::balanced;
  AlignmentSpace alignmentSpace = AlignmentSpace::fisheye;  // the space the result is declared for
};

}  // namespace qm
