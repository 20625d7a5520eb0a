#pragma once
// How the live preview re-projects one decoded frame of the left eye (the timeline record that
// stabilizes it is LivePreviewTimeline's look-up).

#include "QuillmontApp/core/StabSettings.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"

namespace qm {

// The side of the square picture the live preview renders.
inline constexpr int kLivePreviewSize = 1024;

// The longest side of the decoded frame the live preview needs: one and a half times its own
// side. The preview's centre shows 1024 pixels across 180 degrees; a decoded eye of this size
// or down to two thirds of it (the smallest decodedFrameSize gives) still holds more pixels
// across the lens there (at least 1.15 per preview pixel with the default 207.7-degree lens,
// which needs 1182 pixels across), so nothing the preview shows is lost. Larger eyes are
// decoded smaller for it (in the decoder's colour conversion). The re-projection places the
// lens in terms of the picture's own size (its centre at the middle, its radius half the
// shorter side, offsets in picture widths), so a smaller picture of the same eye gives the
// same preview.
inline constexpr int kLivePreviewSourceSide = kLivePreviewSize * 3 / 2;

// The size to decode a `width` x `height` frame at when its longer side may be at most
// `largestSide` (0: any): 0 x 0 (the reader's natural size) when it fits, else two thirds of it
// when that fits, else divided by the smallest whole factor that brings it within, each side
// rounded down to an even number (at least 2). For the live preview a 2048-pixel eye becomes
// 1364, a 3840 one 1280 and a 5760 one 1440.
struct DecodedFrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const DecodedFrameSize&) const = default;
};
DecodedFrameSize decodedFrameSize(int width, int height, int largestSide);

// The re-projection of the previewed eye into the kLivePreviewSize square: the projection
// and field of view of the output mode (PreviewProjection), the settings' input field of view,
// no lens centre offset, and the lens coefficients only while lens distortion is on.
FisheyeERPPixelRenderOptions livePreviewRenderOptions(const StabSettings& settings);

}  // namespace qm
