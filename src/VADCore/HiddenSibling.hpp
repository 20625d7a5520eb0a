#pragma once
// The hidden siblings ".NAME.MARKER-XXXXXXXX" (plus an extension) in which PendingFile and
// PendingFolder write a file or a folder before it takes its destination's name.
//
// A writer holds its sibling locked (flock) for as long as it writes there, and the sibling has
// its name only while it is locked: it is made under a name of its own,
// ".NAME.MARKER-new-XXXXXXXX", locked there and then renamed. So a sibling that nobody holds
// is one whose writer was killed, and the next writer for the same destination removes it with
// all it holds. A "-new-" name that nobody holds is empty, left by a writer killed before the
// rename or not locked yet; it is removed too, and a writer that finds its own gone makes
// another.
//
// On a filesystem without locks nothing is locked and nothing is ever taken for stale.

#include <filesystem>
#include <functional>
#include <string_view>

namespace qm {

enum class HiddenSiblingKind { file, folder };

struct HiddenSibling {
  std::filesystem::path path;
  // Open (a file for reading and writing, a folder for reading) and locked; the caller closes it.
  int descriptor = -1;
};

// Makes an empty hidden sibling of `destination`, whose folder must exist. `beforeLocked`, when
// given, is called once, when the first "-new-" name is made and not yet locked (so that a test
// can run another writer's clean-up at that moment). Throws std::system_error.
HiddenSibling makeHiddenSibling(const std::filesystem::path& destination, std::string_view marker,
                                HiddenSiblingKind kind, std::string_view extension = {},
                                const std::function<void()>& beforeLocked = {});

// Removes the siblings of `destination` with that marker that nobody holds, a folder with all
// it holds. Never throws.
void removeStaleHiddenSiblings(const std::filesystem::path& destination, std::string_view marker,
                               HiddenSiblingKind kind) noexcept;

}  // namespace qm
