#pragma once
// Joins a left and a right eye still picture into one stereo PNG, side by side or one above
// the other, after moving the right picture by the right-eye alignment that the options'
// calibration selects for the options' space (see AlignmentImageTransform). The right picture
// is rendered over the left picture's rectangle, so both halves have the left picture's size.
// Runs on the caller's thread; the composer holds no state.

#include "VADCore/RGBAImage.hpp"
#include "ZIRUzadided/StereoFrameComposerError.hpp"
#include "ZIRUzadided/StereoFrameCompositionOptions.hpp"
#include "ZIRUzadided/StereoFrameCompositionReport.hpp"

namespace qm {

class StereoFrameComposer {
 public:
  StereoFrameComposer() = default;

  // Returns once the PNG is in place. Throws StereoFrameComposerError (an unreadable picture,
  // different sizes, an output that names one of the inputs or cannot be written) or
  // std::filesystem::filesystem_error when the output's folder cannot be created. The PNG is
  // written atomically: a failed write leaves any earlier file at the output path untouched.
  StereoFrameCompositionReport compose(const StereoFrameCompositionOptions& options) const;

  // Both pictures on an opaque black canvas of the layout's size, the left one drawn first:
  // side by side, left at column 0 and right at column lw; top-bottom, left on the top rows and
  // right below it. Each is drawn at its own size, premultiplied over black.
  static RGBAImage composePictures(const RGBAImage& left, const RGBAImage& right, StereoFrameLayout layout);

 private:
  static void writePNG(const RGBAImage& image, const StereoFrameCompositionOptions& options);
};

}  // namespace qm
