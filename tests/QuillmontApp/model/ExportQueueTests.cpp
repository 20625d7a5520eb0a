// The export queue driven through AppModel: adding segments, the run with its progress and
// outcomes, removal during a run, and closing the model while an export runs.

#include <gtest/gtest.h>

#include <QObject>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/fakes/ExportHeldUntilClose.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "VADCore/Json.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoReport.hpp"
#include "testkit/CameraPatternClip.hpp"
#include "testkit/FileSizeLimit.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;
using fakes::setRange;
using State = QueueItem::State;

using fakes::urlOf;

// Adds a clip, lets its probe report, and selects it with its whole range.
void addClip(ModelRig& rig, const fs::path& clip, fakes::DeferredExecutor* deferred = nullptr) {
  rig.model->addDroppedURLs({urlOf(clip)});
  if (deferred) deferred->runAll();
  deliverPostedResults();
  for (const SourceFile& f : rig.model->files())
    if (f.inputPath.toStdString() == clip.string()) rig.model->select(f.id, true);
}

// Delivers posted results (and, for a deferred executor, runs its work) until the run ends.
void runToEnd(ModelRig& rig, fakes::DeferredExecutor* deferred = nullptr) {
  for (int i = 0; i < 10000 && rig.model->isBusy(); ++i) {
    if (deferred) deferred->runAll();
    deliverPostedResults();
  }
  ASSERT_FALSE(rig.model->isBusy());
}

TEST(ExportQueue, SegmentsBecomeJobsWithUniqueNamesBesideTheClip) {
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  rig.model->addSegmentToQueue();  // no clip: nothing at all
  EXPECT_TRUE(rig.model->queue().empty());
  EXPECT_EQ(rig.model->status(), inUserLanguage("就绪", "Ready"));

  const fs::path clip = apptest::writeClip(dir.file("CAM_0001.vad"));
  addClip(rig, clip);
  setRange(rig, 0.1, 0.1);
  rig.model->addSegmentToQueue();
  EXPECT_TRUE(rig.model->queue().empty());
  EXPECT_EQ(rig.model->status(), inUserLanguage("入点/出点范围太短", "In/Out range is too short"));

  setRange(rig, 0.05, 0.2);
  StabSettings stored = rig.model->settings();
  stored.mode = StabilizationMode::lock;
  stored.outputMode = OutputMode::stabilizedMVHEVCERP;
  stored.codec = StereoVideoCodec::proRes422;
  rig.model->setSettings(stored);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 1u);
  const QueueItem& first = rig.model->queue()[0];
  EXPECT_EQ(first.outputPath, dir.file("CAM_0001_lock_0p1-0p2s_stab_mvhevc.mov").string());
  EXPECT_EQ(first.sourceName, "CAM_0001.vad");
  EXPECT_EQ(first.inputPath, clip.string());
  EXPECT_EQ(first.startSeconds, 0.05);
  EXPECT_EQ(first.endSeconds, 0.2);
  EXPECT_EQ(first.settings.codec, StereoVideoCodec::hevcMain10) << "MV-HEVC takes Main 10";
  EXPECT_EQ(rig.model->settings().codec, StereoVideoCodec::proRes422) << "the stored settings keep theirs";
  EXPECT_EQ(first.status, QueueItem::Status{});
  EXPECT_EQ(first.progress, 0.0);
  const std::string kind = label(OutputMode::stabilizedMVHEVCERP);
  EXPECT_EQ(rig.model->status(),
            inUserLanguage(("已加入 " + kind + " 片段 0:00.1\u20130:00.2\uff1aCAM_0001.vad").c_str(),
                           ("Added " + kind + " segment 0:00.1\u20130:00.2 of CAM_0001.vad").c_str()));

  // The same range again, then with an earlier run's movie lying under the third name.
  stored.outputMode = OutputMode::stabilizedSbsERP;
  rig.model->setSettings(stored);
  std::ofstream(dir.file("CAM_0001_lock_0p1-0p2s_stab_2.mov")) << "earlier";
  for (int i = 0; i < 3; ++i) rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 4u);
  EXPECT_EQ(rig.model->queue()[1].outputPath, dir.file("CAM_0001_lock_0p1-0p2s_stab.mov").string());
  EXPECT_EQ(rig.model->queue()[2].outputPath, dir.file("CAM_0001_lock_0p1-0p2s_stab_3.mov").string());
  EXPECT_EQ(rig.model->queue()[3].outputPath, dir.file("CAM_0001_lock_0p1-0p2s_stab_4.mov").string());

  // Later settings do not reach queued jobs; nothing is done, so nothing is cleared.
  stored.strength = 7;
  rig.model->setSettings(stored);
  EXPECT_EQ(rig.model->queue()[1].settings.strength, StabSettings{}.strength);
  rig.model->clearFinished();
  EXPECT_EQ(rig.model->queue().size(), 4u);
}

