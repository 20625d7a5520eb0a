#include "QuillmontApp/core/QueueOutputClaim.hpp"

#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "QuillmontApp/core/QueueOutputNaming.hpp"
#include "VADCore/FileNameLimit.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

struct Sequence {
  std::string name, ext;
};

Sequence sequenceOf(const QueueItem& item) {
  return {QueueOutputNaming::baseName(item.inputPath, item.settings.mode, item.settings.outputMode, item.startSeconds,
                                      item.endSeconds),
          QueueOutputNaming::extension(item.settings.outputMode)};
}

// Throws when the folder cannot take a name written for `candidate`, a later name than the
// chosen one, which is taken.
void requireLaterNameFits(const fs::path& chosen, const fs::path& candidate,
                          const QueueOutputClaim::WrittenFor& written) {
  const std::vector<fs::path> paths = written ? written(candidate) : std::vector<fs::path>{candidate};
  for (const fs::path& path : paths) {
    if (fileNameFits(path)) continue;
    const std::string name = path.filename().string();
    throw std::system_error(ENAMETOOLONG, std::generic_category(),
                            "Cannot put the output in place: " + chosen.string() +
                                " is taken, and the next free name, " + candidate.filename().string() +
                                ", is too long for its folder: " + name + " has " + std::to_string(name.size()) +
                                " bytes, more than the " + std::to_string(fileNameLimit(path.parent_path())) +
                                " a file name may have there");
  }
}

}  // namespace

QueueOutputClaim::QueueOutputClaim(QueueItem item, std::vector<QueueItem> otherJobs, Taken taken)
    : item_(std::move(item)), otherJobs_(std::move(otherJobs)), taken_(std::move(taken)) {}

fs::path QueueOutputClaim::place(const MoveIfFree& moveIfFree, const WrittenFor& written) const {
  const fs::path chosenPath = chosen();
  const Sequence sequence = sequenceOf(item_);
  // A name found taken is never tried again, even where what took it (the report's name of a
  // movie, say) is not at the name itself: at most the chosen name and the sequence's are tried.
  std::set<fs::path> refused;
  const auto takenOnDisk = [&](const fs::path& path) {
    return refused.contains(path) || QueueOutputNaming::isOnDisk(path);
  };
  for (fs::path candidate = chosenPath;;) {
    if (moveIfFree(candidate)) {
      if (taken_) taken_(candidate);
      return candidate;
    }
    refused.insert(candidate);
    const auto next =
        QueueOutputNaming::freeOutput(chosenPath.parent_path(), sequence.name, sequence.ext, otherJobs_, takenOnDisk);
    if (!next) break;
    candidate = *next;
    requireLaterNameFits(chosenPath, candidate, written);
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "Cannot put the output in place: " + chosenPath.string() +
                              " and every other name the queue gives it (up to _1000) are taken");
}

}  // namespace qm
