#include "QuillmontApp/model/SourceFile.hpp"

#include "QuillmontApp/core/LocalizedText.hpp"

namespace qm {

QString SourceFile::resolutionLabel() const {
  if (widthPerEye >= 1 && heightPerEye >= 1) return QString::number(widthPerEye) + "x" + QString::number(heightPerEye);
  return QString::fromStdString(localizedText("检测中", "detecting"));
}

}  // namespace qm