TEST(ExportQueue, PackageJobsBecomeFoldersOfSixFilesBesideTheClip) {
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  // 130 frames at 29.97 fps, no sound.
  addClip(rig, apptest::writeClip(dir.file("CAM_0001.vad"), {.frames = 130}));
  StabSettings s = rig.model->settings();
  s.outputMode = OutputMode::resolvePanoMapPackage;
  rig.model->setSettings(s);
  setRange(rig, 2.0, 4.0);
  rig.model->addSegmentToQueue();
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 2u);
  const fs::path folder = dir.file("CAM_0001_follow_2p0-4p0s_resolve_panomap_package");
  EXPECT_EQ(rig.model->queue()[0].outputPath, folder.string());
  EXPECT_EQ(rig.model->queue()[1].outputPath, folder.string() + "_2");
  rig.model->exportQueue();
  runToEnd(rig);
  for (const QueueItem& item : rig.model->queue()) EXPECT_EQ(item.status.state, State::done) << item.message;

  EXPECT_EQ(testkit::namesIn(folder),
            (std::vector<std::string>{"CAM_0001_left_fisheye.mov", "CAM_0001_right_fisheye.mov", "PanoMap1.setting",
                                      "panoMap_keyframes.csv", "resolve_panomap_package_report.json",
                                      "stabilization_timeline.json"}));
  const Json report = readJsonFile(folder / "resolve_panomap_package_report.json");
  // 2 s to 4 s at 29.97 fps: source frames 59 (shown from 1.969 s to 2.002 s) to 119, the
  // CSV's frames 0 to 60.
  EXPECT_EQ(report.at("panoMapReport").at("sourceFrameStart"), 59);
  EXPECT_EQ(report.at("panoMapReport").at("sourceFrameEnd"), 119);
  std::ifstream csv(folder / "panoMap_keyframes.csv");
  std::string line, last;
  int lines = 0;
  while (std::getline(csv, line)) {
    ++lines;
    last = line;
  }
  EXPECT_EQ(lines, 62);
  EXPECT_EQ(last.substr(0, last.find(',')), "60");
  // The clip has no sound, so no audio is named, whatever includeAudio says.
  EXPECT_TRUE(rig.model->settings().includeAudio);
  EXPECT_FALSE(report.contains("audioPath"));
  // Both eye movies open in the media layer, each with one video track.
  for (const char* eye : {"CAM_0001_left_fisheye.mov", "CAM_0001_right_fisheye.mov"})
    EXPECT_EQ(MediaAsset::open(folder / eye).trackCount(MediaKind::video), 1) << eye;
}

