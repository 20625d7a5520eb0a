#include "VADMedia/EyeVideoAudioMode.hpp"

namespace qm {

std::string_view rawValue(EyeVideoAudioMode mode) {
  switch (mode) {
    case EyeVideoAudioMode::none: return "none";
    case EyeVideoAudioMode::leftOnly: return "leftOnly";
    case EyeVideoAudioMode::rightOnly: return "rightOnly";
    case EyeVideoAudioMode::bothEyes: return "bothEyes";
  }
  return "none";
}

std::optional<EyeVideoAudioMode> parseRawValue(std::string_view text, EyeVideoAudioMode*) {
  for (auto mode : allEyeVideoAudioModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

bool leftEyeGetsAudio(EyeVideoAudioMode mode) {
  return mode == EyeVideoAudioMode::leftOnly || mode == EyeVideoAudioMode::bothEyes;
}

bool rightEyeGetsAudio(EyeVideoAudioMode mode) {
  return mode == EyeVideoAudioMode::rightOnly || mode == EyeVideoAudioMode::bothEyes;
}

}  // namespace qm
