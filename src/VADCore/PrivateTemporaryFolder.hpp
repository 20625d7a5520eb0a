#pragma once
// The process's own temporary folder: created on first use with mode 0700 inside the system's
// temporary folder (TMPDIR, else /tmp) as "quillmont-XXXXXX", and removed with its contents
// when the process exits normally. Readable links, extracted eye pictures and proxy movies
// live here, so nothing of one process is seen or reused by another.

#include <filesystem>

namespace qm {

// Thread-safe. Throws std::system_error when the folder cannot be created.
const std::filesystem::path& privateTemporaryFolder();

// The name to give the user for `path` in a message: a symbolic link in the private temporary
// folder (the readable link made for a clip) stands for the file it points at, which is the
// file the user chose; any other path is returned as it is. Thread-safe; never throws.
std::filesystem::path pathShownToUser(const std::filesystem::path& path) noexcept;

}  // namespace qm
