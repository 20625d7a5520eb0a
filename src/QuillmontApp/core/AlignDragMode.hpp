#pragma once
// What a drag on the alignment editor's picture does: move the right eye, or pan the view.

#include <array>
#include <string>
#include <string_view>

namespace qm {

enum class AlignDragMode { align, pan };

inline constexpr std::array<AlignDragMode, 2> kAllAlignDragModes{AlignDragMode::align, AlignDragMode::pan};

// "align" or "pan".
std::string_view rawValue(AlignDragMode mode);
// The picker's text in the user's language (localizedText).
std::string label(AlignDragMode mode);

}  // namespace qm
