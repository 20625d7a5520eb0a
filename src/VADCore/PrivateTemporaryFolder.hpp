#pragma once
// The process's own temporary folder: created on first use with mode 0700 inside the system's
// temporary folder (TMPDIR, else /tmp) as "quillmont-XXXXXX", and removed with its contents
// when the process exits normally. Readable links, extracted eye pictures and proxy movies
// live here, so nothing of one process is seen or reused by another.

#include <filesystem>

namespace qm {

// Thread-safe. Throws std::system_error when the folder cannot be created.
const std::filesystem::path& privateTemporaryFolder();

}  // namespace qm
