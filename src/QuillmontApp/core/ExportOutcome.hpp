#pragma once
// What a job that ended well tells its queue row beyond "done".

#include <cstdint>

namespace qm {

struct ExportOutcome {
  // Frames of the segment the job could not write because the clip is damaged or cut short
  // (0: every frame was written).
  std::int64_t framesLeftOut = 0;

  bool operator==(const ExportOutcome&) const = default;
};

}  // namespace qm
