#include "VADCore/FileNameLimit.hpp"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "VADCore/SystemErrorThrow.hpp"

namespace qm {
namespace {

std::filesystem::path folderOfName(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

std::size_t fileNameLimitFromReported(long reported) {
  if (reported <= 0) return NAME_MAX;
  return std::min(static_cast<std::size_t>(reported), static_cast<std::size_t>(NAME_MAX));
}

std::size_t fileNameLimit(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder.empty() ? std::filesystem::path(".") : folder;
  for (;;) {
    errno = 0;
    const long limit = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    if (limit > 0) return fileNameLimitFromReported(limit);
    // Indeterminate (no limit) or not there yet: the usual limit, or the ancestor's.
    if (limit < 0 && errno == 0) return fileNameLimitFromReported(0);
    if (errno != ENOENT && errno != ENOTDIR) return fileNameLimitFromReported(0);
    const std::filesystem::path parent = existing.has_relative_path() ? existing.parent_path() : existing;
    if (parent.empty() || parent == existing) return fileNameLimitFromReported(0);
    existing = parent;
  }
}

bool fileNameFits(const std::filesystem::path& path) {
  return path.filename().native().size() <= fileNameLimit(folderOfName(path));
}

void requireFileNameFits(const std::filesystem::path& path) {
  const std::size_t length = path.filename().native().size();
  const std::size_t limit = fileNameLimit(folderOfName(path));
  if (length > limit)
    throwErrno(ENAMETOOLONG, "Cannot write " + path.string() + ": its name has " + std::to_string(length) +
                                 " bytes, more than the " + std::to_string(limit) + " a file name may have there");
}

}  // namespace qm
