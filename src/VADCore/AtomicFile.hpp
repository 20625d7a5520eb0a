#pragma once
// Whole-file writes that never leave a half-written file: the bytes go to a PendingFile for
// the destination, are flushed to disk, and the file is moved over the destination. On any failure the temporary file is removed, the previous file at the
// path is untouched, and std::system_error is thrown.

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// A fresh, unused path in the destination's folder for a temporary file whose name starts with the
// destination's name, e.g. "clip.mov" -> ".clip.mov.tmp-8f3a2c" (the file is created empty,
// with mode 0644, so that nobody else takes the name). `extension` is appended when given,
// so that tools that choose a format by extension still see the right one.
std::filesystem::path makeTemporarySibling(const std::filesystem::path& destination,
                                           std::string_view extension = {});

// Reads a whole (small) file; errors are std::system_error naming the path.
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace qm
