#pragma once
// A 'BGRA' picture of the engine shown as a QImage without copying: its bytes are Qt's 32-bit
// RGB words on a little-endian machine (every alpha is opaque). The image shares the picture's
// memory and keeps it alive.

#include <QImage>

#include "VADCore/PixelBuffer.hpp"

namespace qm {

// A null image for an empty or non-'BGRA' picture.
QImage pixelBufferImage(const PixelBuffer& pixels);

}  // namespace qm
