#pragma once
// A file being written for a destination path, which takes the destination's name only when
// it is complete (commit()). Until then nothing of it can pile up in the destination's folder:
//
// - Where the filesystem allows, the file has no name at all (O_TMPFILE): a process killed
//   while writing leaves nothing behind. It is reached through path(), "/proc/self/fd/N",
//   which any library can open, reopen and truncate like a plain file.
// - Elsewhere it is a hidden sibling ".NAME.tmp-XXXXXXXX" (plus the extension given), which
//   this object holds locked (flock) while it lives, from before it has that name
//   (HiddenSibling). Such siblings of the same destination that nobody holds any more (their
//   writer was killed) are removed when the next pending file for that destination is made.
//
// A PendingFile that is destroyed without commit() leaves no file and the destination
// untouched. Errors are std::system_error naming the path.
//
//   PendingFile pending(output, ".mov");
//   writeEverythingTo(pending.path());
//   pending.commit();  // flushed to disk, then renamed over any file at `output`

#include <filesystem>
#include <string_view>

namespace qm {

class PendingFile {
 public:
  // Creates the empty file in the destination's folder, which must exist.
  explicit PendingFile(std::filesystem::path destination, std::string_view extension = {});
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The path to write the file through while it is pending; empty after commit() or discard().
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& destination() const { return destination_; }
  // True when the file has no name in the folder until it is committed.
  bool unnamed() const { return unnamed_; }

  // Flushes the file to disk and moves it into place at the destination, replacing any file
  // there. On failure the pending file is discarded and the destination is untouched.
  void commit();
  // Removes the pending file. Never throws.
  void discard() noexcept;

 private:
  std::filesystem::path destination_;
  std::filesystem::path path_;
  int descriptor_ = -1;
  bool unnamed_ = false;
};

}  // namespace qm
