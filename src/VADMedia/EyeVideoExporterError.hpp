#pragma once
// The errors of the per-eye passthrough export. what() is the text the application shows.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qm {

class EyeVideoExporterError : public std::runtime_error {
 public:
  enum class Kind {
    missingVideoTrack,               // index: "Missing video track at zero-based index 1"
    exportFailed,                    // message: "Movie export failed: " + message
    compositionTrackCreationFailed,  // "Could not create a composition track"
    exportSessionCreationFailed,     // "Could not create a movie export session"
    outputIsInput,                   // path: an output path that names the clip itself
  };

  static EyeVideoExporterError missingVideoTrack(int index);
  static EyeVideoExporterError exportFailed(std::string message);
  static EyeVideoExporterError compositionTrackCreationFailed();
  static EyeVideoExporterError exportSessionCreationFailed();
  static EyeVideoExporterError outputIsInput(const std::filesystem::path& path);

  Kind kind() const { return kind_; }
  int index() const { return index_; }
  const std::string& message() const { return message_; }

 private:
  EyeVideoExporterError(Kind kind, std::string text, int index = 0, std::string message = {});

  Kind kind_;
  int index_ = 0;
  std::string message_;
};

}  // namespace qm
