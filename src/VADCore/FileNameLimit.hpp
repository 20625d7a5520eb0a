#pragma once
// How long a file's name may be where it is to be written. A job checks the names of all it
// will write before it starts, so that a name the folder cannot take fails at once with a
// clear message instead of after the work.

#include <cstddef>
#include <filesystem>

namespace qm {

// The longest name, in bytes, a file may have in `folder`: pathconf's _PC_NAME_MAX of the
// folder, or of its nearest existing ancestor while the folder is still to be made; 255 when
// the system does not say.
std::size_t fileNameLimit(const std::filesystem::path& folder);

// Throws std::system_error (ENAMETOOLONG) naming `path` when its last component is longer
// than its folder allows.
void requireFileNameFits(const std::filesystem::path& path);

}  // namespace qm
