#include "VADCore/PendingFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "VADCore/MoveIfFree.hpp"
#include "VADCore/SystemErrorThrow.hpp"
#include "VADCore/TemporaryNameSuffix.hpp"

namespace qm {
namespace {

std::filesystem::path pendingFolderParent(const std::filesystem::path& destination) {
  return destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
}

std::string pendingFolderPrefix(const std::filesystem::path& destination) {
  return temporaryNamePrefix(destination, "tmpdir");
}

void replaceEvery(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

PendingFolder::PendingFolder(std::filesystem::path destination) : destination_(std::move(destination)) {
  const auto parent = pendingFolderParent(destination_);
  removeStale(destination_);
  const std::string prefix = pendingFolderPrefix(destination_);
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    auto candidate = parent / (prefix + randomSuffix());
    if (::mkdir(candidate.c_str(), 0777) == 0) {
      path_ = std::move(candidate);
    } else if (errno != EEXIST) {
      throwErrno(errno, "cannot create a folder in " + parent.string());
    }
  }
  if (path_.empty()) throwErrno(EEXIST, "cannot find a free temporary name in " + parent.string());
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0) {
    const int error = errno;
    ::rmdir(path_.c_str());
    throwErrno(error, "cannot open the folder made in " + parent.string());
  }
  // Held while this object lives: it tells a live writer's folder from a stale one.
  ::flock(descriptor_, LOCK_EX | LOCK_NB);
}

PendingFolder::~PendingFolder() { discard(); }

void PendingFolder::discard() noexcept {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool PendingFolder::commitIfFree(const std::filesystem::path& target) {
  if (path_.empty()) throwErrno(EBADF, "no pending folder for " + destination_.string());
  if (!moveIfFree(path_, target)) return false;
  path_.clear();
  discard();
  return true;
}

void PendingFolder::commitInto() {
  if (path_.empty()) throwErrno(EBADF, "no pending folder for " + destination_.string());
  std::error_code error;
  if (!std::filesystem::is_directory(destination_, error) && commitIfFree(destination_)) return;
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) entries.push_back(entry.path());
  for (const auto& entry : entries) {
    const std::filesystem::path target = destination_ / entry.filename();
    if (::rename(entry.c_str(), target.c_str()) != 0)
      throwErrno(errno, "cannot move the new file into place at " + target.string());
  }
  discard();
}

std::string PendingFolder::shownAt(std::string text, const std::filesystem::path& shownAs) const {
  replaceEvery(text, path_.string(), shownAs.string());
  return text;
}

void PendingFolder::rethrowShownAt(const std::filesystem::path& shownAs) const {
  try {
    throw;
  } catch (const std::exception& e) {
    std::string text = shownAt(e.what(), shownAs);
    if (text == e.what()) throw;
    throw std::runtime_error(std::move(text));
  }
}

void PendingFolder::removeStale(const std::filesystem::path& destination) noexcept {
  const std::string prefix = pendingFolderPrefix(destination);
  std::error_code ec;
  std::filesystem::directory_iterator it(pendingFolderParent(destination), ec), end;
  std::vector<std::filesystem::path> stale;
  for (; !ec && it != end; it.increment(ec)) {
    if (!isTemporaryName(it->path().filename().string(), prefix)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // Nobody holds it: its writer is gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(it->path());
    ::close(fd);
  }
  for (const auto& folder : stale) std::filesystem::remove_all(folder, ec);
}

}  // namespace qm
