// The export queue: adding segments, clearing, removing, and the run.
//
// A run walks the ids of the jobs present when it starts. Each job that is not done is marked
// running on the GUI thread and handed, as a copy, to the executor; the worker posts its
// progress (only visible changes: a new whole percent or a new message), the name its output
// took (another when something took the chosen one meanwhile) and its outcome back with the
// model as context, and the outcome starts the next job; a done row says what the outcome
// tells beyond "Done", the name its output took among it. A job removed during the run is
// skipped; jobs added during the run wait for the next one. A job that took another name than
// its own may take the name a job added meanwhile was given: that job then gets the next free
// name, so that no two rows name the same output.

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/QueueOutputNaming.hpp"
#include "QuillmontApp/core/QueueProgress.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "VADCore/UUID.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoReport.hpp"

namespace qm {

namespace {

constexpr double kShortestSegmentSeconds = 0.05;

bool isDone(const QueueItem& item) { return item.status.state == QueueItem::State::done; }

// The first name of the item's sequence beside its clip that no job of `queue` has and that
// is free on disk.
std::string freeOutputName(const QueueItem& item, const std::vector<QueueItem>& queue) {
  const std::string name = QueueOutputNaming::baseName(item.inputPath, item.settings.mode, item.settings.outputMode,
                                                       item.startSeconds, item.endSeconds);
  return QueueOutputNaming::uniqueOutput(std::filesystem::path(item.inputPath).parent_path(), name,
                                         QueueOutputNaming::extension(item.settings.outputMode), queue)
      .string();
}

}  // namespace

void AppModel::setStatus(const std::string& text) {
  assign(status_, QString::fromStdString(text), &AppModel::statusChanged);
}

QueueItem* AppModel::findQueueItem(const std::string& id) {
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const QueueItem& item) { return item.id == id; });
  return it == queue_.end() ? nullptr : &*it;
}

void AppModel::addSegmentToQueue() {
  const std::optional<SourceFile> file = selectedFile();
  if (!file) return;
  const double start = std::min(inPoint_, outPoint_);
  const double end = std::max(inPoint_, outPoint_);
  if (!(end - start > kShortestSegmentSeconds)) {
    setStatus(localizedText("入点/出点范围太短", "In/Out range is too short"));
    return;
  }

  StabSettings settings = settings_;
  // The MV-HEVC export takes no other codec; the stored settings keep theirs.
  if (settings.outputMode == OutputMode::stabilizedMVHEVCERP) settings.codec = StereoVideoCodec::hevcMain10;

  QueueItem item;
  item.id = makeUUIDString();
  item.inputPath = file->inputPath.toStdString();
  item.sourceName = std::filesystem::path(item.inputPath).filename().string();
  item.startSeconds = start;
  item.endSeconds = end;
  item.settings = settings;
  item.outputPath = freeOutputName(item, queue_);
  queue_.push_back(item);
  emit queueChanged();

  const std::string range = timeString(start) + "\u2013" + timeString(end);
  const std::string kind = label(settings.outputMode);
  setStatus(localizedText("已加入 " + kind + " 片段 " + range + "\uff1a" + item.sourceName,
                          "Added " + kind + " segment " + range + " of " + item.sourceName));
}

void AppModel::clearFinished() {
  const auto removed = std::remove_if(queue_.begin(), queue_.end(), isDone);
  if (removed == queue_.end()) return;
  queue_.erase(removed, queue_.end());
  emit queueChanged();
}

bool AppModel::removeQueueItem(const std::string& id) {
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const QueueItem& item) { return item.id == id; });
  if (it == queue_.end() || it->status.state == QueueItem::State::running) return false;
  queue_.erase(it);
  emit queueChanged();
  return true;
}

void AppModel::exportQueue() {
  if (isBusy_) return;
  if (std::all_of(queue_.begin(), queue_.end(), isDone)) {
    setStatus(localizedText("队列为空", "Queue is empty"));
    return;
  }
  runOrder_.clear();
  for (const QueueItem& item : queue_) runOrder_.push_back(item.id);
  runPosition_ = 0;
  assign(isBusy_, true, &AppModel::isBusyChanged);
  startNextJob();
}

void AppModel::startNextJob() {
  while (runPosition_ < runOrder_.size()) {
    QueueItem* item = findQueueItem(runOrder_[runPosition_++]);
    if (!item || isDone(*item)) continue;  // removed or cleared during the run, or done before
    item->status = {QueueItem::State::running, {}};
    item->progress = 0;
    item->progressMessage = localizedText("准备导出", "Preparing export");
    emit queueItemChanged(QString::fromStdString(item->id));
    const std::string range = timeString(item->startSeconds) + " \u2192 " + timeString(item->endSeconds);
    setStatus(localizedText("正在导出 ", "Exporting ") + item->sourceName + " [" + range + "] \u2026");
    runJobOnWorker(*item);
    return;
  }
  runOrder_.clear();
  setStatus(localizedText("队列完成", "Queue finished"));
  assign(isBusy_, false, &AppModel::isBusyChanged);
}

