// The automatic stereo alignment: the right eye's rotation measured on a worker from the
// selected clip at the play time, written as a calibration file beside the clip, which then
// becomes the settings' alignment file.

#include <QMetaObject>
#include <exception>

#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/core/AutoStereoAlignmentRun.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"

namespace qm {

void AppModel::autoAlignStereo() {
  if (alignBusy_) return;  // the editor's flag too: the two never run together
  const std::optional<SourceFile> file = selectedFile();
  if (!file) return;
  assign(alignBusy_, true, &AppModel::alignBusyChanged);
  setStatus(localizedText("自动立体对齐分析中…", "Auto stereo alignment…"));

  const std::filesystem::path inputPath = file->inputPath.toStdString();
  const double t = currentTime_;
  const StereoRotationSolver::LensModel lens = AutoStereoAlignmentRun::lensModel(settings_);
  // Only `this` as the context of the post crosses threads; the destructor waits for this work.
  executor_->run([this, inputPath, t, lens] {
    std::optional<std::string> written;
    std::optional<double> rollDeg;
    std::string text;
    try {
      const AutoStereoAlignmentRun run = AutoStereoAlignmentRun::computeAutoAlignment(inputPath, t, lens);
      const std::filesystem::path url =
          AlignmentCalibrationFile::location(inputPath, AlignmentCalibrationFile::automaticSuffix);
      AlignmentCalibrationFile::write(url, run.calibration);
      written = url.string();
      if (const auto alignment = AlignmentImageTransform::rightEyeAlignment(run.calibration, AlignmentSpace::fisheye))
        rollDeg = alignment->rollDeg;
      text = run.statusText;
    } catch (const std::exception& error) {
      text = localizedText("自动对齐失败:", "Auto alignment failed: ") + error.what();
    }
    QMetaObject::invokeMethod(
        this, [this, written, rollDeg, text] { finishAutoAlignment(written, rollDeg, text); }, Qt::QueuedConnection);
  });
}

void AppModel::finishAutoAlignment(const std::optional<std::string>& alignmentPath, std::optional<double> rollDeg,
                                   const std::string& text) {
  if (alignmentPath) {
    StabSettings updated = settings_;
    updated.alignmentPath = *alignmentPath;
    setSettings(updated);
    // Only the roll reaches the editor's fields; it reloads all of them from the file.
    if (rollDeg) setAlignRollDeg(*rollDeg);
  }
  setStatus(text);
  assign(alignBusy_, false, &AppModel::alignBusyChanged);
}

}  // namespace qm
