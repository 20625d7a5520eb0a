#pragma once
// Moving a finished file or folder to a name only while nothing has that name, so that an
// output never replaces what appeared at its name meanwhile (another program's movie, say).

#include <filesystem>

namespace qm {

// A rename that never replaces what is at `to`: 0, or -1 with errno set (EEXIST when
// something is at `to`; EINVAL, ENOSYS or EOPNOTSUPP where the filesystem has no such rename).
using NoReplaceRename = int (*)(const char* from, const char* to);
// The system's: renameat2 with RENAME_NOREPLACE.
int systemNoReplaceRename(const char* from, const char* to);

// Renames `from` to `to` in one step when nothing is at `to` (a dangling link counts as
// something); returns false, leaving both as they are, when something is. On a filesystem
// without that rename the name is first taken by an empty file or folder made exclusively
// (O_EXCL, mkdir), which the rename then replaces. Other failures throw std::system_error
// naming `to`.
bool moveIfFree(const std::filesystem::path& from, const std::filesystem::path& to,
                NoReplaceRename renameNoReplace = systemNoReplaceRename);

}  // namespace qm
