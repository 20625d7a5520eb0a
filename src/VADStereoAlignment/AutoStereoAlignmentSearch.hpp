#pragma once
// The working steps of the automatic stereo aligner, as plain functions: grey working
// pictures, feature points on the left eye, candidate grids, and the correlation score of one
// candidate similarity transform of the right eye. AutoStereoAligner strings them together.
//
// Working pictures are in y-down pixels: (x, y) is column x, row y, row 0 on top.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "VADStereoAlignment/AutoStereoAlignmentFocus.hpp"

namespace qm {

struct GrayImage {
  int width = 0;           // working size
  int height = 0;
  int originalWidth = 0;   // the file's pixel size
  int originalHeight = 0;
  std::vector<double> pixels;  // width·height grey values 0...1, row-major, top row first

  double at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }

  // The file scaled down (never up) so that its longer side is at most maxDimension:
  // k = min(maxDimension / max(w, h), 1), size max(round(k·w), 1) x max(round(k·h), 1), area
  // resampling of the premultiplied 8-bit pixels, grey = 0.299 R + 0.587 G + 0.114 B.
  // Throws AutoStereoAlignerError::imageLoadFailed naming the file.
  static GrayImage load(const std::filesystem::path& path, int maxDimension);
};

struct FeaturePoint {
  double x = 0;       // working column
  double y = 0;       // working row
  double value = 0;   // the left grey value there
  double weight = 0;  // gradient strength
};

// Bright, high-gradient points of the focus region, strongest first (ties keep scan order),
// at most max(maxCount, 0) of them.
std::vector<FeaturePoint> selectFeaturePoints(const GrayImage& image, int maxCount, AutoStereoAlignmentFocus focus);

// Longest candidate grid the search accepts.
inline constexpr std::size_t maxStrideValueCount = 100000;

// a, a + step, a + 2·step, ... by repeated addition while the value is <= b + step/2; [a] when
// step is not above 0; empty when a > b + step/2 or the comparison fails. The grid's length is
// worked out first: none when it would exceed maxStrideValueCount (an infinite or huge range).
std::optional<std::vector<double>> strideValues(double a, double b, double step);

// Matched points a candidate needs: 64 below 192 selected points, else a third of them.
std::size_t requiredMatchedPoints(std::size_t pointCount);

struct CandidateScore {
  double score;  // Pearson correlation, or the most negative finite double when invalid
  int matched;   // points whose sample fell inside the right picture
};

// The correlation between the points' left grey values and the right picture sampled where
// the candidate (shift tx, ty in working pixels, roll in degrees, scale s about the centre
// ((W - 1)/2, (H - 1)/2)) sends them. Invalid without enough matched points.
CandidateScore scoreCandidate(const GrayImage& right, const std::vector<FeaturePoint>& points, double tx, double ty,
                              double rollDeg, double scale);

}  // namespace qm
