// The stereo alignment editor: opening it on the selected clip at the play time, the two eyes
// extracted and rendered on a worker, the right eye re-rendered 120 ms after the last angle
// change, reset and save.
//
// The raw eye pictures live only while the editor is open: closing it (also by saving, or by
// a failed opening) and destroying the model remove them. Right-eye renders run one at a
// time; a request made while one runs waits for it, and a render for an older request or for
// an earlier opening is dropped when it arrives.

#include <QMetaObject>
#include <chrono>
#include <exception>

#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/core/AlignmentEditorSetup.hpp"
#include "QuillmontApp/core/AlignmentEyePictures.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"

namespace qm {
namespace {

constexpr std::chrono::milliseconds kRightEyeRerenderDelay{120};

}  // namespace

struct AppModel::AlignmentOpening {
  std::optional<RawEyePictures> eyes;
  std::shared_ptr<const PixelBuffer> left;
  std::shared_ptr<const PixelBuffer> right;
  std::optional<std::array<double, 4>> correction;  // the right eye's, as rendered
  std::string error;                                // empty: both eyes rendered
};

void AppModel::setShowAlignment(bool shown) {
  assign(showAlignment_, shown, &AppModel::showAlignmentChanged);
  if (shown) return;
  scheduler_.cancel(alignRerenderTimer_);
  alignRerenderTimer_ = 0;
  releaseRawEyes();
}

void AppModel::releaseRawEyes() {
  ++alignRenderGeneration_;  // renders of these pictures are dropped
  RawEyePictures{alignLeftSrcURL_.value_or(std::filesystem::path()), alignRightSrcURL_.value_or(std::filesystem::path())}
      .remove();
  alignLeftSrcURL_.reset();
  alignRightSrcURL_.reset();
}

void AppModel::loadAlignmentDraft(const std::string& path) {
  const std::optional<ManualEyeAlignment> alignment = AlignmentCalibrationFile::readRightEyeAlignment(path);
  if (!alignment) return;
  setAlignYawDeg(alignment->yawDeg);
  setAlignPitchDeg(alignment->pitchDeg);
  setAlignRollDeg(alignment->rollDeg);
  setAlignFovScale(alignment->fovScale);
}

void AppModel::openAlignmentEditor() {
  if (alignBusy_) return;
  const std::optional<SourceFile> file = selectedFile();
  if (!file) return;
  loadAlignmentDraft(settings_.alignmentPath);
  const AlignmentEditorSetup setup = AlignmentEditorSetup::make(file->widthPerEye, settings_);
  alignPreviewSize_ = setup.previewSize;
  assign(alignBusy_, true, &AppModel::alignBusyChanged);
  assign(showAlignment_, true, &AppModel::showAlignmentChanged);
  setStatus(localizedText("正在渲染左右眼用于对齐…", "Rendering eyes for alignment…"));

  const double t = currentTime_;
  const std::filesystem::path inputPath = file->inputPath.toStdString();
  const StabSettings settings = settings_;
  alignProjection_ = setup.projection;
  alignPreviewFov_ = setup.previewFov;
  const int size = alignPreviewSize_;
  const OutputProjectionKind projection = alignProjection_;
  const double fov = alignPreviewFov_;
  const std::optional<std::array<double, 4>> correction = alignCorrectionWXYZ(alignYawDeg_, alignPitchDeg_, alignRollDeg_);
  // A right-eye render still pending belongs to the earlier pictures.
  scheduler_.cancel(alignRerenderTimer_);
  alignRerenderTimer_ = 0;
  ++alignRenderGeneration_;

  const std::shared_ptr<std::atomic<bool>> gone = modelGone_;
  // Only `this` as the context of the post crosses threads; the destructor waits for this work.
  executor_->run([this, gone, t, inputPath, settings, size, projection, fov, correction] {
    AlignmentOpening opening;
    opening.correction = correction;
    try {
      opening.eyes = extractRawEyes(inputPath, t);
      opening.left = std::make_shared<const PixelBuffer>(
          renderAlignEye(opening.eyes->left, settings, size, projection, fov, std::nullopt));
      opening.right = std::make_shared<const PixelBuffer>(
          renderAlignEye(opening.eyes->right, settings, size, projection, fov, correction));
    } catch (const std::exception& e) {
      opening.error = e.what();
    } catch (...) {
      opening.error = "Unknown error";
    }
    if (gone->load()) {
      if (opening.eyes) opening.eyes->remove();
      return;
    }
    QMetaObject::invokeMethod(
        this, [this, opening] { finishAlignmentOpening(opening); }, Qt::QueuedConnection);
  });
}

void AppModel::finishAlignmentOpening(const AlignmentOpening& opening) {
  if (opening.eyes) {
    releaseRawEyes();  // an earlier opening's pair
    alignLeftSrcURL_ = opening.eyes->left;
    alignRightSrcURL_ = opening.eyes->right;
  }
  if (opening.left) {
    alignLeftImage_ = opening.left;
    emit alignLeftImageChanged();
  }
  if (opening.right) {
    alignRightImage_ = opening.right;
    emit alignRightImageChanged();
  }
  if (opening.error.empty()) {
    setStatus(localizedText("微调 Pitch/Yaw/Roll 使远景重合(红青叠加更直观)",
                            "Nudge Pitch/Yaw/Roll until the far background overlaps (use anaglyph)"));
    if (!showAlignment_)
      releaseRawEyes();  // closed while the eyes were rendered
    else if (alignCorrectionWXYZ(alignYawDeg_, alignPitchDeg_, alignRollDeg_) != opening.correction)
      rerenderAlignmentRightEye();  // the angles moved meanwhile
  } else {
    setStatus(localizedText("对齐渲染失败：", "Alignment render failed: ") + opening.error);
    setShowAlignment(false);
  }
  assign(alignBusy_, false, &AppModel::alignBusyChanged);
}

void AppModel::rerenderAlignmentRightEye() {
  if (!alignRightSrcURL_) return;
  scheduler_.cancel(alignRerenderTimer_);
  ++alignRenderGeneration_;  // a render already running is for older angles
  alignRerenderTimer_ = scheduler_.start(kRightEyeRerenderDelay, false, [this] {
    alignRerenderTimer_ = 0;
    if (alignRightRenderRunning_)
      alignRightRenderQueued_ = true;
    else
      startRightEyeRender();
  });
}

void AppModel::startRightEyeRender() {
  if (!alignRightSrcURL_) return;
  alignRightRenderRunning_ = true;
  const std::uint64_t generation = alignRenderGeneration_;
  const std::filesystem::path src = *alignRightSrcURL_;
  const StabSettings settings = settings_;
  const int size = alignPreviewSize_;
  const OutputProjectionKind projection = alignProjection_;
  const double fov = alignPreviewFov_;
  const std::optional<std::array<double, 4>> correction = alignCorrectionWXYZ(alignYawDeg_, alignPitchDeg_, alignRollDeg_);
  executor_->run([this, generation, src, settings, size, projection, fov, correction] {
    std::shared_ptr<const PixelBuffer> image;
    try {
      image = std::make_shared<const PixelBuffer>(renderAlignEye(src, settings, size, projection, fov, correction));
    } catch (const std::exception&) {
      // Silent: the previous right eye stays.
    }
    QMetaObject::invokeMethod(
        this, [this, generation, image] { applyRightEyeRender(generation, image); }, Qt::QueuedConnection);
  });
}

void AppModel::applyRightEyeRender(std::uint64_t generation, std::shared_ptr<const PixelBuffer> image) {
  alignRightRenderRunning_ = false;
  if (image && generation == alignRenderGeneration_) {
    alignRightImage_ = std::move(image);
    emit alignRightImageChanged();
  }
  if (alignRightRenderQueued_) {
    alignRightRenderQueued_ = false;
    startRightEyeRender();
  }
}

void AppModel::resetAlignment() {
  setAlignYawDeg(0);
  setAlignPitchDeg(0);
  setAlignRollDeg(0);
  setAlignFovScale(1.0);
  rerenderAlignmentRightEye();
}

void AppModel::saveAlignment() {
  const std::optional<SourceFile> file = selectedFile();
  if (!file) return;
  const StereoAlignmentCalibration calibration = AlignmentCalibrationFile::record(
      AlignmentCalibrationFile::manualName, alignYawDeg_, alignPitchDeg_, alignRollDeg_, alignFovScale_);
  const std::filesystem::path url =
      AlignmentCalibrationFile::location(file->inputPath.toStdString(), AlignmentCalibrationFile::manualSuffix);
  try {
    AlignmentCalibrationFile::write(url, calibration);
  } catch (const std::exception& error) {
    setStatus(localizedText("无法保存对齐：", "Could not save alignment: ") + error.what());
    return;
  }
  StabSettings updated = settings_;
  updated.alignmentPath = url.string();
  setSettings(updated);
  setStatus(localizedText("已保存对齐 → ", "Saved alignment → ") + url.filename().string());
  setShowAlignment(false);
}

}  // namespace qm
