#pragma once
// What the eye frame extraction is asked for: one time of the clip and a PNG file per eye.

#include <filesystem>

namespace qm {

struct EyeFrameExtractionOptions {
  std::filesystem::path leftOutputURL;
  std::filesystem::path rightOutputURL;
  double timeSeconds = 0;
  int leftVideoTrackIndex = 1;   // zero-based among the clip's video tracks
  int rightVideoTrackIndex = 0;
};

}  // namespace qm