TEST(ExportQueue, RemovedJobsAreSkippedAndJobsAddedDuringARunWait) {
  testkit::TemporaryDirectory dir;
  auto executor = std::make_unique<fakes::DeferredExecutor>();
  fakes::DeferredExecutor* deferred = executor.get();
  ModelRig rig(std::move(executor));
  rig.model->exportQueue();
  EXPECT_EQ(rig.model->status(), inUserLanguage("队列为空", "Queue is empty"));
  EXPECT_FALSE(rig.model->isBusy());

  addClip(rig, apptest::writeClip(dir.file("gone.vad")), deferred);
  for (const OutputMode mode :
       {OutputMode::resolvePanoMapPackage, OutputMode::stabilizedSbsERP, OutputMode::stabilizedSbsERP}) {
    StabSettings settings = rig.model->settings();
    settings.outputMode = mode;
    rig.model->setSettings(settings);
    rig.model->addSegmentToQueue();
  }
  ASSERT_EQ(rig.model->queue().size(), 3u);
  fs::remove(dir.file("gone.vad"));  // every job fails at once: nothing to read
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const QueueItem& item : rig.model->queue()) out.push_back(item.id);
    return out;
  };
  const std::vector<std::string> jobs = ids();

  rig.model->exportQueue();
  ASSERT_TRUE(rig.model->isBusy());
  ASSERT_EQ(deferred->pending.size(), 1u);
  EXPECT_EQ(rig.model->queue()[0].status.state, State::running);
  EXPECT_EQ(rig.model->queue()[0].progressMessage, inUserLanguage("准备导出", "Preparing export").toStdString());
  EXPECT_EQ(rig.model->status(), inUserLanguage("正在导出 gone.vad [0:00.0 \u2192 0:00.2] \u2026",
                                                "Exporting gone.vad [0:00.0 \u2192 0:00.2] \u2026"));
  rig.model->exportQueue();  // busy: nothing more starts
  EXPECT_EQ(deferred->pending.size(), 1u);

  EXPECT_FALSE(rig.model->removeQueueItem(jobs[0])) << "a running job stays";
  EXPECT_TRUE(rig.model->removeQueueItem(jobs[1]));
  EXPECT_FALSE(rig.model->removeQueueItem(jobs[1]));
  rig.model->addSegmentToQueue();  // waits for the next run
  runToEnd(rig, deferred);

  ASSERT_EQ(rig.model->queue().size(), 3u);
  EXPECT_EQ(rig.model->queue()[0].id, jobs[0]);
  EXPECT_EQ(rig.model->queue()[1].id, jobs[2]);
  for (int i : {0, 1}) {
    const QueueItem& failed = rig.model->queue()[i];
    EXPECT_EQ(failed.status.state, State::failed);
    EXPECT_FALSE(failed.message.empty());
    EXPECT_EQ(failed.status, QueueItem::Status::failed(failed.message));
    // The message names the clip the user added, not the link it is read through.
    EXPECT_NE(failed.message.find(dir.file("gone.vad").string()), std::string::npos) << failed.message;
    EXPECT_EQ(failed.message.find(privateTemporaryFolder().string()), std::string::npos) << failed.message;
  }
  EXPECT_EQ(rig.model->queue()[2].status.state, State::queued);
  EXPECT_EQ(rig.model->status(), inUserLanguage("队列完成", "Queue finished"));

  // The next run retries the failed jobs and runs the waiting one.
  rig.model->exportQueue();
  runToEnd(rig, deferred);
  for (const QueueItem& item : rig.model->queue()) EXPECT_EQ(item.status.state, State::failed);
}

