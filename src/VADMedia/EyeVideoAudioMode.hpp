#pragma once
// Which per-eye movie receives the clip's (first) audio track. Raw values are the stored text.

#include <array>
#include <optional>
#include <string_view>

namespace qm {

enum class EyeVideoAudioMode {
  none,       // "none"
  leftOnly,   // "leftOnly"
  rightOnly,  // "rightOnly"
  bothEyes,   // "bothEyes"
};

inline constexpr std::array<EyeVideoAudioMode, 4> allEyeVideoAudioModes{
    EyeVideoAudioMode::none, EyeVideoAudioMode::leftOnly, EyeVideoAudioMode::rightOnly, EyeVideoAudioMode::bothEyes};

std::string_view rawValue(EyeVideoAudioMode mode);
// Exact, case-sensitive match of a raw value; anything else gives nullopt.
std::optional<EyeVideoAudioMode> parseRawValue(std::string_view text, EyeVideoAudioMode*);

bool leftEyeGetsAudio(EyeVideoAudioMode mode);
bool rightEyeGetsAudio(EyeVideoAudioMode mode);

}  // namespace qm
