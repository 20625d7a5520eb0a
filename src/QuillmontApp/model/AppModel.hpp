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
// lens-profile command), AppModelQueue.cpp (the export queue and its run), AppModelPreview.cpp
// (the live preview's timeline), AppModelAlignment.cpp (the stereo alignment editor) and
// AppModelAutoAlignment.cpp (the automatic stereo alignment).

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuillmontApp/core/ClipMetadata.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/ExportOutcome.hpp"
#include "QuillmontApp/core/QueueItem.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "QuillmontApp/core/StabSettings.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "VADStabilization/StabilizationFrameTransform.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"
#include "ZIRUzadided/OutputProjectionKind.hpp"
#include "QuillmontApp/model/Executor.hpp"
#include "QuillmontApp/model/FileDialogs.hpp"
#include "QuillmontApp/model/Player.hpp"
#include "QuillmontApp/model/Scheduler.hpp"
#include "QuillmontApp/model/SettingsStore.hpp"
#include "QuillmontApp/model/SourceFile.hpp"

namespace qm {

// Runs one job of the queue on a worker, as AppModel::runExport does.
using ExportRunner = std::function<ExportOutcome(const QueueItem&, const ExportProgressCallback&,
                                                 const ExportCancelFlag*, const QueueOutputClaim*)>;

// What the model reaches the platform through. The referenced services must outlive the model.
struct AppModelServices {
  SettingsStore& settingsStore;
  Player& player;
  Scheduler& scheduler;
  FileDialogs& fileDialogs;
  std::unique_ptr<Executor> executor;  // owned: joined when the model goes
  // The queue's jobs run through this on the executor; none: AppModel::runExport.
  ExportRunner exportRunner = {};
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
  Q_PROPERTY(bool showAlignment READ showAlignment WRITE setShowAlignment NOTIFY showAlignmentChanged)
  Q_PROPERTY(bool alignBusy READ alignBusy NOTIFY alignBusyChanged)
  Q_PROPERTY(bool alignAnaglyph READ alignAnaglyph WRITE setAlignAnaglyph NOTIFY alignAnaglyphChanged)
  Q_PROPERTY(double alignYawDeg READ alignYawDeg WRITE setAlignYawDeg NOTIFY alignYawDegChanged)
  Q_PROPERTY(double alignPitchDeg READ alignPitchDeg WRITE setAlignPitchDeg NOTIFY alignPitchDegChanged)
  Q_PROPERTY(double alignRollDeg READ alignRollDeg WRITE setAlignRollDeg NOTIFY alignRollDegChanged)
  Q_PROPERTY(double alignFovScale READ alignFovScale WRITE setAlignFovScale NOTIFY alignFovScaleChanged)

 public:
  // The key of the settings document in the store.
  static constexpr const char* kSettingsKey = "stabSettings.v1";
  // Clip extensions the program takes, lower-case, in the order the open panel lists them.
  static const std::vector<std::string>& clipExtensions();

  // What a process that runs the model does first, before it starts any thread (before the
  // QApplication): loads the graphics libraries the jobs and the live preview use, which change
  // the process's environment as they load (OpenCLDevice::loadPlatforms).
  static void prepareProcess();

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
  // Throws the runner's error, ExportCancelledError when `cancel` is set while it runs. The
  // output takes the item's outputPath only while nothing has that name, else the next free
  // name of the queue's rule, as `claim` says (none: the item alone, nobody told). The outcome
  // tells the frames and sound a clip cut short kept out; the name taken is told by `claim`.
  static ExportOutcome runExport(const QueueItem& item, const ExportProgressCallback& progress,
                                 const ExportCancelFlag* cancel = nullptr, const QueueOutputClaim* claim = nullptr);

  // Saves a ".ilpd" lens profile for the current output mode where the user chooses
  // (AppModelLensProfile.cpp); the outcome goes to the status line.
  void exportLensProfileILPD();

  // The live preview (AppModelPreview.cpp). The user's switch: off drops the timeline at once;
  // on builds the selected clip's timeline on a worker and switches on when it is ready. While
  // the preview is on, a change of the clip or of a setting in the preview key rebuilds the
  // timeline 500 ms after the last such change.
  void toggleRealtimePreview();
  // The timeline the preview draws; null while there is none (off, or after a clip change
  // until the new clip's timeline is built).
  std::shared_ptr<const StabilizationTimeline> previewTimeline() const { return previewTimeline_; }
  // The live preview's view could make no renderer (neither OpenCL nor the CPU): the status
  // line says the preview is unavailable instead of showing a live preview that draws nothing.
  void reportLivePreviewUnavailable();
  // The transform of the frame showing at `seconds` of the selected clip; none without a timeline.
  std::optional<StabilizationFrameTransform> previewFrameTransform(double seconds) const;
  // The preview key of the clip and settings that previewTimeline was built from.
  const std::string& lastPreviewStabKey() const { return lastPreviewStabKey_; }

