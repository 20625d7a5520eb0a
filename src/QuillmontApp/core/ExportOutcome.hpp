#pragma once
// What a job that ended well tells its queue row beyond "done".

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

struct ExportOutcome {
  // Frames of the segment the job could not write because the clip is damaged or cut short
  // (0: every frame was written).
  std::int64_t framesLeftOut = 0;
  // Where, in the clip's time, the clip's sound ends when it is cut short before the output's
  // end, also before the output's start (none: the sound lasts as long as the pictures, or there
  // is none).
  std::optional<double> soundEndSeconds;
  // The name the output took when it is not the one the job was queued with (taken meanwhile).
  std::optional<std::filesystem::path> savedAs;

  bool operator==(const ExportOutcome&) const = default;
};

}  // namespace qm
