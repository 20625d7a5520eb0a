#include "VAZAdovidiv/RowCorrectionPath.hpp"

#include <cmath>

namespace qm {

StabilizationQuaternion rowCorrectionAt(const StabilizationTimeline& timeline, double framePosition) {
  if (timeline.samples.size() < 2 || !std::isfinite(framePosition)) return timeline.correction(framePosition);
  const double last = static_cast<double>(timeline.samples.size() - 1);
  double end = 0;
  if (framePosition < 0.0)
    end = 0.0;
  else if (framePosition > last)
    end = last;
  else
    return timeline.correction(framePosition);
  const StabilizationQuaternion atEnd = timeline.correction(end).normalized();
  const StabilizationQuaternion mirrored = timeline.correction(2.0 * end - framePosition).normalized();
  return atEnd.multiplied(mirrored.inverse()).multiplied(atEnd).normalized();
}

}  // namespace qm
