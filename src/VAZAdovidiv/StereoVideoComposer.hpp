#pragma once
// Joins two already rendered single-eye movies of equal frame size into one stereo movie,
// side by side or one above the other, optionally correcting the right eye with a stored
// stereo alignment. No stabilization, no re-projection and no audio: the output is video only.
//
// Frames are paired by presentation time: a frame of one eye with no frame of the other
// within half a frame is dropped, so a frame missing from one movie never shifts the later
// pairs. The output ends at the shorter movie's end. The movie is written under a temporary
// name and moved into place only when complete; a failure leaves an earlier file untouched.

#include "VAZAdovidiv/StereoVideoComposerError.hpp"
#include "VAZAdovidiv/StereoVideoCompositionOptions.hpp"
#include "VAZAdovidiv/StereoVideoCompositionReport.hpp"

namespace qm {

class StereoVideoComposer {
 public:
  // Blocking. Throws StereoVideoComposerError, or std::filesystem::filesystem_error when the
  // output folder cannot be created.
  StereoVideoCompositionReport compose(const StereoVideoCompositionOptions& options) const;
};

}  // namespace qm
