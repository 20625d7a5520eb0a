#include "QuillmontApp/core/ReadableClipLink.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "VADCore/PrivateTemporaryFolder.hpp"

namespace qm {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkNumber = 10'000;

bool opensDirectly(const fs::path& clip) {
  std::string extension = clip.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".mp4" || extension == ".mov";
}

fs::path linkName(const fs::path& clip, int number) {
  std::string name = clip.stem().string();
  if (number > 1) name += "-" + std::to_string(number);
  return privateTemporaryFolder() / (name + "-osvpreview.mp4");
}

// True when `link` is a symbolic link whose target is `target`.
bool pointsAt(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
  const fs::path current = fs::read_symlink(link, ec);
  return !ec && current == target;
}

}  // namespace

fs::path prepareReadableURL(const fs::path& clip) {
  if (opensDirectly(clip)) return clip;
  const fs::path target = fs::absolute(clip).lexically_normal();
  for (int number = 1; number <= kMaxLinkNumber; ++number) {
    const fs::path link = linkName(clip, number);
    if (pointsAt(link, target)) return link;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec))) continue;  // another clip's link
    fs::create_symlink(target, link, ec);
    if (!ec) return link;
    // Someone made this name in the meantime: look at it again.
    if (ec == std::errc::file_exists) {
      if (pointsAt(link, target)) return link;
      continue;
    }
    throw fs::filesystem_error("Could not create a readable link", target, link, ec);
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists), "No free readable link name for " + clip.string());
}

}  // namespace qm
