#pragma once
// The errors of StereoOverlayRenderer; what() is the description text.

#include <stdexcept>
#include <string>

namespace qm {

class StereoOverlayRendererError : public std::runtime_error {
 public:
  enum class Kind { imageLoadFailed, imageWriteFailed, imageDestinationCreationFailed, renderFailed };

  // "Could not load image at <path>"
  static StereoOverlayRendererError imageLoadFailed(const std::string& path);
  // "Could not write PNG image to <path>"
  static StereoOverlayRendererError imageWriteFailed(const std::string& path);
  // "Could not create PNG image destination"
  static StereoOverlayRendererError imageDestinationCreationFailed();
  // "Could not render overlay image"
  static StereoOverlayRendererError renderFailed();

  Kind kind() const { return kind_; }
  // The path of imageLoadFailed and imageWriteFailed, else empty.
  const std::string& path() const { return path_; }

 private:
  StereoOverlayRendererError(Kind kind, const std::string& description, std::string path);

  Kind kind_;
  std::string path_;
};

}  // namespace qm
