#pragma once
// Stereo and projection metadata of a video track: which eye views the track carries, the
// camera baseline, the horizontal field of view, the projection and the view packing.
//
// It is carried in boxes inside the video sample entry, in two vocabularies:
// - the QuickTime stereo video extension: 'vexu' (with 'eyes'/'stri', 'cams'/'blin',
//   'proj'/'prji', 'pack'/'pkin') and 'hfov';
// - the spherical video boxes that common players and video sites read: 'st3d' (stereo
//   layout) and 'sv3d' (projection), the same boxes FFmpeg's mp4 muxer writes from stereo
//   and spherical side data (its QuickTime muxer in our FFmpeg version writes neither).
// The movie writer appends sampleEntryBoxes() to the finished movie's video sample entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class StereoVideoProjection : std::uint32_t {
  halfEquirectangular = 0x68657175,  // 'hequ'
};

enum class StereoVideoViewPacking : std::uint32_t {
  sideBySide = 0x73696465,  // 'side'
};

// The eye to show when a player shows one ('hero' inside 'eyes').
enum class StereoVideoHeroEye : std::uint8_t { left = 1, right = 2 };

struct StereoVideoMetadata {
  bool hasLeftStereoEyeView = false;
  bool hasRightStereoEyeView = false;
  std::optional<StereoVideoHeroEye> heroEye;
  std::optional<std::uint32_t> stereoCameraBaselineMicrometres;
  std::optional<std::uint32_t> horizontalFieldOfViewThousandthsDeg;
  std::optional<StereoVideoProjection> projection;
  std::optional<StereoVideoViewPacking> viewPacking;

  bool empty() const;
  bool operator==(const StereoVideoMetadata&) const = default;

  // Complete boxes for the sample entry, each only when it has something to say: 'st3d'
  // (side-by-side packing), 'sv3d' (half-equirectangular projection: an equirectangular
  // mapping cropped to the middle half of the longitudes), 'vexu' (with only the children
  // that have values) and 'hfov'.
  std::vector<std::string> sampleEntryBoxes() const;
};

}  // namespace qm
