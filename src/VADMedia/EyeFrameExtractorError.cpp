#include "VADMedia/EyeFrameExtractorError.hpp"

#include "VADCore/NumberText.hpp"

namespace qm {

EyeFrameExtractorError::EyeFrameExtractorError(Kind kind, std::string text, int index, std::string path)
    : std::runtime_error(std::move(text)), kind_(kind), index_(index), path_(std::move(path)) {}

EyeFrameExtractorError EyeFrameExtractorError::missingVideoTrack(int index) {
  return {Kind::missingVideoTrack, "Missing video track at zero-based index " + std::to_string(index), index};
}

EyeFrameExtractorError EyeFrameExtractorError::imageWriteFailed(const std::filesystem::path& path) {
  return {Kind::imageWriteFailed, "Could not write PNG image to " + path.string(), 0, path.string()};
}

EyeFrameExtractorError EyeFrameExtractorError::compositionTrackCreationFailed() {
  return {Kind::compositionTrackCreationFailed, "Could not create a composition track"};
}

EyeFrameExtractorError EyeFrameExtractorError::imageDestinationCreationFailed() {
  return {Kind::imageDestinationCreationFailed, "Could not create PNG image destination"};
}

EyeFrameExtractorError EyeFrameExtractorError::timeOutsideClip(double timeSeconds, double durationSeconds) {
  return {Kind::timeOutsideClip, "Requested time " + shortestText(timeSeconds) + " s lies outside the clip, which lasts " +
                                     shortestText(durationSeconds) + " s"};
}

EyeFrameExtractorError EyeFrameExtractorError::outputIsInput(const std::filesystem::path& path) {
  return {Kind::outputIsInput, "The output would replace the input clip: " + path.string(), 0, path.string()};
}

}  // namespace qm
