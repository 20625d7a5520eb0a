#include "QuillmontApp/ui/PixelBufferImage.hpp"

#include <QtEndian>

namespace qm {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "'BGRA' bytes are read as Qt's RGB32 words");

QImage pixelBufferImage(const PixelBuffer& pixels) {
  if (pixels.empty() || pixels.format() != PixelFormat::BGRA8) return {};
  auto* keep = new PixelBuffer(pixels);  // a shallow copy: shares the memory
  return QImage(
      keep->data(), keep->width(), keep->height(), static_cast<qsizetype>(keep->bytesPerRow()), QImage::Format_RGB32,
      [](void* buffer) { delete static_cast<PixelBuffer*>(buffer); }, keep);
}

}  // namespace qm
