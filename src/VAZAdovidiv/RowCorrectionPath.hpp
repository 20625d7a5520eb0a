#pragma once
// The correction a rolling-shutter row correction sees at a fractional frame position. Inside
// the timeline it is the timeline's own correction (slerped between neighbouring samples);
// past either end the path goes on as it moved next to that end: the correction at
// end - d is mirrored about the end (c(end + d) = c(end) c(end - d)^-1 c(end)), so a steady pan
// keeps its pace. Clamping instead would give the first and last frames only half the row
// correction and make the picture jump there.
//
// Timelines of fewer than two samples have no motion to continue: their correction is used as
// it is. The mirrored position is itself clamped to the timeline.

#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"

namespace qm {

StabilizationQuaternion rowCorrectionAt(const StabilizationTimeline& timeline, double framePosition);

}  // namespace qm
