#pragma once
// What probing a clip finds out through the movie reader: duration, frame rate and the size
// of one eye, the last two from video track 1 (the left eye) when the clip has two or more
// video tracks, else from track 0. Every value that cannot be found is left absent.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

struct ClipMetadata {
  std::optional<double> durationSeconds;
  std::optional<double> frameRate;  // only a rate above 0
  std::optional<std::int64_t> widthPerEye;
  std::optional<std::int64_t> heightPerEye;

  bool operator==(const ClipMetadata&) const = default;
};

// Never throws: a file that does not open gives an empty record. Blocking; run it off the
// GUI thread.
ClipMetadata loadClipMetadata(const std::filesystem::path& readablePath);

}  // namespace qm
