#pragma once
// A folder being filled for a destination path, which takes the destination's name only when
// everything in it is complete. Until then it is a hidden sibling ".NAME.tmpdir-XXXXXXXX",
// which this object holds locked (flock) while it lives, from before it has that name
// (HiddenSibling); such siblings of the same destination that nobody holds any more (their
// writer was killed) are removed, with all they hold, when the next pending folder for that
// destination is made.
//
// A PendingFolder that is destroyed without a commit is removed with everything in it, so a
// failed or cancelled job leaves nothing in the destination's folder. Errors are
// std::system_error.
//
//   PendingFolder pending(package);
//   writeEverythingInto(pending.path());
//   if (!pending.commitIfFree(package)) ...  // taken meanwhile: try another name

#include <filesystem>
#include <string>

namespace qm {

class PendingFolder {
 public:
  // Creates the empty folder beside the destination, whose folder must exist.
  explicit PendingFolder(std::filesystem::path destination);
  ~PendingFolder();
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;

  // The folder to write into; empty once committed or discarded.
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& destination() const { return destination_; }

  // Moves the folder into place at `target` (beside the destination) only when nothing has
  // that name, in one step (moveIfFree); false, with the folder still pending, when something
  // has.
  bool commitIfFree(const std::filesystem::path& target);
  // Moves what the folder holds into the folder at the destination (made when missing), each
  // entry replacing one of the same name there; other entries there stay.
  void commitInto();
  // Removes the folder and everything in it. Never throws.
  void discard() noexcept;

  // `text` (an error message, say) with the folder's path written as `shownAs` wherever it
  // appears, so that a message names where a file was going to be, not the hidden folder.
  std::string shownAt(std::string text, const std::filesystem::path& shownAs) const;
  // Inside a catch block: throws the exception being handled again, as a std::runtime_error
  // with its text passed through shownAt() when that text names the folder, else unchanged.
  [[noreturn]] void rethrowShownAt(const std::filesystem::path& shownAs) const;

 private:
  std::filesystem::path destination_;
  std::filesystem::path path_;
  int descriptor_ = -1;  // the open folder, locked
};

}  // namespace qm
