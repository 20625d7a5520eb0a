#pragma once
// One decoded picture of the player's video track, as the views and the frame tap receive it.

#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct PlayerFrame {
  PixelBuffer pixels;           // 'BGRA', owned: the track's natural size, or smaller for a tap that asks
  double presentationTime = 0;  // seconds, in the source's own time
};

}  // namespace qm