void AppModel::runJobOnWorker(const QueueItem& job) {
  const std::shared_ptr<ExportCancelFlag> cancel = cancelRun_;
  // The names the job's output never takes when its own is taken meanwhile.
  std::vector<QueueItem> otherJobs;
  for (const QueueItem& item : queue_)
    if (item.id != job.id) otherJobs.push_back(item);
  // Only `this` as the context of the posts crosses threads; the destructor cancels the job and
  // waits for this work.
  executor_->run([this, runner = exportRunner_, job, otherJobs = std::move(otherJobs), cancel] {
    const std::string id = job.id;
    std::optional<std::filesystem::path> took;  // the name the output took
    const QueueOutputClaim claim(job, otherJobs, [this, id, &took](const std::filesystem::path& taken) {
      took = taken;
      QMetaObject::invokeMethod(
          this, [this, id, path = taken.string()] { takeOutputName(id, path); }, Qt::QueuedConnection);
    });
    int lastPercent = -1;
    std::string lastMessage;
    const ExportProgressCallback progress = [&](double fraction, const std::string& message) {
      const int percent = QueueProgress::percent(fraction);
      if (percent == lastPercent && message == lastMessage) return;
      lastPercent = percent;
      lastMessage = message;
      QMetaObject::invokeMethod(
          this, [this, id, fraction, message] { updateQueueProgress(id, fraction, message); }, Qt::QueuedConnection);
    };
    std::optional<std::string> error;
    ExportOutcome outcome;
    try {
      outcome = runner(job, progress, cancel.get(), &claim);
      if (took && took->string() != job.outputPath) outcome.savedAs = *took;
    } catch (const ExportCancelledError&) {
      QMetaObject::invokeMethod(
          this, [this, id] { stopRun(id); }, Qt::QueuedConnection);
      return;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Unknown error";
    }
    QMetaObject::invokeMethod(
        this, [this, id, error, outcome] { finishJob(id, error, outcome); }, Qt::QueuedConnection);
  });
}

void AppModel::updateQueueProgress(const std::string& id, double progress, const std::string& message) {
  QueueItem* item = findQueueItem(id);
  if (!item) return;
  item->progress = QueueProgress::clampedFraction(progress);
  item->progressMessage = QueueProgress::localizedMessage(message);
  emit queueItemChanged(QString::fromStdString(id));
  if (item->status.state == QueueItem::State::running)
    setStatus(QueueProgress::statusLine(item->sourceName, item->progressMessage, item->progress));
}

void AppModel::takeOutputName(const std::string& id, const std::string& outputPath) {
  QueueItem* item = findQueueItem(id);
  if (!item || item->outputPath == outputPath) return;
  item->outputPath = outputPath;
  std::vector<std::string> changed = moveWaitingJobsOffName(id, outputPath);
  changed.insert(changed.begin(), id);
  for (const std::string& changedID : changed) emit queueItemChanged(QString::fromStdString(changedID));
}

std::vector<std::string> AppModel::moveWaitingJobsOffName(const std::string& takenBy, const std::string& outputPath) {
  std::vector<std::string> moved;
  for (QueueItem& other : queue_) {
    if (other.id == takenBy || other.outputPath != outputPath) continue;
    if (other.status.state == QueueItem::State::running || isDone(other)) continue;
    other.outputPath = freeOutputName(other, queue_);
    moved.push_back(other.id);
  }
  return moved;
}

void AppModel::finishJob(const std::string& id, const std::optional<std::string>& error, const ExportOutcome& outcome) {
  if (QueueItem* item = findQueueItem(id)) {
    if (error) {
      item->status = QueueItem::Status::failed(*error);
      item->message = *error;
    } else {
      item->status = {QueueItem::State::done, {}};
      item->progress = 1.0;
      // A job that left frames or sound out, or whose output took another name, says so in the
      // row's own text.
      item->progressMessage = QueueProgress::doneMessage(outcome);
      item->message = item->progressMessage;
    }
    emit queueItemChanged(QString::fromStdString(id));
  }
  startNextJob();
}

void AppModel::stopRun(const std::string& cancelledID) {
  // A cancelled job is queued again; the run ends without starting another.
  if (QueueItem* item = findQueueItem(cancelledID)) {
    item->status = {QueueItem::State::queued, {}};
    emit queueItemChanged(QString::fromStdString(cancelledID));
  }
  runOrder_.clear();
  assign(isBusy_, false, &AppModel::isBusyChanged);
}

ExportOutcome AppModel::runExport(const QueueItem& item, const ExportProgressCallback& progress,
                                  const ExportCancelFlag* cancel, const QueueOutputClaim* claim) {
  const std::filesystem::path inputURL = item.inputPath;
  const std::filesystem::path outputURL = item.outputPath;
  const QueueOutputClaim itemAlone(item);
  if (!claim) claim = &itemAlone;
  // Linux opens no scoped access (startScopedAccess returns nothing), so nothing is released.
  startScopedAccess(inputURL, outputURL.parent_path());
  switch (item.settings.outputMode) {
    case OutputMode::resolvePanoMapPackage: {
      const ResolvePanoMapPackageReport report = ResolvePanoMapPackageJob::run(
          item.startSeconds, item.endSeconds, inputURL, outputURL, item.settings, progress, claim, cancel);
      return {.framesLeftOut = report.cutShort ? report.cutShort->leftOutFrameCount : 0,
              .soundEndSeconds = report.audioEndSeconds};
    }
    case OutputMode::stabilizedSbsERP:
    case OutputMode::stabilizedMVHEVCERP:
    case OutputMode::stabilizedDualFisheye: {
      // A segment past the whole part of a clip cut short is refused: no frame is left out.
      const StabilizedSBSERPVideoReport report = StabilizedExportJob::runStabilizedSBSERPExport(
          item, inputURL, outputURL, item.settings, progress, cancel, claim);
      return {.soundEndSeconds = report.audioEndSeconds};
    }
  }
  throw std::logic_error("unknown output mode");
}

}  // namespace qm
