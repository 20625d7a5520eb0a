#include "QuillmontApp/core/QueueOutputClaim.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "QuillmontApp/core/QueueOutputNaming.hpp"

namespace qm {

QueueOutputClaim::QueueOutputClaim(QueueItem item, std::vector<QueueItem> otherJobs, Taken taken)
    : item_(std::move(item)), otherJobs_(std::move(otherJobs)), taken_(std::move(taken)) {}

std::filesystem::path QueueOutputClaim::place(const MoveIfFree& moveIfFree) const {
  const std::filesystem::path chosenPath = chosen();
  const std::string name = QueueOutputNaming::baseName(item_.inputPath, item_.settings.mode, item_.settings.outputMode,
                                                       item_.startSeconds, item_.endSeconds);
  const std::string ext = QueueOutputNaming::extension(item_.settings.outputMode);
  std::filesystem::path candidate = chosenPath;
  // Each name found taken stays taken on disk, so the next free one is a later name; the
  // bound only guards against names that come and go.
  for (int attempt = 0; attempt <= 2000; ++attempt) {
    if (moveIfFree(candidate)) {
      if (taken_) taken_(candidate);
      return candidate;
    }
    const auto next = QueueOutputNaming::freeOutput(chosenPath.parent_path(), name, ext, otherJobs_);
    if (!next) break;
    candidate = *next;
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "Cannot put the output in place: " + chosenPath.string() +
                              " and every other name the queue gives it (up to _1000) are taken");
}

}  // namespace qm
