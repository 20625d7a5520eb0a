#pragma once
// Replacing every occurrence of a piece of text.

#include <string>
#include <string_view>

namespace qm {

// `text` with every occurrence of `from` written as `to`, from left to right (a replacement is
// never searched again); unchanged when `from` is empty.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace qm