  // The stereo alignment editor (AppModelAlignment.cpp). The view sets the angles, the field
  // of view scale, the anaglyph switch and showAlignment (false closes the editor), and calls
  // rerenderAlignmentRightEye() after an angle change.
  void openAlignmentEditor();
  void rerenderAlignmentRightEye();
  void resetAlignment();
  void saveAlignment();
  void setShowAlignment(bool shown);
  void setAlignAnaglyph(bool on) { assign(alignAnaglyph_, on, &AppModel::alignAnaglyphChanged); }
  void setAlignYawDeg(double deg) { assign(alignYawDeg_, deg, &AppModel::alignYawDegChanged); }
  void setAlignPitchDeg(double deg) { assign(alignPitchDeg_, deg, &AppModel::alignPitchDegChanged); }
  void setAlignRollDeg(double deg) { assign(alignRollDeg_, deg, &AppModel::alignRollDegChanged); }
  void setAlignFovScale(double scale) { assign(alignFovScale_, scale, &AppModel::alignFovScaleChanged); }
  // The rendered eyes ('BGRA', alignPreviewSize square); null until rendered.
  std::shared_ptr<const PixelBuffer> alignLeftImage() const { return alignLeftImage_; }
  std::shared_ptr<const PixelBuffer> alignRightImage() const { return alignRightImage_; }
  int alignPreviewSize() const { return alignPreviewSize_; }
  OutputProjectionKind alignProjection() const { return alignProjection_; }
  double alignPreviewFov() const { return alignPreviewFov_; }
  // The raw eye pictures of the open editor; removed when it closes.
  const std::optional<std::filesystem::path>& alignLeftSrcURL() const { return alignLeftSrcURL_; }
  const std::optional<std::filesystem::path>& alignRightSrcURL() const { return alignRightSrcURL_; }

  // The automatic stereo alignment of the selected clip at the play time
  // (AppModelAutoAlignment.cpp); the calibration file it writes becomes the settings'
  // alignment file. Shares alignBusy with the editor.
  void autoAlignStereo();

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
  void alignLeftImageChanged();
  void alignRightImageChanged();
  void previewTimelineChanged();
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

  // AppModelPreview.cpp
  std::string currentPreviewKey() const;
  void maybeRebuildPreviewTimeline();
  void rebuildPreviewTimeline(bool activate);
  void finishPreviewBuild(const std::string& builtKey, const QString& builtClip,
                          std::shared_ptr<const StabilizationTimeline> timeline, const std::string& error);
  void selectedClipChangedForPreview();
  void switchPreviewOff();
  void setPreviewTimeline(std::shared_ptr<const StabilizationTimeline> timeline);

  // AppModelAlignment.cpp
  void loadAlignmentDraft(const std::string& path);
  struct AlignmentOpening;
  void finishAlignmentOpening(const AlignmentOpening& opening);
  void startRightEyeRender();
  void applyRightEyeRender(std::uint64_t generation, std::shared_ptr<const PixelBuffer> image);
  void releaseRawEyes();

  // AppModelAutoAlignment.cpp
  void finishAutoAlignment(const std::optional<std::string>& alignmentPath, std::optional<double> rollDeg,
                           const std::string& text);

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
  void takeOutputName(const std::string& id, const std::string& outputPath);
  // Gives each job that waits to run (queued or failed) under `outputPath`, which job `takenBy`
  // took, the next free name of its own; returns their ids.
  std::vector<std::string> moveWaitingJobsOffName(const std::string& takenBy, const std::string& outputPath);
  void finishJob(const std::string& id, const std::optional<std::string>& error, const ExportOutcome& outcome);
  void stopRun(const std::string& cancelledID);
  void setStatus(const std::string& text);

  SettingsStore& settingsStore_;
  Player& player_;
  Scheduler& scheduler_;
  FileDialogs& fileDialogs_;
  std::unique_ptr<Executor> executor_;
  const ExportRunner exportRunner_;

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

  // Live preview.
  std::shared_ptr<const StabilizationTimeline> previewTimeline_;
  std::string lastPreviewStabKey_;
  Scheduler::TimerId previewRebuildTimer_ = 0;
  std::string pendingPreviewKey_;  // the key the pending debounce will build
  bool previewWanted_ = false;     // the user's choice; an activating build honours it when it ends

  // Alignment editor.
  std::shared_ptr<const PixelBuffer> alignLeftImage_;
  std::shared_ptr<const PixelBuffer> alignRightImage_;
  std::optional<std::filesystem::path> alignLeftSrcURL_;
  std::optional<std::filesystem::path> alignRightSrcURL_;
  int alignPreviewSize_ = 768;
  OutputProjectionKind alignProjection_ = OutputProjectionKind::equidistantFisheye;
  double alignPreviewFov_ = 180;
  Scheduler::TimerId alignRerenderTimer_ = 0;
  std::uint64_t alignRenderGeneration_ = 0;  // a right-eye render of an older request is dropped
  bool alignRightRenderRunning_ = false;     // one right-eye render at a time ...
  bool alignRightRenderQueued_ = false;      // ... and the newest request waits for it
  // Set by the destructor: workers that finish afterwards remove the pictures they made.
  std::shared_ptr<std::atomic<bool>> modelGone_ = std::make_shared<std::atomic<bool>>(false);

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
