#include "VADCore/PendingFile.hpp"

#include "VADCore/HiddenSibling.hpp"
#include "VADCore/SystemErrorThrow.hpp"
#include "VADCore/TemporaryNameSuffix.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace qm {
namespace {

constexpr std::string_view kPendingFileMarker = "tmp";

// ".NAME.tmp-": the start of every hidden sibling's name, which fits in the folder's names
// however long the destination's name is.
std::string siblingPrefix(const std::filesystem::path& destination) {
  return temporaryNamePrefix(destination, kPendingFileMarker);
}

std::filesystem::path descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// An unnamed file in `folder` reachable through /proc, or -1 where either is not available.
int openUnnamed(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::access(descriptorPath(fd).c_str(), W_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path destination, std::string_view extension)
    : destination_(std::move(destination)) {
  removeStaleHiddenSiblings(destination_, kPendingFileMarker, HiddenSiblingKind::file);
  descriptor_ = openUnnamed(siblingFolder(destination_));
  if (descriptor_ >= 0) {
    unnamed_ = true;
    path_ = descriptorPath(descriptor_);
    // Held until the file is committed or removed: the hidden name commit() gives it is locked
    // from the start. (A filesystem without locks leaves it unlocked, and nobody takes it for
    // stale there.)
    ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } else {
    // Locked from before it has its hidden name.
    HiddenSibling sibling = makeHiddenSibling(destination_, kPendingFileMarker, HiddenSiblingKind::file, extension);
    path_ = std::move(sibling.path);
    descriptor_ = sibling.descriptor;
  }
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
  if (descriptor_ < 0) return;
  if (!unnamed_) ::unlink(path_.c_str());
  ::close(descriptor_);  // an unnamed file goes away with its last descriptor
  descriptor_ = -1;
  path_.clear();
}

void PendingFile::commit() {
  if (descriptor_ < 0) throwErrno(EBADF, "no pending file for " + destination_.string());
  if (::fsync(descriptor_) != 0) {
    const int err = errno;
    discard();
    throwErrno(err, "cannot write " + destination_.string());
  }
  std::filesystem::path named = path_;
  if (unnamed_) {
    // The file gets a hidden name first (a link cannot replace a file), then the rename puts it
    // in place in one step. It stays locked, so no other writer takes it for a stale one.
    const auto folder = siblingFolder(destination_);
    named.clear();
    const std::string prefix = siblingPrefix(destination_);
    for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
      auto candidate = folder / (prefix + randomSuffix());
      if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = std::move(candidate);
      } else if (errno != EEXIST) {
        const int err = errno;
        discard();
        throwErrno(err, "cannot move the new file into place at " + destination_.string());
      }
    }
    if (named.empty()) {
      discard();
      throwErrno(EEXIST, "cannot move the new file into place at " + destination_.string());
    }
  }
  if (::rename(named.c_str(), destination_.c_str()) != 0) {
    const int err = errno;
    ::unlink(named.c_str());
    unnamed_ = true;  // the name is gone; closing is all that is left
    discard();
    throwErrno(err, "cannot move the new file into place at " + destination_.string());
  }
  ::close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

}  // namespace qm
