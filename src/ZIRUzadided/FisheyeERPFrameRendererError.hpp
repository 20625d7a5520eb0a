#pragma once
// The still-frame renderer's failures, each with the path it concerns.

#include <stdexcept>
#include <string>

namespace qm {

class FisheyeERPFrameRendererError : public std::runtime_error {
 public:
  enum class Kind { imageLoadFailed, imageWriteFailed };

  // "Could not load image at <path>": missing, unreadable, not a picture, or too large.
  static FisheyeERPFrameRendererError imageLoadFailed(std::string path, std::string reason = {});
  // "Could not write image at <path>": encoding or writing the PNG failed; an earlier file at
  // the path is left as it was.
  static FisheyeERPFrameRendererError imageWriteFailed(std::string path, std::string reason = {});

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // The underlying library's or file system's message, when there was one.
  const std::string& reason() const { return reason_; }

 private:
  FisheyeERPFrameRendererError(Kind kind, std::string path, std::string reason);

  Kind kind_;
  std::string path_;
  std::string reason_;
};

}  // namespace qm
