#pragma once
// How the live preview re-projects one decoded frame of the left eye (the timeline record that
// stabilizes it is LivePreviewTimeline's look-up).

#include "QuillmontApp/core/StabSettings.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"

namespace qm {

// The side of the square picture the live preview renders.
inline constexpr int kLivePreviewSize = 1024;

// The re-projection of the previewed eye into the kLivePreviewSize square: the projection
// and field of view of the output mode (PreviewProjection), the settings' input field of view,
// no lens centre offset, and the lens coefficients only while lens distortion is on.
FisheyeERPPixelRenderOptions livePreviewRenderOptions(const StabSettings& settings);

}  // namespace qm
