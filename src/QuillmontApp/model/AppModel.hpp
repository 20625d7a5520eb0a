#pragma once
// The one model every view of the window observes. It lives on the GUI thread; its published
// fields are properties whose change signals fire only when a value really changes, so a view
// that refreshes itself under a QSignalBlocker never loops back into a write.
//
// The model reaches the platform only through the interfaces in AppModelServices. Long work
// (probing clips, and later jobs and preview builds) runs on the executor with copied values
// and posts its results back with the model as context; a result for a clip that is gone by
// then is dropped. Destroying the model stops its timers, cancels a running export (which
// removes its unfinished movie) and waits for its workers.
//
// The implementation is split by concern: AppModel.cpp (start-up, published state, playhead),
// AppModelSettings.cpp (the settings and their persistence), AppModelSelection.cpp (selection,
// range and removal), AppModelClips.cpp (intake and probing), AppModelLensProfile.cpp (the
// lens-profile command), AppModelQueue.cpp (the export queue and its run).

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuillmontApp/core/ClipMetadata.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/QueueItem.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "QuillmontApp/core/StabSettings.hpp"
#include "QuillmontApp/model/Executor.hpp"
#include "QuillmontApp/model/FileDialogs.hpp"
#include "QuillmontApp/model/Player.hpp"
#include "QuillmontApp/model/Scheduler.hpp"
#include "QuillmontApp/model/SettingsStore.hpp"
#include "QuillmontApp/model/SourceFile.hpp"

