#include "VADCore/FileNameLimit.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "VADCore/SystemErrorThrow.hpp"

namespace qm {

std::size_t fileNameLimit(const std::filesystem::path& folder) {
  constexpr std::size_t kUsualLimit = 255;
  std::filesystem::path existing = folder.empty() ? std::filesystem::path(".") : folder;
  for (;;) {
    errno = 0;
    const long limit = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    if (limit > 0) return static_cast<std::size_t>(limit);
    // Indeterminate (no limit) or not there yet: the usual limit, or the ancestor's.
    if (limit < 0 && errno == 0) return kUsualLimit;
    if (errno != ENOENT && errno != ENOTDIR) return kUsualLimit;
    const std::filesystem::path parent = existing.has_relative_path() ? existing.parent_path() : existing;
    if (parent.empty() || parent == existing) return kUsualLimit;
    existing = parent;
  }
}

void requireFileNameFits(const std::filesystem::path& path) {
  const std::size_t length = path.filename().native().size();
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::size_t limit = fileNameLimit(folder);
  if (length > limit)
    throwErrno(ENAMETOOLONG, "Cannot write " + path.string() + ": its name has " + std::to_string(length) +
                                 " bytes, more than the " + std::to_string(limit) + " a file name may have there");
}

}  // namespace qm
