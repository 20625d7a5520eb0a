#include "VADMedia/EyeVideoExportOptions.hpp"

namespace qm {

EyeVideoExportOptions EyeVideoExportOptions::make(std::filesystem::path leftOutputURL, std::filesystem::path rightOutputURL,
                                                  bool includeAudio, std::optional<EyeVideoAudioMode> audioMode,
                                                  bool preserveMetadataTracks, int leftVideoTrackIndex,
                                                  int rightVideoTrackIndex, std::optional<double> startSeconds,
                                                  std::optional<double> endSeconds) {
  EyeVideoExportOptions o;
  o.leftOutputURL = std::move(leftOutputURL);
  o.rightOutputURL = std::move(rightOutputURL);
  o.includeAudio = includeAudio;
  o.audioMode = audioMode.value_or(includeAudio ? EyeVideoAudioMode::bothEyes : EyeVideoAudioMode::none);
  o.preserveMetadataTracks = preserveMetadataTracks;
  o.leftVideoTrackIndex = leftVideoTrackIndex;
  o.rightVideoTrackIndex = rightVideoTrackIndex;
  o.startSeconds = startSeconds;
  o.endSeconds = endSeconds;
  return o;
}

}  // namespace qm
