#include "VADStereoAlignment/StereoOverlayRendererError.hpp"

#include <utility>

namespace qm {

StereoOverlayRendererError::StereoOverlayRendererError(Kind kind, const std::string& description, std::string path)
    : std::runtime_error(description), kind_(kind), path_(std::move(path)) {}

StereoOverlayRendererError StereoOverlayRendererError::imageLoadFailed(const std::string& path) {
  return {Kind::imageLoadFailed, "Could not load image at " + path, path};
}

StereoOverlayRendererError StereoOverlayRendererError::imageWriteFailed(const std::string& path) {
  return {Kind::imageWriteFailed, "Could not write PNG image to " + path, path};
}

StereoOverlayRendererError StereoOverlayRendererError::imageDestinationCreationFailed() {
  return {Kind::imageDestinationCreationFailed, "Could not create PNG image destination", {}};
}

StereoOverlayRendererError StereoOverlayRendererError::renderFailed() {
  return {Kind::renderFailed, "Could not render overlay image", {}};
}

}  // namespace qm
