#include "VADCore/PendingFolder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "VADCore/HiddenSibling.hpp"
#include "VADCore/MoveIfFree.hpp"
#include "VADCore/SystemErrorThrow.hpp"
#include "VADCore/TextReplacement.hpp"

namespace qm {
namespace {

constexpr std::string_view kPendingFolderMarker = "tmpdir";

}  // namespace

PendingFolder::PendingFolder(std::filesystem::path destination) : destination_(std::move(destination)) {
  removeStaleHiddenSiblings(destination_, kPendingFolderMarker, HiddenSiblingKind::folder);
  // Locked from before it has its hidden name: it tells a live writer's folder from a stale one.
  HiddenSibling folder = makeHiddenSibling(destination_, kPendingFolderMarker, HiddenSiblingKind::folder);
  path_ = std::move(folder.path);
  descriptor_ = folder.descriptor;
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
  return replaceAll(std::move(text), path_.string(), shownAs.string());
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

}  // namespace qm
