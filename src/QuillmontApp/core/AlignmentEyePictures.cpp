#include "QuillmontApp/core/AlignmentEyePictures.hpp"

#include <cmath>
#include <system_error>
#include <vector>

#include "QuillmontApp/core/ILPDExport.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "VADCore/UUID.hpp"
#include "VADMedia/EyeFrameExtractor.hpp"
#include "ZIRUzadided/FisheyeERPFrameRenderer.hpp"
#include "ZIRUzadided/FisheyeERPFrameRendererError.hpp"

namespace qm {

void RawEyePictures::remove() const {
  std::error_code ignored;
  if (!left.empty()) std::filesystem::remove(left, ignored);
  if (!right.empty()) std::filesystem::remove(right, ignored);
}

RawEyePictures extractEyePictures(const std::filesystem::path& inputPath, double timeSeconds,
                                  const std::string& leftPrefix, const std::string& rightPrefix) {
  const std::string uuid = makeUUIDString();
  const std::filesystem::path& folder = privateTemporaryFolder();
  RawEyePictures eyes{folder / (leftPrefix + uuid + ".png"), folder / (rightPrefix + uuid + ".png")};
  EyeFrameExtractionOptions options;
  options.leftOutputURL = eyes.left;
  options.rightOutputURL = eyes.right;
  options.timeSeconds = timeSeconds;
  options.leftVideoTrackIndex = 1;
  options.rightVideoTrackIndex = 0;
  try {
    EyeFrameExtractor().extractFrames(inputPath, options);
  } catch (...) {
    eyes.remove();  // the left eye may be written when the right one failed
    throw;
  }
  return eyes;
}

RawEyePictures extractRawEyes(const std::filesystem::path& inputPath, double timeSeconds) {
  return extractEyePictures(inputPath, timeSeconds, "vad_align_Lsrc_", "vad_align_Rsrc_");
}

PixelBuffer renderAlignEye(const std::filesystem::path& src, const StabSettings& settings, int size,
                           OutputProjectionKind projection, double fov,
                           const std::optional<std::array<double, 4>>& correctionWXYZ) {
  FisheyeERPFrameOptions options;
  options.inputURL = src;
  options.outputWidth = options.outputHeight = size;
  options.inputFovDeg = settings.inputFovDeg;
  options.outputFovDeg = fov;
  if (settings.lensDistortionEnabled) {
    options.distortionK1 = settings.distortionK1;
    options.distortionK2 = settings.distortionK2;
    options.distortionK3 = settings.distortionK3;
    options.distortionK4 = settings.distortionK4;
  }
  options.projectionKind = projection;
  if (correctionWXYZ) options.correctionWXYZ = std::vector<double>(correctionWXYZ->begin(), correctionWXYZ->end());

  // The picture stays in memory: the still-frame renderer's re-projection without its PNG
  // round trip through the temporary folder.
  PixelBuffer source;
  try {
    source = ImageFile::read(src);
  } catch (const ImageFileError& error) {
    throw FisheyeERPFrameRendererError::imageLoadFailed(src.string(), error.what());
  }
  return FisheyeERPFrameRenderer::remap(source, options).pixels;
}

std::optional<std::array<double, 4>> alignCorrectionWXYZ(double yaw, double pitch, double roll) {
  constexpr double kNoTurn = 1e-6;
  if (std::abs(yaw) < kNoTurn && std::abs(pitch) < kNoTurn && std::abs(roll) < kNoTurn) return std::nullopt;
  const std::array<double, 4> q = ILPDExport::quaternionXYZW(yaw, pitch, roll);
  return std::array<double, 4>{q[3], -q[0], -q[1], -q[2]};
}

}  // namespace qm
