// The lens-profile command through the model, with the save panel answered by the test.

#include <gtest/gtest.h>

#include <QUrl>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/ILPDExport.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/Json.hpp"
#include "VADCore/NumberText.hpp"
#include "VADStereoAlignment/StereoAlignmentCalibration.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;

// The number after `key` in the n-th view ("left" 0, "right" 1).
double viewNumber(const std::string& text, const std::string& key, int view) {
  std::size_t at = text.find("\"viewDescription\" : \"" + std::string(view == 0 ? "left" : "right") + "\"");
  at = text.find("\"" + key + "\" : ", at);
  return std::stod(text.substr(at + key.size() + 5, 40));
}

fs::path writeCalibration(const fs::path& path, const ManualEyeAlignment& alignment, AlignmentSpace space) {
  StereoAlignmentCalibration calibration;
  calibration.alignmentSpace = space;
  calibration.rightEyeManualAlignment = alignment;
  writeJsonFile(path, calibration.toJson());
  return path;
}

class LensProfileCommand : public ::testing::Test {
 protected:
  void setMode(OutputMode mode, const std::string& alignmentPath = {}) {
    StabSettings s = rig.model->settings();
    s.outputMode = mode;
    s.alignmentPath = alignmentPath;
    rig.model->setSettings(s);
  }
  std::string exportAndRead() {
    rig.dialogs.saveAnswer = dir.path();
    rig.dialogs.saveAnswerIsFolder = true;
    rig.model->exportLensProfileILPD();
    return readWholeFile(dir.path() / rig.dialogs.saveRequests.back().proposedName);
  }

  testkit::TemporaryDirectory dir;
  ModelRig rig;
};

// "vad." + a version-4 UUID in lower-case hexadecimal + ".ilpd" (checked by hand: std::regex
// trips a false warning in sanitizer builds).
bool isProposedProfileName(const std::string& name) {
  const std::string pattern = "vad.xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx.ilpd";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (pattern[i] == 'x' ? !hex : pattern[i] == 'V' ? std::string_view("89ab").find(c) == std::string_view::npos
                                                     : c != pattern[i])
      return false;
  }
  return true;
}

TEST_F(LensProfileCommand, StabilizedOutputsGetTheIdealLensUnderAProposedName) {
  for (OutputMode mode : {OutputMode::stabilizedSbsERP, OutputMode::stabilizedMVHEVCERP,
                          OutputMode::stabilizedDualFisheye}) {
    setMode(mode);
    const std::string text = exportAndRead();
    const auto& request = rig.dialogs.saveRequests.back();
    EXPECT_TRUE(isProposedProfileName(request.proposedName)) << request.proposedName;
    EXPECT_EQ(request.extension, "ilpd");
    EXPECT_EQ(request.message,
              inUserLanguage("导出镜头配置(.ilpd),用于 DaVinci 沉浸式流程。文件名须保持 {cameraID}.{uuid}.ilpd 格式,DaVinci 才会放行。",
                             "Export the lens profile (.ilpd). Keep the {cameraID}.{uuid}.ilpd filename — DaVinci only "
                             "enables files following it.")
                  .toStdString());
    // The uuid inside is the proposed one.
    EXPECT_NE(text.find("\"uuid\" : \"" + request.proposedName.substr(4, 36) + "\""), std::string::npos);
    EXPECT_EQ(viewNumber(text, "fx", 0), 0.78612 * 4096);
    EXPECT_EQ(viewNumber(text, "fx", 1), viewNumber(text, "fx", 0));
    // The whole document: the ideal lens at the settings' eye size with an identity right eye.
    EXPECT_EQ(text, ILPDExport::fileText(4096, ILPDExport::LensProfile::equidistant180, {},
                                         request.proposedName.substr(4, 36)));
    EXPECT_EQ(rig.model->status(),
              inUserLanguage("已导出镜头配置:", "Lens profile exported: ") + QString::fromStdString(request.proposedName) +
                  inUserLanguage("(每眼 4096px)— 稳定鱼眼:180° 等距,右眼=单位(视频已含对齐)",
                                 " (4096px/eye) — Stabilized: 180° equidistant, right=identity (alignment baked in video)"));
  }
  // Every export proposes a new name.
  EXPECT_NE(rig.dialogs.saveRequests[0].proposedName, rig.dialogs.saveRequests[1].proposedName);
}

