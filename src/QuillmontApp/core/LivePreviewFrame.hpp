#pragma once
// What the live preview does with one decoded frame of the left eye before it reaches the
// renderer: which timeline record stabilizes it, and how it is re-projected.

#include <cstdint>
#include <optional>

#include "QuillmontApp/core/StabSettings.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"

namespace qm {

// The side of the square picture the live preview renders.
inline constexpr int kLivePreviewSize = 1024;

// The timeline record showing at `seconds`: the time times the frame rate, rounded to the
// nearest (halves away from zero). A rate below 1 or not a number counts as 1. A time that is
// not finite, or whose index does not fit 64 bits, has no record.
std::optional<std::int64_t> livePreviewFrameIndex(double seconds, float frameRate);

// The re-projection of the previewed eye into the kLivePreviewSize square: the projection
// and field of view of the output mode (PreviewProjection), the settings' input field of view,
// no lens centre offset, and the lens coefficients only while lens distortion is on.
FisheyeERPPixelRenderOptions livePreviewRenderOptions(const StabSettings& settings);

}  // namespace qm
