#pragma once
// Takes one still from each eye's video track of a dual-fisheye clip at one time and writes
// each as a PNG: the decoded fisheye frame, turned by its track's display matrix and otherwise
// untouched. The alignment tools use the two stills.
//
// The frame written is the one showing at the requested time. A time at or after the last
// frame's time, up to and including the clip's duration, gives the last frame (a player at its
// end stands exactly at the duration); a time outside [0, duration] is refused. In a clip cut
// short (MediaAsset::wholeUntil) the end of its whole frames counts as its end, and a time
// whose frame the file does not hold whole fails with MediaError "the file is damaged or cut
// short".
//
// Each PNG is written under a temporary name and moved into place when complete, so a failure
// never destroys an earlier file at that path. The eyes are done one after the other (the left
// first), so a failure on the right eye leaves the finished left still in place.

#include <filesystem>

#include "VADMedia/EyeFrameExtractionOptions.hpp"
#include "VADMedia/EyeFrameExtractionReport.hpp"

namespace qm {

class EyeFrameExtractor {
 public:
  // Throws EyeFrameExtractorError (missingVideoTrack with the first bad index, the left one
  // first; timeOutsideClip; imageWriteFailed; outputIsInput before anything is read),
  // MediaError from reading the clip, and std::filesystem errors (readable link, folders).
  EyeFrameExtractionReport extractFrames(const std::filesystem::path& inputURL, const EyeFrameExtractionOptions& options) const;
};

}  // namespace qm
