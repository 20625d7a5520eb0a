#pragma once
// The pictures of the stereo alignment tools: the two raw fisheye eyes of a clip at one time,
// stored as PNGs in the process's private temporary folder, and one eye re-projected the way
// the chosen output shows it, the right eye turned back by the user's yaw, pitch and roll.
// Blocking; callers run these on a worker.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "QuillmontApp/core/StabSettings.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "ZIRUzadided/OutputProjectionKind.hpp"

namespace qm {

struct RawEyePictures {
  std::filesystem::path left;
  std::filesystem::path right;

  // Removes both files; a failure is ignored.
  void remove() const;
};

// The raw left (video track 1) and right (video track 0) eyes at `timeSeconds`, named
// `leftPrefix` and `rightPrefix` followed by one fresh UUID and ".png". Throws what the eye
// frame extraction throws; a failure leaves no file.
RawEyePictures extractEyePictures(const std::filesystem::path& inputPath, double timeSeconds,
                                  const std::string& leftPrefix, const std::string& rightPrefix);

// The editor's pair: "vad_align_Lsrc_" and "vad_align_Rsrc_".
RawEyePictures extractRawEyes(const std::filesystem::path& inputPath, double timeSeconds);

// One eye as a size x size 'BGRA' picture: the settings' lens (its polynomial only when lens
// distortion is on), the given projection and output field of view, and the correction
// (w, x, y, z) when one is given. Throws FisheyeERPFrameRendererError (imageLoadFailed) when
// the source picture cannot be read.
PixelBuffer renderAlignEye(const std::filesystem::path& src, const StabSettings& settings, int size,
                           OutputProjectionKind projection, double fov,
                           const std::optional<std::array<double, 4>>& correctionWXYZ);

// The rotation that turns the right eye back by yaw, pitch and roll (degrees), as w, x, y, z:
// the inverse of ILPDExport::quaternionXYZW. None when all three angles are below 1e-6 in
// magnitude, so an unturned right eye renders exactly like the left.
std::optional<std::array<double, 4>> alignCorrectionWXYZ(double yaw, double pitch, double roll);

}  // namespace qm
