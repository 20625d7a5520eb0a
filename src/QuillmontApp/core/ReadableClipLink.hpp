#pragma once
// The file name the movie reader opens for a clip. ".mp4" and ".mov" clips are opened as they
// are; any other clip (the camera's ".vad") through a symbolic link named after the clip,
// "<name>-osvpreview.mp4", in the process's private temporary folder.
//
// A link belongs to its clip: an existing link is reused only when it points at this very
// clip. When another clip of the same name already holds the name, the link gets a number
// ("<name>-2-osvpreview.mp4", ...), so two clips named alike in different folders never share
// a link, and each plays and probes its own file.

#include <filesystem>

namespace qm {

// Thread-safe (concurrent callers may race for a name; each ends with a link to its clip).
// Throws std::filesystem::filesystem_error or std::system_error when no link can be made.
std::filesystem::path prepareReadableURL(const std::filesystem::path& clip);

}  // namespace qm
