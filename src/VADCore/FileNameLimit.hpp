#pragma once
// How long a file's name may be where it is to be written. A job checks the names of all it
// will write before it starts, so that a name the folder cannot take fails at once with a
// clear message instead of after the work.

#include <cstddef>
#include <filesystem>

namespace qm {

// The longest name, in bytes, a file may have in `folder`: what pathconf's _PC_NAME_MAX gives
// for the folder, or for its nearest existing ancestor while the folder is still to be made,
// as fileNameLimitFromReported() reads it.
std::size_t fileNameLimit(const std::filesystem::path& folder);

// The limit a folder's _PC_NAME_MAX of `reported` allows: never more than 255 bytes (NAME_MAX),
// and 255 when the system does not say (0 or less). vfat and exFAT, the filesystems of camera
// cards, report 1530 (their 255 UTF-16 units of up to six bytes each), yet refuse an ASCII
// name of 256 bytes.
std::size_t fileNameLimitFromReported(long reported);

// Whether the last component of `path` is no longer than its folder allows.
bool fileNameFits(const std::filesystem::path& path);

// Throws std::system_error (ENAMETOOLONG) naming `path` when its last component is longer
// than its folder allows.
void requireFileNameFits(const std::filesystem::path& path);

}  // namespace qm
