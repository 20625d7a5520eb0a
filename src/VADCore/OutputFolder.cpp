#include "VADCore/OutputFolder.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace qm {

OutputFolder::OutputFolder(const std::filesystem::path& outputPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(outputPath, ec))
    throw std::system_error(EISDIR, std::generic_category(), "the output path is a folder");
  const fs::path folder = outputPath.has_parent_path() ? outputPath.parent_path() : fs::path(".");
  try {
    // The missing folders, innermost first, then made outermost first.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!fs::create_directory(*it, ec) && ec)
        throw std::system_error(ec, "cannot create the folder " + it->string());
      created_.push_back(*it);
    }
    if (!fs::is_directory(folder))
      throw std::system_error(ENOTDIR, std::generic_category(), "cannot create the folder " + folder.string());
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot write in the folder " + folder.string());
  } catch (...) {
    removeCreated();
    throw;
  }
}

OutputFolder::~OutputFolder() { removeCreated(); }

void OutputFolder::removeCreated() noexcept {
  std::error_code ec;
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) std::filesystem::remove(*it, ec);  // only when empty
  created_.clear();
}

}  // namespace qm
