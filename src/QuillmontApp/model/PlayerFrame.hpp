#pragma once
// One decoded picture of the player's video track, as the views and the frame tap receive it.

#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct PlayerFrame {
  // 'BGRA', owned: the track's natural size, or scaled down by a whole factor to what the views
  // and a frame tap need (the real player shows a 3840-pixel eye as 1920).
  PixelBuffer pixels;
  double presentationTime = 0;  // seconds, in the source's own time
};

}  // namespace qm