TEST(ExportQueue, FailingClipThenStabilizedMoviesBesideTheClip) {
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  rig.model->setSettings(apptest::sceneExportSettings(StabilizationMode::lock));
  apptest::ClipShape oneEye;
  oneEye.videoTracks = 1;
  addClip(rig, apptest::writeClip(dir.file("one_eye.vad"), oneEye));
  rig.model->addSegmentToQueue();

  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  addClip(rig, scene);
  setRange(rig, 0, 1);
  rig.model->addSegmentToQueue();
  StabSettings off = rig.model->settings();
  off.mode = StabilizationMode::off;
  rig.model->setSettings(off);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 3u);

  QStringList statuses;
  QObject::connect(rig.model.get(), &AppModel::statusChanged, [&] { statuses << rig.model->status(); });
  rig.model->exportQueue();
  runToEnd(rig);

  const QueueItem& failed = rig.model->queue()[0];
  EXPECT_EQ(failed.status, QueueItem::Status::failed("Missing video track at zero-based index 1"));
  EXPECT_EQ(failed.message, "Missing video track at zero-based index 1");
  for (int i : {1, 2}) {
    const QueueItem& done = rig.model->queue()[i];
    EXPECT_EQ(done.status.state, State::done) << done.message;
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(done.message, inUserLanguage("完成", "Done").toStdString());
  }
  EXPECT_EQ(rig.model->status(), inUserLanguage("队列完成", "Queue finished"));
  EXPECT_TRUE(statuses.contains(inUserLanguage("scene.vad: 渲染帧 15/15 95%", "scene.vad: Rendering frame 15/15 95%")))
      << statuses.join("\n").toStdString();

  // The movie under its name beside the clip, with its report.
  const fs::path movie = dir.file("scene_lock_0p0-1p0s_stab.mov");
  EXPECT_EQ(rig.model->queue()[1].outputPath, movie.string());
  const auto stabilized = apptest::leftEyePictures(movie);
  const auto report =
      StabilizedSBSERPVideoReport::fromJson(readJsonFile(dir.file("scene_lock_0p0-1p0s_stab.report.json")));
  EXPECT_EQ(report.writtenFrameCount, static_cast<std::int64_t>(stabilized.size()));
  EXPECT_EQ(stabilized.size(), 15u);
  const double input = apptest::meanFrameMotion(apptest::leftEyePictures(dir.file("scene_off_0p0-1p0s_stab.mov")));
  const double still = apptest::meanFrameMotion(stabilized);
  EXPECT_GT(input, 2.0);
  EXPECT_LE(still, 0.25 * input) << "input " << input << " stabilized " << still;

  // Cleared, then added again: the earlier movie is not replaced.
  rig.model->clearFinished();
  ASSERT_EQ(rig.model->queue().size(), 1u);
  EXPECT_EQ(rig.model->queue()[0].status.state, State::failed);
  StabSettings lock = rig.model->settings();
  lock.mode = StabilizationMode::lock;
  rig.model->setSettings(lock);
  rig.model->addSegmentToQueue();
  EXPECT_EQ(rig.model->queue().back().outputPath, dir.file("scene_lock_0p0-1p0s_stab_2.mov").string());
}

// Another copy of the program took the queued names after the segments were queued: the jobs
// take the next free names and their rows show them; what took the names stays as it was.
TEST(ExportQueue, JobsNeverReplaceWhatTookTheirNamesAfterTheyWereQueued) {
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  rig.model->setSettings(apptest::sceneExportSettings(StabilizationMode::lock));
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  addClip(rig, scene);
  setRange(rig, 0, 1);
  rig.model->addSegmentToQueue();
  StabSettings package = rig.model->settings();
  package.outputMode = OutputMode::resolvePanoMapPackage;
  rig.model->setSettings(package);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 2u);
  const fs::path movie = rig.model->queue()[0].outputPath, folder = rig.model->queue()[1].outputPath;
  std::ofstream(movie) << "the other program's movie";
  fs::create_directory(folder);
  std::ofstream(folder / "note.txt") << "the other program's";

  rig.model->exportQueue();
  runToEnd(rig);
  for (const QueueItem& item : rig.model->queue()) EXPECT_EQ(item.status.state, State::done) << item.message;

  std::ifstream earlier(movie);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "the other program's movie");
  const fs::path taken = dir.file("scene_lock_0p0-1p0s_stab_2.mov");
  EXPECT_EQ(rig.model->queue()[0].outputPath, taken.string());
  EXPECT_EQ(readJsonFile(dir.file("scene_lock_0p0-1p0s_stab_2.report.json")).at("outputPath"), taken.string());
  EXPECT_EQ(apptest::leftEyePictures(taken).size(), 15u);

  EXPECT_EQ(testkit::namesIn(folder), std::vector<std::string>{"note.txt"});
  const fs::path takenFolder = folder.string() + "_2";
  EXPECT_EQ(rig.model->queue()[1].outputPath, takenFolder.string());
  EXPECT_EQ(readJsonFile(takenFolder / "resolve_panomap_package_report.json").at("outputDirectory"),
            takenFolder.string());
}

