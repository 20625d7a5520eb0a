#pragma once
// How a job of the queue takes the name of its output. The queue chose a name that was free
// when the segment was queued (QueueOutputNaming); by the time the output is complete
// something else may have that name (the same segment exported by another copy of the
// program, say). The job never replaces it: it moves its output into place only under a name
// that is still free, the chosen one or else the next free one of the queue's own rule, and
// tells the queue the name it took.

#include <filesystem>
#include <functional>
#include <vector>

#include "QuillmontApp/core/QueueItem.hpp"

namespace qm {

class QueueOutputClaim {
 public:
  using Taken = std::function<void(const std::filesystem::path&)>;
  // Moves the output to a name when that name, and every other name that goes with it, is
  // free; false when one is taken.
  using MoveIfFree = std::function<bool(const std::filesystem::path&)>;
  // The paths a job writes for an output at a path: the output's own and those beside it.
  using WrittenFor = std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)>;

  // For `item`, whose outputPath is the chosen name. The outputs of `otherJobs` (the queue's
  // other jobs) are never taken; `taken` is told the name the output took.
  explicit QueueOutputClaim(QueueItem item, std::vector<QueueItem> otherJobs = {}, Taken taken = {});

  std::filesystem::path chosen() const { return item_.outputPath; }

  // Puts the finished output in place: moveIfFree with the chosen name and, while that finds
  // the name taken, with the next free name of the item's sequence (name, name_2 ... name_1000,
  // see QueueOutputNaming::freeOutput) that it has not found taken. The job checked the chosen
  // name's files before its work; a later name is checked only when it is needed, before it is
  // tried: when the folder cannot take a name `written` gives for it (none: the name alone),
  // nothing more is tried and std::system_error (ENAMETOOLONG) says that the chosen name is
  // taken and the next one too long. Returns the name taken, after telling it. Throws
  // std::system_error (EEXIST) naming the chosen output when every name is taken, and what
  // moveIfFree throws.
  std::filesystem::path place(const MoveIfFree& moveIfFree, const WrittenFor& written = {}) const;

 private:
  QueueItem item_;
  std::vector<QueueItem> otherJobs_;
  Taken taken_;
};

}  // namespace qm
