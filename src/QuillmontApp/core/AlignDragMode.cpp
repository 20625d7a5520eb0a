#include "QuillmontApp/core/AlignDragMode.hpp"

#include "QuillmontApp/core/LocalizedText.hpp"

namespace qm {

std::string_view rawValue(AlignDragMode mode) { return mode == AlignDragMode::pan ? "pan" : "align"; }

std::string label(AlignDragMode mode) {
  if (mode == AlignDragMode::pan) return localizedText("拖动 = 平移视图", "Drag = Pan View");
  return localizedText("拖动 = 移动右眼", "Drag = Move Right Eye");
}

}  // namespace qm