// A segment queued during a run gets the next free name; when the running job then finds its
// own name taken by another program and takes the next one, the waiting job's row moves on to
// the name after it.
TEST(ExportQueue, AJobQueuedDuringARunMovesOffTheNameTheRunningJobTook) {
  testkit::TemporaryDirectory dir;
  auto executor = std::make_unique<fakes::DeferredExecutor>();
  fakes::DeferredExecutor* deferred = executor.get();
  ModelRig rig(std::move(executor));
  rig.model->setSettings(apptest::sceneExportSettings(StabilizationMode::lock));
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  addClip(rig, scene, deferred);
  setRange(rig, 0, 1);
  rig.model->addSegmentToQueue();
  rig.model->exportQueue();
  std::ofstream(rig.model->queue()[0].outputPath) << "the other program's movie";
  rig.model->addSegmentToQueue();
  const std::string waiting = rig.model->queue()[1].id;
  const fs::path second = dir.file("scene_lock_0p0-1p0s_stab_2.mov");
  ASSERT_EQ(rig.model->queue()[1].outputPath, second.string());
  QStringList changed;
  QObject::connect(rig.model.get(), &AppModel::queueItemChanged, [&](const QString& id) { changed << id; });

  runToEnd(rig, deferred);
  ASSERT_EQ(rig.model->queue()[0].status.state, State::done) << rig.model->queue()[0].message;
  EXPECT_EQ(rig.model->queue()[0].outputPath, second.string());
  EXPECT_EQ(rig.model->queue()[1].status.state, State::queued);
  EXPECT_EQ(rig.model->queue()[1].outputPath, dir.file("scene_lock_0p0-1p0s_stab_3.mov").string());
  EXPECT_TRUE(changed.contains(QString::fromStdString(waiting)));
}

// The export is held on its worker, once under way, until the model closes: the close always
// lands while it runs.
TEST(ExportQueue, ClosingTheModelStopsTheRunningExport) {
  testkit::TemporaryDirectory dir;
  fakes::ExportHeldUntilClose held;
  ModelRig rig(std::make_unique<ThreadPoolExecutor>(2), std::nullopt, held.runner());
  rig.model->setSettings(apptest::sceneExportSettings());
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  rig.model->addDroppedURLs({urlOf(scene)});
  const auto waitFor = [&](const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!condition() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      deliverPostedResults();
    }
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return rig.model->outPoint() > 0.9; }));
  rig.model->addSegmentToQueue();
  const fs::path movie = rig.model->queue().at(0).outputPath;
  rig.model->exportQueue();
  const auto underWay = [&] {
    const QueueItem& job = rig.model->queue().at(0);
    return job.status.state == State::running && job.progress > 0;
  };
  ASSERT_TRUE(waitFor(underWay)) << rig.model->status().toStdString();
  EXPECT_EQ(testkit::namesIn(dir.path()).size(), 2u) << "the unfinished movie's hidden folder beside the clip";

  rig.model.reset();  // cancels and waits
  EXPECT_EQ(held.holds(), 1);
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_EQ(testkit::namesIn(dir.path()), std::vector<std::string>{"scene.vad"});
}

// A cancel set as a package starts copying the eyes stops the copy there, however long the
// clip: from then on no file may grow past 64 KiB, which the copy of an eye (about 1 MB here)
// would, were it to run on to the next step.
TEST(ExportQueue, ACancelStopsAPackageWhileItCopiesTheEyes) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("camera.vad");
  testkit::writeCameraPatternClip(clip, {.width = 256, .height = 256, .frameCount = 30});
  ASSERT_GT(fs::file_size(clip), 2'000'000u);
  QueueItem item = apptest::firstSecond();
  item.inputPath = clip.string();
  item.settings.outputMode = OutputMode::resolvePanoMapPackage;
  item.outputPath = dir.file("camera_package").string();

  ExportCancelFlag cancel{false};
  std::optional<testkit::FileSizeLimit> smallFiles;
  std::vector<std::string> reports;
  const ExportProgressCallback progress = [&](double, const std::string& message) {
    reports.push_back(message);
    if (message != "Exporting left/right fisheye") return;
    cancel = true;
    smallFiles.emplace(64 * 1024);
  };
  try {
    AppModel::runExport(item, progress, &cancel, nullptr);
    ADD_FAILURE() << "the package was made";
  } catch (const ExportCancelledError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not stopped by the cancel: " << e.what();
  }
  smallFiles.reset();
  EXPECT_EQ(reports.back(), "Exporting left/right fisheye");
  EXPECT_EQ(testkit::namesIn(dir.path()), std::vector<std::string>{"camera.vad"});
}

}  // namespace
}  // namespace qm

