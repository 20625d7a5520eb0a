#include "VADStereoAlignment/AutoStereoAligner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "VADCore/UTF8Text.hpp"
#include "VADStereoAlignment/AutoStereoAlignmentSearch.hpp"

namespace qm {

const char* const AutoStereoAligner::note =
    "MVP auto alignment estimates a global right-eye preview transform from high-gradient image points. Far focus "
    "prioritizes distant/horizon-region vertical agreement. This is not a replacement for fisheye camera "
    "calibration or nonlinear stereo rectification.";

namespace {

struct Candidate {
  double tx = 0, ty = 0, roll = 0, scale = 1;
  double score = -std::numeric_limits<double>::max();
  int matched = 0;
};

struct Grids {
  std::vector<double> tx, ty, roll, scale;
};

// The state of one search.
struct CandidateSearch {
  const GrayImage& right;
  const std::vector<FeaturePoint>& points;
  std::int64_t evaluatedCandidates = 0;
  Candidate best;

  // Scales ascending outermost, then roll, ty and tx; only scales strictly between 0.8 and
  // 1.2 are scored; a candidate must beat the incumbent strictly.
  void run(const Grids& grids) {
    for (double scale : grids.scale) {
      if (!(scale > 0.8 && scale < 1.2)) continue;
      for (double roll : grids.roll)
        for (double ty : grids.ty)
          for (double tx : grids.tx) {
            const CandidateScore s = scoreCandidate(right, points, tx, ty, roll, scale);
            ++evaluatedCandidates;
            if (s.score > best.score) best = {tx, ty, roll, scale, s.score, s.matched};
          }
    }
  }
};

std::vector<double> grid(double a, double b, double step, const char* option) {
  auto values = strideValues(a, b, step);
  if (!values) throw AutoStereoAlignerError::searchRangeUnusable(option);
  return *values;
}

void checkRanges(const AutoStereoAlignmentOptions& options) {
  if (!std::isfinite(options.translationRangeNormalized))
    throw AutoStereoAlignerError::searchRangeUnusable("translationRangeNormalized");
  if (!std::isfinite(options.rollRangeDeg)) throw AutoStereoAlignerError::searchRangeUnusable("rollRangeDeg");
  if (!std::isfinite(options.scaleRange)) throw AutoStereoAlignerError::searchRangeUnusable("scaleRange");
  // The grids that depend on the options alone, measured before any picture is read.
  grid(-options.rollRangeDeg, options.rollRangeDeg, 0.5, "rollRangeDeg");
  grid(1 - options.scaleRange, 1 + options.scaleRange, 0.01, "scaleRange");
}

// max(round(t·size), 4), refused when it does not fit a grid.
double maxShift(double t, int size) {
  const double shift = std::round(t * size);
  if (!(std::fabs(shift) <= static_cast<double>(maxStrideValueCount)))
    throw AutoStereoAlignerError::searchRangeUnusable("translationRangeNormalized");
  return std::max(shift, 4.0);
}

ManualEyeAlignment alignmentOf(const Candidate& best, int width, int height) {
  // The search's shift and roll are y-down; the calibration's are y-up.
  ManualEyeAlignment a;
  a.translateXNormalized = best.tx / width;
  a.translateYNormalized = best.ty == 0 ? 0.0 : -best.ty / height;
  a.rollDeg = best.roll == 0 ? 0.0 : -best.roll;
  a.scale = best.scale;
  return a;
}

StereoAlignmentCalibration calibrationOf(const ManualEyeAlignment& a, const AutoStereoAlignmentOptions& options) {
  StereoAlignmentCalibration c;
  c.version = 1;
  c.name = options.name;
  c.referenceEye = StereoEye::left;
  c.leftStreamIndex = options.leftStreamIndex;
  c.rightStreamIndex = options.rightStreamIndex;
  c.swapEyes = false;
  c.rightEyeManualAlignment = a;
  c.alignmentSpace = options.alignmentSpace;
  if (options.alignmentSpace == AlignmentSpace::fisheye) c.fisheyeSpaceAlignment = a;
  if (options.alignmentSpace == AlignmentSpace::erp) c.erpSpaceAlignment = a;
  c.rightToLeftOffsetNS = 0;
  return c;
}

}  // namespace

AutoStereoAlignmentReport AutoStereoAligner::align(const AutoStereoAlignmentOptions& options) const {
  checkRanges(options);
  const GrayImage left = GrayImage::load(options.leftImageURL, options.maxDimension);
  const GrayImage right = GrayImage::load(options.rightImageURL, options.maxDimension);
  if (left.width != right.width || left.height != right.height) throw AutoStereoAlignerError::imageSizeMismatch();
  const int W = left.width, H = left.height;

  const std::vector<FeaturePoint> points = selectFeaturePoints(left, options.maxFeaturePoints, options.focus);
  if (points.size() < 64) throw AutoStereoAlignerError::notEnoughFeaturePoints(static_cast<int>(points.size()));

  const double shiftX = maxShift(options.translationRangeNormalized, W);
  const double shiftY = maxShift(options.translationRangeNormalized, H);
  const double c = std::min(8.0, std::max(2.0, std::floor(std::min(shiftX, shiftY) / 4)));

  CandidateSearch search{right, points};
  search.run({grid(-shiftX, shiftX, c, "translationRangeNormalized"),
              grid(-shiftY, shiftY, c, "translationRangeNormalized"),
              grid(-options.rollRangeDeg, options.rollRangeDeg, 0.5, "rollRangeDeg"),
              grid(1 - options.scaleRange, 1 + options.scaleRange, 0.01, "scaleRange")});
  const Candidate coarse = search.best;
  search.run({grid(coarse.tx - c, coarse.tx + c, 1.0, "translationRangeNormalized"),
              grid(coarse.ty - c, coarse.ty + c, 1.0, "translationRangeNormalized"),
              grid(coarse.roll - 0.5, coarse.roll + 0.5, 0.1, "rollRangeDeg"),
              grid(coarse.scale - 0.01, coarse.scale + 0.01, 0.0025, "scaleRange")});
  const Candidate& best = search.best;

  AutoStereoAlignmentReport report;
  report.leftImagePath = pathText(options.leftImageURL);
  report.rightImagePath = pathText(options.rightImageURL);
  report.score = best.score;
  report.evaluatedCandidates = search.evaluatedCandidates;
  report.matchedPointCount = best.matched;
  report.imageWidth = left.originalWidth;
  report.imageHeight = left.originalHeight;
  report.workingWidth = W;
  report.workingHeight = H;
  report.maxFeaturePoints = options.maxFeaturePoints;
  report.translationRangeNormalized = options.translationRangeNormalized;
  report.rollRangeDeg = options.rollRangeDeg;
  report.scaleRange = options.scaleRange;
  report.focus = options.focus;
  report.alignmentSpace = options.alignmentSpace;
  report.calibration = calibrationOf(alignmentOf(best, W, H), options);
  report.note = note;
  return report;
}

}  // namespace qm
