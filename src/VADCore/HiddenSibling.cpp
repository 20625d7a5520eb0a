#include "VADCore/HiddenSibling.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "VADCore/MoveIfFree.hpp"
#include "VADCore/SystemErrorThrow.hpp"
#include "VADCore/TemporaryNameSuffix.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Follows the marker's "-" in the name a sibling is made under.
constexpr std::string_view kUnfinishedMark = "new-";

void removeEmptyEntry(const fs::path& path, HiddenSiblingKind kind) noexcept {
  if (kind == HiddenSiblingKind::file) {
    ::unlink(path.c_str());
  } else {
    ::rmdir(path.c_str());
  }
}

// Makes the entry at `path` exclusively and opens it: its descriptor, or -1 when the name is
// taken or the entry was removed by a clean-up before it was open (another name is tried).
int makeOpenEntry(const fs::path& path, HiddenSiblingKind kind, const fs::path& folder) {
  if (kind == HiddenSiblingKind::file) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) throwErrno(errno, "cannot create a temporary file in " + folder.string());
    return fd;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno != EEXIST) throwErrno(errno, "cannot create a folder in " + folder.string());
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    const int error = errno;
    ::rmdir(path.c_str());
    throwErrno(error, "cannot open the folder made in " + folder.string());
  }
  return fd;
}

// Renames the locked entry at `unfinished` to a free sibling name: that name; empty when a
// clean-up removed the entry before it was locked. Throws on other failures.
fs::path nameLockedEntry(const fs::path& unfinished, const fs::path& folder, const std::string& prefix,
                         std::string_view extension) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path sibling = folder / (prefix + randomSuffix() + std::string(extension));
    try {
      if (moveIfFree(unfinished, sibling)) return sibling;
    } catch (const std::system_error& e) {
      if (e.code().value() == ENOENT) return {};
      throw;
    }
  }
  throwErrno(EEXIST, "cannot find a free temporary name in " + folder.string());
}

// Removes the sibling at `path` when nobody holds it (its writer is gone) and it is still the
// entry of that name; an unfinished one only when it is empty, as its maker leaves it.
void removeIfNobodyHolds(const fs::path& path, HiddenSiblingKind kind, bool unfinished) noexcept {
  const bool folder = kind == HiddenSiblingKind::folder;
  const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                             : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {}, named {};
  const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                     ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                     held.st_ino == named.st_ino && (folder || S_ISREG(held.st_mode));
  if (stale && unfinished) {
    if (folder || held.st_size == 0) removeEmptyEntry(path, kind);  // rmdir leaves a folder with anything in it
  } else if (stale && folder) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  } else if (stale) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

}  // namespace

HiddenSibling makeHiddenSibling(const fs::path& destination, std::string_view marker, HiddenSiblingKind kind,
                                std::string_view extension, const std::function<void()>& beforeLocked) {
  const fs::path folder = siblingFolder(destination);
  const std::string prefix = temporaryNamePrefix(destination, marker);
  bool calledBeforeLocked = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path unfinished = folder / (prefix + std::string(kUnfinishedMark) + randomSuffix());
    const int fd = makeOpenEntry(unfinished, kind, folder);
    if (fd < 0) continue;
    if (beforeLocked && !calledBeforeLocked) {
      calledBeforeLocked = true;
      beforeLocked();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      // A clean-up holds it and removes it: another one is made.
      ::close(fd);
      continue;
    }
    // Any other failure to lock is a filesystem without locks, where no clean-up can lock it
    // either and so none takes it for stale.
    fs::path sibling;
    try {
      sibling = nameLockedEntry(unfinished, folder, prefix, extension);
    } catch (...) {
      removeEmptyEntry(unfinished, kind);
      ::close(fd);
      throw;
    }
    if (!sibling.empty()) return {sibling, fd};
    ::close(fd);  // removed before it was locked: another one is made
  }
  throwErrno(EEXIST, "cannot find a free temporary name in " + folder.string());
}

void removeStaleHiddenSiblings(const fs::path& destination, std::string_view marker, HiddenSiblingKind kind) noexcept {
  const std::string prefix = temporaryNamePrefix(destination, marker);
  const std::string unfinishedPrefix = prefix + std::string(kUnfinishedMark);
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(siblingFolder(destination), ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& path : entries) {
    const std::string name = path.filename().string();
    const bool unfinished = isTemporaryName(name, unfinishedPrefix);
    if (unfinished || isTemporaryName(name, prefix)) removeIfNobodyHolds(path, kind, unfinished);
  }
}

}  // namespace qm
