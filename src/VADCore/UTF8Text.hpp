#pragma once
// UTF-8 checks for text that comes from outside the program: names in a file's boxes, and
// Linux file names, which are any bytes but "/" and NUL. JSON holds only UTF-8, so such a
// name is written to a report with its stray bytes replaced.

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// The bytes with each one that is not part of a well-formed UTF-8 sequence replaced by U+FFFD;
// well-formed text comes back unchanged.
std::string replacingInvalidUTF8(std::string_view bytes);

// A path as text that JSON can hold: its bytes, with invalid UTF-8 replaced as above. The
// path itself is not changed; the text names it only when it was valid UTF-8.
std::string pathText(const std::filesystem::path& path);

}  // namespace qm
