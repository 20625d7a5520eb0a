#pragma once
// The one frame-rate probe of the live preview and the export jobs.

#include <filesystem>

namespace qm {

// The nominal frame rate of the video track at zero-based `trackIndex` (the first video track
// when the index is negative or past the last one), opened through the clip's readable link.
// 50 when the clip has no video track or the rate is not above 0. Throws the link's and the
// movie reader's errors (MediaError for a file that does not open). Blocking.
float firstVideoFrameRate(const std::filesystem::path& inputURL, int trackIndex);

}  // namespace qm
