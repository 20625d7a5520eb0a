#pragma once
// The stereo video composer's failures; what() is the text shown to the user.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qm {

class StereoVideoComposerError : public std::runtime_error {
 public:
  enum class Kind {
    missingVideoTrack,          // side: "left" or "right"
    videoSizeMismatch,          // the four sizes
    readerFailed,               // reason
    writerFailed,               // reason
    pixelBufferCreationFailed,  // status
    readerOutputCreationFailed,
    writerInputCreationFailed,
    pixelBufferReadFailed,
    pixelBufferPoolUnavailable,
    outputIsInput,              // the output path names one of the input videos
  };

  static StereoVideoComposerError missingVideoTrack(const std::string& side);
  static StereoVideoComposerError videoSizeMismatch(int leftWidth, int leftHeight, int rightWidth, int rightHeight);
  static StereoVideoComposerError readerFailed(const std::string& reason);
  static StereoVideoComposerError writerFailed(const std::string& reason);
  static StereoVideoComposerError pixelBufferCreationFailed(std::int32_t status);
  static StereoVideoComposerError outputIsInput(const std::filesystem::path& output);
  static StereoVideoComposerError make(Kind kind);

  Kind kind() const { return kind_; }

 private:
  StereoVideoComposerError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

}  // namespace qm
