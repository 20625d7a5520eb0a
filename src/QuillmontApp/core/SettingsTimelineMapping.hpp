#pragma once
// From the user's settings to the timeline builder's full option set, and the preview key:
// the text that changes exactly when a new preview timeline is needed. The live preview and
// both export jobs use the same mapping, so the preview shows what an export will produce.
//
// Which settings matter to a timeline:
//   mode, strength, maxCorrectionDeg, yaw anchor/deadband/commit/hold/rate/acceleration,
//   continuousYaw, pitch and roll follow (switches and thresholds), horizon trims and the
//   three gravity-assist values. Each enters both the options (in follow and lock mode) and
//   the key. Lens, output, rolling shutter, de-warp and codec never do.
// The key also names the clip, since a timeline belongs to the clip it was built from.

#include <string>
#include <string_view>

#include "QuillmontApp/core/StabSettings.hpp"
#include "VADStabilization/StabilizationTimelineOptions.hpp"

namespace qm {

// Chooses by mode alone: follow smooths over `strength` seconds (at least 0.5, and 0.5 for
// NaN) within maxCorrectionDeg; lock over 2 s with any angle (360); off ignores the settings
// (0.5 s, 0 degrees). Every mode lets the builder adapt the basis to drone footage. Pure.
StabilizationTimelineOptions stabilizationTimelineOptions(const StabSettings& settings);

// The mode word and the nineteen timeline values in a fixed order, then the clip's path,
// joined with "|". Truth values are "true"/"false"; numbers their shortest round-trip text
// (2 -> "2.0"), with -0 written as 0. Pure.
std::string stabKey(const StabSettings& settings, std::string_view clipPath);

}  // namespace qm
