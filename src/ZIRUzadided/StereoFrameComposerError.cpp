#include "ZIRUzadided/StereoFrameComposerError.hpp"

#include <utility>

namespace qm {

StereoFrameComposerError::StereoFrameComposerError(Kind kind, const std::string& description, std::string path)
    : std::runtime_error(description), kind_(kind), path_(std::move(path)) {}

StereoFrameComposerError StereoFrameComposerError::imageLoadFailed(const std::string& path) {
  return {Kind::imageLoadFailed, "Could not load image at " + path, path};
}

StereoFrameComposerError StereoFrameComposerError::imageSizeMismatch(int leftWidth, int leftHeight, int rightWidth,
                                                                     int rightHeight) {
  return {Kind::imageSizeMismatch,
          "Left/right image sizes differ: left " + std::to_string(leftWidth) + "x" + std::to_string(leftHeight) +
              ", right " + std::to_string(rightWidth) + "x" + std::to_string(rightHeight),
          {}};
}

StereoFrameComposerError StereoFrameComposerError::imageWriteFailed(const std::string& path) {
  return {Kind::imageWriteFailed, "Could not write PNG image to " + path, path};
}

StereoFrameComposerError StereoFrameComposerError::imageDestinationCreationFailed() {
  return {Kind::imageDestinationCreationFailed, "Could not create PNG image destination", {}};
}

StereoFrameComposerError StereoFrameComposerError::renderFailed() {
  return {Kind::renderFailed, "Could not compose stereo frame", {}};
}

}  // namespace qm
