#include "VADCore/PendingFile.hpp"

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

std::filesystem::path folderOf(const std::filesystem::path& destination) {
  return destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
}

// ".NAME.tmp-": the start of every hidden sibling's name, which fits in the folder's names
// however long the destination's name is.
std::string siblingPrefix(const std::filesystem::path& destination) { return temporaryNamePrefix(destination, "tmp"); }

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
  const auto folder = folderOf(destination_);
  removeStaleSiblings(destination_);
  descriptor_ = openUnnamed(folder);
  if (descriptor_ >= 0) {
    unnamed_ = true;
    path_ = descriptorPath(descriptor_);
  } else {
    const std::string prefix = siblingPrefix(destination_);
    for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
      auto candidate = folder / (prefix + randomSuffix() + std::string(extension));
      descriptor_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (descriptor_ >= 0) {
        path_ = std::move(candidate);
      } else if (errno != EEXIST) {
        throwErrno(errno, "cannot create a temporary file in " + folder.string());
      }
    }
    if (descriptor_ < 0) throwErrno(EEXIST, "cannot find a free temporary name in " + folder.string());
  }
  // Held until the file is committed or removed: it tells a live writer's file from a stale one.
  ::flock(descriptor_, LOCK_EX | LOCK_NB);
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
    const auto folder = folderOf(destination_);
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

void PendingFile::removeStaleSiblings(const std::filesystem::path& destination) noexcept {
  const std::string prefix = siblingPrefix(destination);
  std::error_code ec;
  std::filesystem::directory_iterator it(folderOf(destination), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isTemporaryName(name, prefix)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // Nobody holds it: its writer is gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
    ::close(fd);
  }
}

}  // namespace qm
