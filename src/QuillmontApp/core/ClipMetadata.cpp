#include "QuillmontApp/core/ClipMetadata.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

#include "VADMedia/MediaAsset.hpp"

namespace qm {

std::optional<double> wholePartSeconds(const MediaAsset& asset) {
  const std::optional<MediaTime> whole = asset.wholeUntil();
  if (!whole || !(*whole < asset.duration())) return std::nullopt;
  const std::int64_t value = std::max<std::int64_t>(whole->value, 0);
  const std::int64_t seconds = value / whole->timescale;
  // A crafted length beyond any 1/600 s count is taken in whole seconds.
  if (seconds > std::numeric_limits<std::int64_t>::max() / 600 - 1) return static_cast<double>(seconds);
  const std::int64_t ticks600 = seconds * 600 + value % whole->timescale * 600 / whole->timescale;
  return static_cast<double>(ticks600) / 600.0;
}

ClipMetadata loadClipMetadata(const std::filesystem::path& readablePath) {
  ClipMetadata metadata;
  try {
    const MediaAsset asset = MediaAsset::open(readablePath);
    metadata.durationSeconds = asset.duration().seconds();
    if (const std::optional<double> whole = wholePartSeconds(asset)) {
      metadata.cutShort = true;
      metadata.durationSeconds = *whole;
    }
    const int videoTracks = asset.trackCount(MediaKind::video);
    if (videoTracks == 0) return metadata;
    const MediaTrackInfo& track = asset.track(MediaKind::video, videoTracks >= 2 ? 1 : 0);
    if (track.nominalFrameRate > 0) metadata.frameRate = static_cast<double>(track.nominalFrameRate);
    metadata.widthPerEye = std::abs(static_cast<std::int64_t>(track.width));
    metadata.heightPerEye = std::abs(static_cast<std::int64_t>(track.height));
  } catch (const std::exception&) {
    // A clip that cannot be read keeps what was found so far.
  }
  return metadata;
}

}  // namespace qm
