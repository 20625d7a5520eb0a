#include "VAZAdovidiv/StereoVideoComposerError.hpp"

namespace qm {

StereoVideoComposerError StereoVideoComposerError::missingVideoTrack(const std::string& side) {
  return {Kind::missingVideoTrack, "Missing " + side + " video track"};
}

StereoVideoComposerError StereoVideoComposerError::videoSizeMismatch(int leftWidth, int leftHeight, int rightWidth,
                                                                     int rightHeight) {
  return {Kind::videoSizeMismatch, "Left/right video sizes differ: left " + std::to_string(leftWidth) + "x" +
                                       std::to_string(leftHeight) + ", right " + std::to_string(rightWidth) + "x" +
                                       std::to_string(rightHeight)};
}

StereoVideoComposerError StereoVideoComposerError::readerFailed(const std::string& reason) {
  return {Kind::readerFailed, "Movie reader failed: " + reason};
}

StereoVideoComposerError StereoVideoComposerError::writerFailed(const std::string& reason) {
  return {Kind::writerFailed, "Movie writer failed: " + reason};
}

StereoVideoComposerError StereoVideoComposerError::pixelBufferCreationFailed(std::int32_t status) {
  return {Kind::pixelBufferCreationFailed, "Could not create output pixel buffer: CVReturn " + std::to_string(status)};
}

StereoVideoComposerError StereoVideoComposerError::outputIsInput(const std::filesystem::path& output) {
  return {Kind::outputIsInput, "The output path is one of the input videos: " + output.string()};
}

StereoVideoComposerError StereoVideoComposerError::make(Kind kind) {
  switch (kind) {
    case Kind::readerOutputCreationFailed: return {kind, "Could not add a movie reader track output"};
    case Kind::writerInputCreationFailed: return {kind, "Could not add a movie writer video input"};
    case Kind::pixelBufferReadFailed: return {kind, "Could not read a video pixel buffer"};
    case Kind::pixelBufferPoolUnavailable: return {kind, "Movie writer pixel buffer pool is unavailable"};
    default: return {kind, "Stereo video composition failed"};
  }
}

}  // namespace qm
