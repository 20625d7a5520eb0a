#pragma once
// The errors of StereoFrameComposer; what() is the description text.

#include <stdexcept>
#include <string>

namespace qm {

class StereoFrameComposerError : public std::runtime_error {
 public:
  enum class Kind { imageLoadFailed, imageSizeMismatch, imageWriteFailed, imageDestinationCreationFailed, renderFailed };

  // "Could not load image at <path>"
  static StereoFrameComposerError imageLoadFailed(const std::string& path);
  // "Left/right image sizes differ: left <w>x<h>, right <w>x<h>"
  static StereoFrameComposerError imageSizeMismatch(int leftWidth, int leftHeight, int rightWidth, int rightHeight);
  // "Could not write PNG image to <path>"
  static StereoFrameComposerError imageWriteFailed(const std::string& path);
  // "Could not create PNG image destination"
  static StereoFrameComposerError imageDestinationCreationFailed();
  // "Could not compose stereo frame"
  static StereoFrameComposerError renderFailed();

  Kind kind() const { return kind_; }
  // The path of imageLoadFailed and imageWriteFailed, else empty.
  const std::string& path() const { return path_; }

 private:
  StereoFrameComposerError(Kind kind, const std::string& description, std::string path);

  Kind kind_;
  std::string path_;
};

}  // namespace qm
