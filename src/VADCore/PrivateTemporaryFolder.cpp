#include "VADCore/PrivateTemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

namespace qm {
namespace {

std::filesystem::path& folderPath() {
  static std::filesystem::path path;
  return path;
}

void removeFolderAtExit() {
  std::error_code ignored;
  std::filesystem::remove_all(folderPath(), ignored);
}

}  // namespace

const std::filesystem::path& privateTemporaryFolder() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "quillmont-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot create a private temporary folder in " + base.string());
    }
    folderPath() = pattern;
    std::atexit(removeFolderAtExit);
  });
  return folderPath();
}

std::filesystem::path pathShownToUser(const std::filesystem::path& path) noexcept {
  try {
    if (path.empty() || path.parent_path() != privateTemporaryFolder()) return path;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error || target.empty()) return path;  // not a link: a file of our own
    return target.is_absolute() ? target : (path.parent_path() / target).lexically_normal();
  } catch (const std::exception&) {
    return path;
  }
}

}  // namespace qm
