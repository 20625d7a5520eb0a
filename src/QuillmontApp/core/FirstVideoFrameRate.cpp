#include "QuillmontApp/core/FirstVideoFrameRate.hpp"

#include "QuillmontApp/core/ReadableClipLink.hpp"
#include "VADMedia/MediaAsset.hpp"

namespace qm {

float firstVideoFrameRate(const std::filesystem::path& inputURL, int trackIndex) {
  constexpr float kFallbackRate = 50.0f;
  const MediaAsset asset = MediaAsset::open(prepareReadableURL(inputURL));
  const int count = asset.trackCount(MediaKind::video);
  if (count == 0) return kFallbackRate;
  const int index = trackIndex >= 0 && trackIndex < count ? trackIndex : 0;
  const float rate = asset.track(MediaKind::video, index).nominalFrameRate;
  return rate > 0 ? rate : kFallbackRate;  // also NaN
}

}  // namespace qm
