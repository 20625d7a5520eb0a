#include "VADCore/MoveIfFree.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "VADCore/SystemErrorThrow.hpp"

namespace qm {
namespace {

[[noreturn]] void failToMove(int error, const std::filesystem::path& to) {
  throwErrno(error, "cannot move the new output into place at " + to.string());
}

// Takes the name `to` with an empty placeholder of the same kind as `from`; false when taken.
bool reserveName(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat status {};
  if (::lstat(from.c_str(), &status) != 0) failToMove(errno, to);
  if (S_ISDIR(status.st_mode)) {
    if (::mkdir(to.c_str(), 0700) == 0) return true;
  } else {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  if (errno == EEXIST) return false;
  failToMove(errno, to);
}

}  // namespace

int systemNoReplaceRename(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

bool moveIfFree(const std::filesystem::path& from, const std::filesystem::path& to, NoReplaceRename renameNoReplace) {
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return false;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) failToMove(error, to);
  if (!reserveName(from, to)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int renameError = errno;
    ::remove(to.c_str());  // the placeholder, empty
    failToMove(renameError, to);
  }
  return true;
}

}  // namespace qm