namespace qm {

// What the model reaches the platform through. The referenced services must outlive the model.
struct AppModelServices {
  SettingsStore& settingsStore;
  Player& player;
  Scheduler& scheduler;
  FileDialogs& fileDialogs;
  std::unique_ptr<Executor> executor;  // owned: joined when the model goes
};

class AppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUuid selectedFileID READ selectedFileID NOTIFY selectedFileIDChanged)
  Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
  Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
  Q_PROPERTY(double inPoint READ inPoint NOTIFY inPointChanged)
  Q_PROPERTY(double outPoint READ outPoint NOTIFY outPointChanged)
  Q_PROPERTY(QString previewLabel READ previewLabel NOTIFY previewLabelChanged)
  Q_PROPERTY(bool realtimePreview READ realtimePreview NOTIFY realtimePreviewChanged)
  Q_PROPERTY(bool previewBuilding READ previewBuilding NOTIFY previewBuildingChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool showAlignment READ showAlignment NOTIFY showAlignmentChanged)
  Q_PROPERTY(bool alignBusy READ alignBusy NOTIFY alignBusyChanged)
  Q_PROPERTY(bool alignAnaglyph READ alignAnaglyph NOTIFY alignAnaglyphChanged)
  Q_PROPERTY(double alignYawDeg READ alignYawDeg NOTIFY alignYawDegChanged)
  Q_PROPERTY(double alignPitchDeg READ alignPitchDeg NOTIFY alignPitchDegChanged)
  Q_PROPERTY(double alignRollDeg READ alignRollDeg NOTIFY alignRollDegChanged)
  Q_PROPERTY(double alignFovScale READ alignFovScale NOTIFY alignFovScaleChanged)

 public:
  // The key of the settings document in the store.
  static constexpr const char* kSettingsKey = "stabSettings.v1";
  // Clip extensions the program takes, lower-case, in the order the open panel lists them.
  static const std::vector<std::string>& clipExtensions();

  // Start-up: initial state, the stored settings loaded (never written back here), then the
  // 0.1 s playhead observer.
  explicit AppModel(AppModelServices services, QObject* parent = nullptr);
  ~AppModel() override;
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // Published state.
  const std::vector<SourceFile>& files() const { return files_; }
  QUuid selectedFileID() const { return selectedFileID_; }
  std::optional<SourceFile> selectedFile() const;
  double currentTime() const { return currentTime_; }
  double inPoint() const { return inPoint_; }
  double outPoint() const { return outPoint_; }
  QString previewLabel() const { return previewLabel_; }
  bool realtimePreview() const { return realtimePreview_; }
  bool previewBuilding() const { return previewBuilding_; }
  bool isBusy() const { return isBusy_; }
  QString status() const { return status_; }
  bool showAlignment() const { return showAlignment_; }
  bool alignBusy() const { return alignBusy_; }
  bool alignAnaglyph() const { return alignAnaglyph_; }
  double alignYawDeg() const { return alignYawDeg_; }
  double alignPitchDeg() const { return alignPitchDeg_; }
  double alignRollDeg() const { return alignRollDeg_; }
  double alignFovScale() const { return alignFovScale_; }
  // Every readable link intake made or reused, in order of intake.
  const std::vector<std::filesystem::path>& preparedLinks() const { return preparedLinks_; }

  // Playback (AppModel.cpp). The playhead follows the player every 0.1 s.
  bool isPlaying() const { return player_.isPlaying(); }
  // Pauses a playing player, else starts it.
  void playPause();
  // An exact seek of the player to `seconds`, then the playhead shows that time at once. Seeks
  // made while the slider is dragged are merged by the player: it ends on the last one.
  void seek(double seconds);
  // The player, for the views that show its frames and for the live preview's frame tap.
  Player& player() const { return player_; }

  // Settings (AppModelSettings.cpp). Every write is stored, then persisted.
  const StabSettings& settings() const { return settings_; }
  void setSettings(const StabSettings& settings);

  // Selection, range and removal (AppModelSelection.cpp). Unknown ids are ignored.
  void select(const QUuid& id, bool resetRange);
  void removeFile(const QUuid& id);
  void clearPreview();
  void setInToCurrent();
  void setOutToCurrent();

  // Intake (AppModelClips.cpp).
  void addFiles();
  void addDroppedURLs(const QList<QUrl>& urls);

  // The export queue (AppModelQueue.cpp), in the order of adding; in memory only.
  const std::vector<QueueItem>& queue() const { return queue_; }
  // Adds the selected clip's in/out range as a job with a copy of the settings.
  void addSegmentToQueue();
  // Removes the done jobs; the others stay in their order.
  void clearFinished();
  // Removes a job that is not running (the row's delete control); false when there is no
  // such job or it is running.
  bool removeQueueItem(const std::string& id);
  // Starts running every job that is not done, one after another on the executor; returns at
  // once. Does nothing while a run is going on (isBusy).
  void exportQueue();
  // The only entry into the job runners; blocking, on any thread, touching no model state.
  // Throws the runner's error, ExportCancelledError when `cancel` is set while it runs.
  static void runExport(const QueueItem& item, const ExportProgressCallback& progress,
                        const ExportCancelFlag* cancel = nullptr);

  // Saves a ".ilpd" lens profile for the current output mode where the user chooses
  // (AppModelLensProfile.cpp); the outcome goes to the status line.
  void exportLensProfileILPD();

  // The open and save panels, for views that let the user choose a file.
  FileDialogs& fileDialogs() const { return fileDialogs_; }

  // Access to the clip and the output folder for a job. Linux has no sandbox: nothing is to
  // be opened, so the list is always empty.
  static std::vector<std::filesystem::path> startScopedAccess(const std::filesystem::path& inputURL,
                                                              const std::filesystem::path& outputDir);

 signals:
  void filesChanged();
  void fileChanged(const QUuid& id);  // a clip's probe fields changed
  void selectedFileIDChanged();
  void currentTimeChanged();
  void playingChanged();
  void inPointChanged();
  void outPointChanged();
  void previewLabelChanged();
  void realtimePreviewChanged();
  void previewBuildingChanged();
  void isBusyChanged();
  void statusChanged();
  void showAlignmentChanged();
  void alignBusyChanged();
  void alignAnaglyphChanged();
  void alignYawDegChanged();
  void alignPitchDegChanged();
  void alignRollDegChanged();
  void alignFovScaleChanged();
  void settingsChanged();
  void queueChanged();                         // jobs added, removed or reordered
  void queueItemChanged(const QString& id);    // a job's status, progress or messages

 private:
  // Sets a published field and signals, only when the value differs.
  template <typename T>
  void assign(T& field, const T& value, void (AppModel::*changed)()) {
    if (field == value) return;
    field = value;
    (this->*changed)();
  }
  SourceFile* findFile(const QUuid& id);
  void setStatus(const QString& text) { assign(status_, text, &AppModel::statusChanged); }

  // AppModelSettings.cpp
  void loadSettings();
  void persistSettings();
  void applyDetectedDefaults();

  // AppModel.cpp
  void addPeriodicObserver();

  // AppModelClips.cpp
  void addFile(const std::filesystem::path& path);
  void startProbe(const SourceFile& file);
  void applyProbedMetadata(const QUuid& id, const ClipMetadata& metadata);
  void applyDroneFlag(const QUuid& id, std::optional<bool> isDrone);

  // AppModelQueue.cpp
  QueueItem* findQueueItem(const std::string& id);
  void startNextJob();
  void runJobOnWorker(const QueueItem& job);
  void updateQueueProgress(const std::string& id, double progress, const std::string& message);
  void finishJob(const std::string& id, const std::optional<std::string>& error);
  void stopRun(const std::string& cancelledID);
  void setStatus(const std::string& text);

  SettingsStore& settingsStore_;
  Player& player_;
  Scheduler& scheduler_;
  FileDialogs& fileDialogs_;
  std::unique_ptr<Executor> executor_;

  std::vector<SourceFile> files_;
  QUuid selectedFileID_;
  double currentTime_ = 0;
  double inPoint_ = 0;
  double outPoint_ = 0;
  QString previewLabel_;
  bool realtimePreview_ = false;
  bool previewBuilding_ = false;
  StabSettings settings_;
  bool isBusy_ = false;
  QString status_;
  bool showAlignment_ = false;
  bool alignBusy_ = false;
  bool alignAnaglyph_ = true;
  double alignYawDeg_ = 0;
  double alignPitchDeg_ = 0;
  double alignRollDeg_ = 0;
  double alignFovScale_ = 1.0;

  Scheduler::TimerId timeObserver_ = 0;
  std::vector<std::filesystem::path> preparedLinks_;
  bool didLoadSettings_ = false;

  std::vector<QueueItem> queue_;
  std::vector<std::string> runOrder_;  // ids of the jobs present when the run started
  std::size_t runPosition_ = 0;
  // Set by the destructor; the running job stops at its next progress report.
  std::shared_ptr<ExportCancelFlag> cancelRun_ = std::make_shared<ExportCancelFlag>(false);
};

}  // namespace qm
