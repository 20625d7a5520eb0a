#include "VADMedia/EyeVideoExporterError.hpp"

namespace qm {

EyeVideoExporterError::EyeVideoExporterError(Kind kind, std::string text, int index, std::string message)
    : std::runtime_error(std::move(text)), kind_(kind), index_(index), message_(std::move(message)) {}

EyeVideoExporterError EyeVideoExporterError::missingVideoTrack(int index) {
  return {Kind::missingVideoTrack, "Missing video track at zero-based index " + std::to_string(index), index};
}

EyeVideoExporterError EyeVideoExporterError::exportFailed(std::string message) {
  std::string text = "Movie export failed: " + message;
  return {Kind::exportFailed, std::move(text), 0, std::move(message)};
}

EyeVideoExporterError EyeVideoExporterError::compositionTrackCreationFailed() {
  return {Kind::compositionTrackCreationFailed, "Could not create a composition track"};
}

EyeVideoExporterError EyeVideoExporterError::exportSessionCreationFailed() {
  return {Kind::exportSessionCreationFailed, "Could not create a movie export session"};
}

EyeVideoExporterError EyeVideoExporterError::outputIsInput(const std::filesystem::path& path) {
  return {Kind::outputIsInput, "The output would replace the input clip: " + path.string(), 0, path.string()};
}

}  // namespace qm
