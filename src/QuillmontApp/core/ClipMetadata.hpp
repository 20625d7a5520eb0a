#pragma once
// What probing a clip finds out through the movie reader: duration, frame rate and the size
// of one eye, the last two from video track 1 (the left eye) when the clip has two or more
// video tracks, else from track 0. Every value that cannot be found is left absent.
//
// A clip cut short inside its media data (a card pulled while recording) lists in its header
// frames it does not hold whole: its duration is then the part it holds whole (its pictures
// and their telemetry, MediaAsset::wholeUntil), to the 1/600 s below, which is what an export
// can use and what the player plays (wholePartSeconds).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

class MediaAsset;

// The length of the part a clip cut short holds whole, to the 1/600 s below; none when the clip
// holds its whole duration.
std::optional<double> wholePartSeconds(const MediaAsset& asset);

struct ClipMetadata {
  std::optional<double> durationSeconds;
  bool cutShort = false;  // the clip is damaged or cut short; the duration is its whole part
  std::optional<double> frameRate;  // only a rate above 0
  std::optional<std::int64_t> widthPerEye;
  std::optional<std::int64_t> heightPerEye;

  bool operator==(const ClipMetadata&) const = default;
};

// Never throws: a file that does not open gives an empty record. Blocking; run it off the
// GUI thread.
ClipMetadata loadClipMetadata(const std::filesystem::path& readablePath);

}  // namespace qm
