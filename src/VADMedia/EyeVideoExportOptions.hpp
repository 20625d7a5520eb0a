#pragma once
// What the per-eye passthrough export is asked for. Fill the fields by name, or use make(),
// which derives the audio mode from `includeAudio` when none is given.

#include <filesystem>
#include <optional>

#include "VADMedia/EyeVideoAudioMode.hpp"

namespace qm {

struct EyeVideoExportOptions {
  std::filesystem::path leftOutputURL;
  std::filesystem::path rightOutputURL;
  bool includeAudio = false;  // the caller's wish; only make() reads it
  EyeVideoAudioMode audioMode = EyeVideoAudioMode::none;
  bool preserveMetadataTracks = false;  // copy every track that is neither video nor audio
  int leftVideoTrackIndex = 1;          // zero-based among the clip's video tracks
  int rightVideoTrackIndex = 0;
  std::optional<double> startSeconds;  // none: 0
  std::optional<double> endSeconds;    // none: the clip's duration

  // A given audio mode wins; without one the mode is bothEyes when includeAudio is set, else none.
  static EyeVideoExportOptions make(std::filesystem::path leftOutputURL, std::filesystem::path rightOutputURL,
                                    bool includeAudio, std::optional<EyeVideoAudioMode> audioMode,
                                    bool preserveMetadataTracks, int leftVideoTrackIndex, int rightVideoTrackIndex,
                                    std::optional<double> startSeconds = std::nullopt,
                                    std::optional<double> endSeconds = std::nullopt);
};

}  // namespace qm
