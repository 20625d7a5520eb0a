#include "VADCore/PrivateTemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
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

}  // namespace qm