TEST_F(LensProfileCommand, ThePackageProfileCarriesTheRightEyeAlignment) {
  ManualEyeAlignment a;
  a.yawDeg = 1;
  a.scale = 1.01;
  const auto calibration = writeCalibration(dir.file("calibration.json"), a, AlignmentSpace::fisheye);
  // A blank after the path, as a typed path may have, still names the file.
  setMode(OutputMode::resolvePanoMapPackage, calibration.string() + " ");
  const std::string text = exportAndRead();
  EXPECT_NEAR(viewNumber(text, "fx", 1), 1.01 * viewNumber(text, "fx", 0), 1e-9);
  EXPECT_EQ(viewNumber(text, "horizontal", 0), 207.682869121);
  EXPECT_EQ(viewNumber(text, "horizontal", 1), 207.682869121);
  const auto q = ILPDExport::quaternionXYZW(1, 0, 0);
  EXPECT_NE(text.find(shortestText(q[1])), std::string::npos);
  EXPECT_TRUE(rig.model->status().endsWith(
      inUserLanguage("无损原始鱼眼:真实 KB 镜头 207.7°,含立体对齐", "Lossless raw: real KB lens 207.7°, with stereo alignment")));

  // A shift stands in for a view angle of exactly 0, times the lens's field of view.
  ManualEyeAlignment shifted;
  shifted.translateXNormalized = 0.01;
  setMode(OutputMode::resolvePanoMapPackage,
          writeCalibration(dir.file("shift.json"), shifted, AlignmentSpace::fisheye).string());
  const std::string shiftedText = exportAndRead();
  const auto qs = ILPDExport::quaternionXYZW(0.01 * 207.682869121, 0, 0);
  EXPECT_NE(shiftedText.find(shortestText(qs[1])), std::string::npos);
}

TEST_F(LensProfileCommand, AClipNotProbedYetUsesTheSettingsEyeSize) {
  auto executor = std::make_unique<fakes::DeferredExecutor>();
  rig.model.reset();
  rig.start(std::move(executor));
  const fs::path clip = apptest::writeClip(dir.file("clip.vad"));
  rig.model->addDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(clip.string()))});
  ASSERT_EQ(rig.model->selectedFile()->widthPerEye, 0);
  setMode(OutputMode::resolvePanoMapPackage);
  const std::string text = exportAndRead();
  EXPECT_EQ(viewNumber(text, "centerX", 0), 2048.0);
  EXPECT_NE(text.find("\"imageSize\" : [\n          4096,"), std::string::npos);
}

TEST_F(LensProfileCommand, CancelAndFailureWriteNothing) {
  const QString before = rig.model->status();
  rig.model->exportLensProfileILPD();  // the panel is cancelled
  EXPECT_EQ(rig.model->status(), before);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // An alignment whose focal scale overflows cannot be written as JSON numbers.
  ManualEyeAlignment huge;
  huge.scale = 1e308;
  huge.fovScale = 10;
  setMode(OutputMode::resolvePanoMapPackage,
          writeCalibration(dir.file("huge.json"), huge, AlignmentSpace::erp).string());
  rig.dialogs.saveAnswer = dir.file("out.ilpd");
  rig.model->exportLensProfileILPD();
  EXPECT_TRUE(rig.model->status().startsWith(inUserLanguage("导出镜头配置失败:", "Lens profile export failed: ")))
      << rig.model->status().toStdString();
  EXPECT_FALSE(fs::exists(dir.file("out.ilpd")));
}

}  // namespace
}  // namespace qm
