// The live preview's timeline: the user's switch, the debounced rebuild after changes of the
// clip or of settings in the preview key, and the build on a worker.
//
// The user's choice (previewWanted_) rules: switching off while a build runs is not undone by
// that build, and switching on while one runs lets that build switch the preview on. A build
// always posts back the key of the clip and settings it started from; when the current key
// differs by then, the result is stale and another build follows at once (a timeline is only
// shown for the clip it belongs to).

#include <QMetaObject>
#include <chrono>
#include <exception>

#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "VADCore/NumberText.hpp"
#include "VADStabilization/StabilizationTelemetryGap.hpp"

namespace qm {
namespace {

constexpr std::chrono::milliseconds kPreviewRebuildDelay{500};

// The status line while the preview shows a timeline.
std::string liveText() { return localizedText("实时稳定预览(左眼)", "Live stabilized preview (left eye)"); }

// The status line for a timeline: where a gap in the telemetry ended it, the frames from there on
// are shown without correction, and the line says so and why.
std::string liveText(const StabilizationTimeline& timeline) {
  if (!timeline.telemetryGap) return liveText();
  const StabilizationTelemetryGap& gap = *timeline.telemetryGap;
  const std::string from = fixedText(gap.fromSeconds, 2);
  if (gap.sampleWithoutOrientationSeconds) {
    const std::string sample = fixedText(*gap.sampleWithoutOrientationSeconds, 2);
    return liveText() + localizedText("：遥测 " + sample + " 秒处的样本不含姿态，" + from + " 秒起的帧未经稳定",
                                      ": the telemetry sample at " + sample + " s holds no orientation; frames from " +
                                          from + " s on are not stabilized");
  }
  const std::string to = fixedText(gap.toSeconds, 2);
  return liveText() + localizedText("：遥测缺少 " + from + " 秒至 " + to + " 秒的样本，" + from + " 秒起的帧未经稳定",
                                    ": the telemetry has no samples from " + from + " s to " + to + " s; frames from " +
                                        from + " s on are not stabilized");
}

}  // namespace

std::string AppModel::currentPreviewKey() const {
  const std::optional<SourceFile> file = selectedFile();
  return stabKey(settings_, file ? file->inputPath.toStdString() : std::string());
}

std::optional<StabilizationFrameTransform> AppModel::previewFrameTransform(double seconds) const {
  if (!previewTimeline_) return std::nullopt;
  return LivePreviewTimeline::transform(*previewTimeline_, seconds);
}

void AppModel::setPreviewTimeline(std::shared_ptr<const StabilizationTimeline> timeline) {
  if (previewTimeline_ == timeline) return;
  previewTimeline_ = std::move(timeline);
  emit previewTimelineChanged();
}

void AppModel::reportLivePreviewUnavailable() {
  setStatus(localizedText("实时预览不可用：无法创建渲染器", "Live preview unavailable: no renderer could be created"));
}

void AppModel::switchPreviewOff() {
  previewWanted_ = false;
  scheduler_.cancel(previewRebuildTimer_);
  previewRebuildTimer_ = 0;
  assign(realtimePreview_, false, &AppModel::realtimePreviewChanged);
  setPreviewTimeline(nullptr);
}

void AppModel::toggleRealtimePreview() {
  if (previewWanted_ || realtimePreview_) {
    // Off at once; a build still running finds the preview off when it ends and is dropped.
    switchPreviewOff();
    return;
  }
  if (!selectedFile()) return;
  if (previewBuilding_) {
    previewWanted_ = true;  // the running build switches the preview on
    return;
  }
  rebuildPreviewTimeline(true);
}

void AppModel::maybeRebuildPreviewTimeline() {
  if (!previewWanted_) return;
  const std::string key = currentPreviewKey();
  if (key == lastPreviewStabKey_) {
    // Back to what is shown: a pending rebuild has nothing to do.
    scheduler_.cancel(previewRebuildTimer_);
    previewRebuildTimer_ = 0;
    return;
  }
  // A write outside the key during a burst does not push the rebuild further out.
  if (previewRebuildTimer_ != 0 && key == pendingPreviewKey_) return;
  scheduler_.cancel(previewRebuildTimer_);
  pendingPreviewKey_ = key;
  previewRebuildTimer_ = scheduler_.start(kPreviewRebuildDelay, false, [this] {
    previewRebuildTimer_ = 0;
    if (!previewWanted_) return;
    // While a build runs this is dropped; that build sees the changed key when it ends.
    rebuildPreviewTimeline(false);
  });
}

void AppModel::rebuildPreviewTimeline(bool activate) {
  if (previewBuilding_) return;
  const std::optional<SourceFile> file = selectedFile();
  if (!file) return;
  if (activate) previewWanted_ = true;
  assign(previewBuilding_, true, &AppModel::previewBuildingChanged);
  setStatus(localizedText("构建实时预览…", "Building live preview…"));

  const std::string key = currentPreviewKey();
  const QString clip = file->inputPath;
  const std::filesystem::path inputPath = clip.toStdString();
  const StabSettings settings = settings_;
  // Only `this` as the context of the post crosses threads; the destructor waits for this work.
  executor_->run([this, key, clip, inputPath, settings] {
    std::shared_ptr<const StabilizationTimeline> timeline;
    std::string error;
    try {
      timeline = std::make_shared<const StabilizationTimeline>(LivePreviewTimeline::build(inputPath, settings));
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Unknown error";
    }
    if (!timeline && error.empty()) error = "Unknown error";
    QMetaObject::invokeMethod(
        this, [this, key, clip, timeline, error] { finishPreviewBuild(key, clip, timeline, error); },
        Qt::QueuedConnection);
  });
}

void AppModel::finishPreviewBuild(const std::string& builtKey, const QString& builtClip,
                                  std::shared_ptr<const StabilizationTimeline> timeline, const std::string& error) {
  const std::optional<SourceFile> file = selectedFile();
  if (!timeline) {
    // The previous timeline, its key and the switch stay; a first build leaves the preview off.
    if (!realtimePreview_) previewWanted_ = false;
    setStatus(localizedText("实时预览失败: ", "Live preview failed: ") + error);
  } else if (!previewWanted_) {
    setStatus(localizedText("就绪", "Ready"));  // switched off while it ran: the result is dropped
  } else if (file && file->inputPath == builtClip) {
    const std::string text = liveText(*timeline);
    setPreviewTimeline(std::move(timeline));
    lastPreviewStabKey_ = builtKey;
    assign(realtimePreview_, true, &AppModel::realtimePreviewChanged);
    setStatus(text);
  }
  assign(previewBuilding_, false, &AppModel::previewBuildingChanged);

  // The clip or a setting of the key changed while the build ran.
  if (previewWanted_ && previewRebuildTimer_ == 0 && currentPreviewKey() != builtKey) rebuildPreviewTimeline(false);
}

void AppModel::selectedClipChangedForPreview() {
  if (!selectedFile()) {
    // Nothing left to preview, nor to describe: the status line says what it says without a clip.
    switchPreviewOff();
    if (status_.toStdString().starts_with(liveText())) setStatus(localizedText("就绪", "Ready"));
    return;
  }
  if (!previewWanted_) return;
  // The old clip's timeline does not describe the new clip's frames.
  setPreviewTimeline(nullptr);
  lastPreviewStabKey_.clear();
  maybeRebuildPreviewTimeline();
}

}  // namespace qm
