// The lens-profile command: a ".ilpd" file for the DaVinci Resolve immersive workflow, saved
// where the user chooses, for the current output mode.

#include <algorithm>
#include <cctype>

#include "QuillmontApp/core/ILPDExport.hpp"
#include "QuillmontApp/core/LensProfileRightAlignment.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/NumberText.hpp"
#include "VADCore/UUID.hpp"

namespace qm {
namespace {

struct LensProfileChoice {
  const ILPDExport::LensProfile* profile;
  std::int64_t eyePixels;
  bool raw;
};

std::string lowerCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string profileDescription(const LensProfileChoice& choice) {
  if (choice.raw) {
    const std::string fov = fixedText(choice.profile->fovDeg, 1);
    return localizedText("无损原始鱼眼:真实 KB 镜头 " + fov + "°,含立体对齐",
                         "Lossless raw: real KB lens " + fov + "°, with stereo alignment");
  }
  return localizedText("稳定鱼眼:180° 等距,右眼=单位(视频已含对齐)",
                       "Stabilized: 180° equidistant, right=identity (alignment baked in video)");
}

}  // namespace

void AppModel::exportLensProfileILPD() {
  const StabSettings settings = settings_;
  LensProfileChoice choice{&ILPDExport::LensProfile::equidistant180, settings.widthPerEye, false};
  if (settings.outputMode == OutputMode::resolvePanoMapPackage) {
    choice.profile = &ILPDExport::LensProfile::rawKB;
    choice.raw = true;
    // A clip not probed yet has no eye size: the settings' size stands in, as in the editor.
    const auto selected = selectedFile();
    if (selected && selected->widthPerEye > 0) choice.eyePixels = selected->widthPerEye;
  }

  const std::string uuid = lowerCased(makeUUIDString());
  const std::string proposedName = "vad." + uuid + ".ilpd";
  const std::string message = localizedText(
      "导出镜头配置(.ilpd),用于 DaVinci 沉浸式流程。文件名须保持 {cameraID}.{uuid}.ilpd 格式,DaVinci 才会放行。",
      "Export the lens profile (.ilpd). Keep the {cameraID}.{uuid}.ilpd filename — DaVinci only enables files "
      "following it.");
  const std::filesystem::path destination = fileDialogs_.chooseSaveLocation(proposedName, message, "ilpd");
  if (destination.empty()) return;

  const ILPDExport::RightEyeAlignment right =
      choice.raw ? lensProfileRightAlignment(settings) : ILPDExport::RightEyeAlignment{};
  try {
    writeFileAtomically(destination, ILPDExport::fileText(choice.eyePixels, *choice.profile, right, uuid));
  } catch (const std::exception& error) {
    setStatus(QString::fromStdString(
        localizedText(std::string("导出镜头配置失败:") + error.what(), std::string("Lens profile export failed: ") + error.what())));
    return;
  }
  const std::string name = destination.filename().string();
  const std::string size = std::to_string(choice.eyePixels);
  setStatus(QString::fromStdString(
      localizedText("已导出镜头配置:" + name + "(每眼 " + size + "px)— " + profileDescription(choice),
                    "Lens profile exported: " + name + " (" + size + "px/eye) — " + profileDescription(choice))));
}

}  // namespace qm
