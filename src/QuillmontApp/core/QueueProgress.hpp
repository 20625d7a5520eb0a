#pragma once
// How a running job's progress reaches the queue row and the status line: the fraction kept
// within 0...1, a whole percent, and the exporters' English phrases in the user's language.

#include <string>

#include "QuillmontApp/core/ExportOutcome.hpp"

namespace qm {

struct QueueProgress {
  // NaN and infinities give 0, then the value is limited to 0...1.
  static double clampedFraction(double fraction);
  // The clamped fraction as a whole percent, halves away from zero: 0.375 gives 38.
  static int percent(double fraction);
  // "<source name>: <message> <percent>%", e.g. "CAM_0001.VAD: Rendering stabilized frames 42%".
  static std::string statusLine(const std::string& sourceName, const std::string& message, double fraction);
  // The ten known phrases and the "Rendering frame " prefix in Chinese for Chinese users
  // (localizedText); every other message unchanged.
  static std::string localizedMessage(const std::string& message);
  // The row's text of a job that ended well, in the user's language: "Done", followed by what
  // the outcome tells, each part after " · ": the frames a clip cut short could not give and
  // where its sound ends, with their reason ("40 frames left out, the sound ends at 0:05.1: the
  // clip is damaged or cut short"), and the name the output took when it is not the queued one
  // ("saved as CAM_0001_follow_0p0-5p0s_stab_4.mov").
  static std::string doneMessage(const ExportOutcome& outcome);
};

}  // namespace qm
