#pragma once
// Whether two paths name the same file: the same inode when both exist (so symbolic links,
// hard links and different spellings of one path are all caught), else the same normalized
// absolute path with symbolic links in the existing part resolved. Tools that write a file
// derived from a clip refuse an output path for which this is true of the clip, before they
// read or create anything.

#include <filesystem>

namespace qm {

bool refersToSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qm
