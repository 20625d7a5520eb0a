#pragma once
// Finds the global similarity transform (shift, roll, uniform scale about the picture's
// centre) under which the right eye best matches the left one, from two still pictures of
// the same stereo moment. Candidates are scored by the correlation of grey values at
// high-gradient points of the left eye, first on a coarse grid, then on a fine grid around
// the coarse best. The result comes back as a calibration for the options' space.
//
// The search measures in y-down working pixels; the calibration holds the alignment in the
// sense of AlignmentImageTransform (y up: a positive translateYNormalized moves the right
// picture up, a positive rollDeg turns it counter-clockwise), so applying it to the right
// picture makes it match the left one. Stateless; runs on the caller's thread.

#include "VADStereoAlignment/AutoStereoAlignerError.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentOptions.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentReport.hpp"

namespace qm {

class AutoStereoAligner {
 public:
  // The fixed note of every report.
  static const char* const note;

  AutoStereoAligner() = default;

  // Throws AutoStereoAlignerError: searchRangeUnusable for a search range that is not a
  // finite number or whose candidate grid would be longer than maxStrideValueCount (tested
  // before anything is read), imageLoadFailed, imageSizeMismatch (working sizes differ),
  // notEnoughFeaturePoints (fewer than 64). No valid candidate at all is not an error: the
  // report then carries shift 0, roll 0, scale 1 and the most negative finite score.
  AutoStereoAlignmentReport align(const AutoStereoAlignmentOptions& options) const;
};

}  // namespace qm
