#include "QuillmontApp/model/AppModel.hpp"

#include <algorithm>
#include <cmath>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "ZIRUzadided/OpenCLContext.hpp"

namespace qm {

namespace {

constexpr std::chrono::milliseconds kPlayheadInterval{100};

}  // namespace

const std::vector<std::string>& AppModel::clipExtensions() {
  static const std::vector<std::string> extensions{"vad", "mp4", "mov"};
  return extensions;
}

void AppModel::prepareProcess() { OpenCLDevice::loadPlatforms(); }

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent),
      settingsStore_(services.settingsStore),
      player_(services.player),
      scheduler_(services.scheduler),
      fileDialogs_(services.fileDialogs),
      executor_(std::move(services.executor)),
      exportRunner_(services.exportRunner ? std::move(services.exportRunner) : ExportRunner(&AppModel::runExport)),
      previewLabel_(QString::fromStdString(localizedText("未选择文件", "No file selected"))),
      status_(QString::fromStdString(localizedText("就绪", "Ready"))) {
  loadSettings();
  didLoadSettings_ = true;
  addPeriodicObserver();
  connect(this, &AppModel::selectedFileIDChanged, this, &AppModel::selectedClipChangedForPreview);
  connect(&player_, &Player::playingChanged, this, &AppModel::playingChanged);
}

AppModel::~AppModel() {
  scheduler_.cancel(timeObserver_);
  scheduler_.cancel(previewRebuildTimer_);
  scheduler_.cancel(alignRerenderTimer_);
  modelGone_->store(true);
  // A running export stops at its next progress report and removes its unfinished movie.
  cancelRun_->store(true);
  // Wait for the workers before anything else goes; what they posted back is discarded with
  // the object.
  executor_.reset();
  releaseRawEyes();
}

std::optional<SourceFile> AppModel::selectedFile() const {
  const auto it = std::find_if(files_.begin(), files_.end(),
                               [&](const SourceFile& f) { return !selectedFileID_.isNull() && f.id == selectedFileID_; });
  if (it == files_.end()) return std::nullopt;
  return *it;
}

SourceFile* AppModel::findFile(const QUuid& id) {
  const auto it = std::find_if(files_.begin(), files_.end(), [&](const SourceFile& f) { return f.id == id; });
  return it == files_.end() ? nullptr : &*it;
}

void AppModel::addPeriodicObserver() {
  timeObserver_ = scheduler_.start(kPlayheadInterval, true,
                                   [this] { assign(currentTime_, player_.currentTime(), &AppModel::currentTimeChanged); });
}

void AppModel::seek(double seconds) {
  if (!std::isfinite(seconds)) return;
  player_.seek(seconds);
  assign(currentTime_, seconds, &AppModel::currentTimeChanged);
}

void AppModel::playPause() {
  if (player_.isPlaying())
    player_.pause();
  else
    player_.play();
}

std::vector<std::filesystem::path> AppModel::startScopedAccess(const std::filesystem::path&,
                                                               const std::filesystem::path&) {
  return {};
}

}  // namespace qm
