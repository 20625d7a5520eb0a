#pragma once
// The errors of the eye frame extraction. what() is the text the application shows.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qm {

class EyeFrameExtractorError : public std::runtime_error {
 public:
  enum class Kind {
    missingVideoTrack,               // index: "Missing video track at zero-based index 1"
    imageWriteFailed,                // path: "Could not write PNG image to /x/left.png"
    compositionTrackCreationFailed,  // "Could not create a composition track"
    imageDestinationCreationFailed,  // "Could not create PNG image destination"
    timeOutsideClip,                 // the requested time and the clip's duration
    outputIsInput,                   // path: an output path that names the clip itself
  };

  static EyeFrameExtractorError missingVideoTrack(int index);
  static EyeFrameExtractorError imageWriteFailed(const std::filesystem::path& path);
  static EyeFrameExtractorError compositionTrackCreationFailed();
  static EyeFrameExtractorError imageDestinationCreationFailed();
  static EyeFrameExtractorError timeOutsideClip(double timeSeconds, double durationSeconds);
  static EyeFrameExtractorError outputIsInput(const std::filesystem::path& path);

  Kind kind() const { return kind_; }
  int index() const { return index_; }
  const std::string& path() const { return path_; }

 private:
  EyeFrameExtractorError(Kind kind, std::string text, int index = 0, std::string path = {});

  Kind kind_;
  int index_ = 0;
  std::string path_;
};

}  // namespace qm