#include "testkit/MVHEVCVerifier.hpp"

namespace qm {
namespace {

TEST(ExportQueue, MVHEVCJobsBecomeTwoViewMovies) {
  const auto verifier = testkit::mvhevcVerifierFolder();
  ASSERT_TRUE(verifier) << testkit::mvhevcVerifierMissingMessage();
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  StabSettings s = apptest::sceneExportSettings(StabilizationMode::lock);
  s.outputMode = OutputMode::stabilizedMVHEVCERP;
  rig.model->setSettings(s);
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  addClip(rig, scene);
  setRange(rig, 0, 1);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 1u);
  EXPECT_EQ(rig.model->queue()[0].settings.codec, StereoVideoCodec::hevcMain10);  // forced for MV-HEVC
  rig.model->exportQueue();
  runToEnd(rig);
  const QueueItem& item = rig.model->queue()[0];
  ASSERT_EQ(item.status.state, State::done) << item.message;

  const fs::path movie = item.outputPath;
  const Json report = readJsonFile(fs::path(movie).replace_extension(".report.json"));
  EXPECT_EQ(report.at("outputPacking"), "mv-hevc");
  EXPECT_EQ(report.at("codec"), "hevc-main10");
  // Both views decode with the independent decoder, one picture per frame each.
  const std::size_t pictureBytes = std::size_t(apptest::kExportEye) * apptest::kExportEye * 3 / 2;
  for (int view : {0, 1}) {
    const auto yuv = testkit::verifierDecode(movie, false, view, "yuv420p");
    EXPECT_EQ(yuv.size(), 15 * pictureBytes) << "view " << view;
  }
}

// With residual de-warp the finished movie is de-warped eye by eye and replaced in one rename:
// one movie beside the clip, its report, and no "dewarp.mov" left.
TEST(ExportQueue, MVHEVCJobsWithResidualDewarpLeaveOneDewarpedMovie) {
  const auto verifier = testkit::mvhevcVerifierFolder();
  ASSERT_TRUE(verifier) << testkit::mvhevcVerifierMissingMessage();
  testkit::TemporaryDirectory dir;
  ModelRig rig;
  StabSettings s = apptest::sceneExportSettings(StabilizationMode::lock);
  s.outputMode = OutputMode::stabilizedMVHEVCERP;
  s.residualDewarp = true;
  s.residualStrength = 1.0;
  rig.model->setSettings(s);
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  addClip(rig, scene);
  setRange(rig, 0, 1);
  rig.model->addSegmentToQueue();
  ASSERT_EQ(rig.model->queue().size(), 1u);
  rig.model->exportQueue();
  runToEnd(rig);
  const QueueItem& item = rig.model->queue()[0];
  ASSERT_EQ(item.status.state, State::done) << item.message;

  const fs::path movie = item.outputPath;
  const fs::path report = fs::path(movie).replace_extension(".report.json");
  std::vector<std::string> expected{"scene.vad", movie.filename().string(), report.filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testkit::namesIn(dir.path()), expected);
  EXPECT_EQ(readJsonFile(report).at("outputPacking"), "mv-hevc");
  const std::size_t pictureBytes = std::size_t(apptest::kExportEye) * apptest::kExportEye * 3 / 2;
  for (int view : {0, 1}) {
    const auto yuv = testkit::verifierDecode(movie, false, view, "yuv420p");
    EXPECT_EQ(yuv.size(), 15 * pictureBytes) << "view " << view;
  }
}

}  // namespace
}  // namespace qm
