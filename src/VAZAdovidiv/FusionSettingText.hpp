#pragma once
// The two texts of a Fusion PanoMap export, built whole in memory:
//
// - the ".setting" text: a DaVinci Resolve Fusion node preset with one PanoMap node whose
//   Rotate.X, Rotate.Y and Rotate.Z inputs are driven by three BezierSpline nodes named after
//   it (nodeName + "RotateX" ...), each key linear (its handles a third of the way towards
//   the neighbouring keys);
// - the keyframe CSV: a header and one line per angle sample.
//
// Numbers never depend on the process locale: formatNumber is C's "%.15g" with trailing zeros
// and a trailing point removed, the CSV uses C's "%.9f" and "%.12f".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VAZAdovidiv/FusionPanoMapAngleSample.hpp"

namespace qm {

class FusionSettingText {
 public:
  FusionSettingText() = delete;

  struct SplineKeyframe {
    std::int64_t frame = 0;
    double value = 0;  // degrees
  };
  struct SplineColor {
    int red = 0, green = 0, blue = 0;
  };

  // "0" for NaN, infinities and magnitudes below 1e-12; else "%.15g", and when that has a
  // point and no exponent, without trailing zeros and then without a trailing point.
  static std::string formatNumber(double value);

  // Whether a name can key a node bare: a letter (Unicode L or M) or "_" first, then letters,
  // "_" or decimal digits. Invalid UTF-8 is not.
  static bool isFusionIdentifier(std::string_view name);

  // Backslashes doubled, then double quotes preceded by a backslash.
  static std::string escaped(std::string_view text);

  // One BezierSpline node.
  static std::string splineBlock(std::string_view name, SplineColor color, const std::vector<SplineKeyframe>& keyframes);

  // The whole ".setting" text for the chosen keyframes; it ends with "}" and no line feed.
  static std::string buildSetting(const std::vector<FusionPanoMapAngleSample>& keyframes, std::string_view nodeName,
                                  std::string_view fromProjection, std::string_view toProjection, bool connectMediaIn);

  // The whole CSV: header, one line per sample, each line ended by a line feed.
  static std::string buildCSV(const std::vector<FusionPanoMapAngleSample>& angles);
};

}  // namespace qm
