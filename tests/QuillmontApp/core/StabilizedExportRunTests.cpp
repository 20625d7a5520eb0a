// The export job run for real on small scene clips: residual de-warp through the proxy and
// over a finished MV-HEVC movie (their progress and their cancelling), what stays on disk
// when the export or the report fails, and how a queued movie takes its name with its report.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/QueueOutputNaming.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VADCore/Json.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/FileSizeLimit.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Job = StabilizedExportJob;
using testkit::buildingFolder;
using testkit::namesIn;

constexpr const char* kProxyAnalysisMessage = "Residual analysis (low-res proxy)";

using apptest::firstSecond;

int proxyFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(privateTemporaryFolder()))
    if (entry.path().filename().string().starts_with("residual_proxy_")) ++count;
  return count;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StabilizedExportRun, ResidualDewarpRemovesJitterTheTimelineLeaves) {
  // Stabilization off leaves the camera's jitter in the picture; the residual road takes it out.
  testkit::TemporaryDirectory dir;
  apptest::writeSceneClip(dir.file("jitter.vad"), apptest::jitteringCamera);
  StabSettings s = apptest::sceneExportSettings(StabilizationMode::off);
  s.residualGrid = 8;
  s.residualSmoothingFrames = 4;

  std::vector<std::pair<double, std::string>> progress;
  const auto record = [&](double f, const std::string& m) { progress.emplace_back(f, m); };
  Job::runStabilizedSBSERPExport(firstSecond(), dir.file("jitter.vad"), dir.file("plain.mov"), s, record);
  const double plain = apptest::meanFrameMotion(apptest::leftEyePictures(dir.file("plain.mov")));

  s.residualDewarp = true;
  progress.clear();
  Job::runStabilizedSBSERPExport(firstSecond(), dir.file("jitter.vad"), dir.file("dewarped.mov"), s, record);
  const double dewarped = apptest::meanFrameMotion(apptest::leftEyePictures(dir.file("dewarped.mov")));
  EXPECT_GT(plain, 2.0);
  EXPECT_LT(dewarped, 0.5 * plain) << "plain " << plain << " de-warped " << dewarped;
  EXPECT_EQ(proxyFiles(), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<double, std::string>{0.02, kProxyAnalysisMessage}));
  EXPECT_EQ(progress.back(), (std::pair<double, std::string>{1.0, "Export complete"}));
  // The analysis moves within its share, the proxy's 15 frames analysed one by one, and the
  // export goes on from there: the job's progress never moves back.
  int analysedFrames = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const auto& [fraction, message] = progress[i];
    if (i > 0) {
      EXPECT_GE(fraction, progress[i - 1].first) << i << " " << message;
    }
    if (message == kProxyAnalysisMessage) {
      EXPECT_GE(fraction, Job::kResidualAnalysisStart);
      EXPECT_LE(fraction, Job::kResidualAnalysisEnd);
      if (fraction > Job::kResidualProxyEnd) ++analysedFrames;
    } else {
      EXPECT_GE(fraction, Job::kResidualAnalysisEnd) << message;
    }
  }
  EXPECT_EQ(analysedFrames, 15);

  // Stopped while the proxy is made or while it is analysed: the job ends and the proxy goes
  // with it.
  for (const double cancelAbove : {0.0, Job::kResidualProxyEnd}) {
    ExportCancelFlag cancel{false};
    const auto cancelInAnalysis = [&](double f, const std::string& m) {
      if (m == kProxyAnalysisMessage && f > cancelAbove) cancel = true;
    };
    EXPECT_THROW(Job::runStabilizedSBSERPExport(firstSecond(), dir.file("jitter.vad"), dir.file("stopped.mov"), s,
                                                cancelInAnalysis, &cancel),
                 ExportCancelledError)
        << cancelAbove;
    EXPECT_TRUE(cancel) << cancelAbove;
    EXPECT_EQ(proxyFiles(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("stopped.mov")));
  }
}

// MV-HEVC with residual de-warp over the movie, stabilization off so that the pass has jitter
// to take out.
StabSettings mvhevcDewarpSettings() {
  StabSettings s = apptest::sceneExportSettings(StabilizationMode::off);
  s.outputMode = OutputMode::stabilizedMVHEVCERP;
  s.codec = StereoVideoCodec::hevcMain10;
  s.residualDewarp = true;
  s.residualGrid = 8;
  s.residualSmoothingFrames = 4;
  return s;
}

// MV-HEVC with residual de-warp: the export fills the job's progress up to the de-warp pass,
// whose analysis and writing each report every one of the 15 frames; the job's progress never
// moves back and only its last report says "Export complete". Stopped in either half of the
// pass, the job leaves the exported movie and its report, and no de-warp movie.
TEST(StabilizedExportRun, MVHEVCDewarpReportsEachFrameWithinItsShareAndStopsCleanly) {
  ASSERT_TRUE(OSVMVHEVCCanEncodeStereo());
  testkit::TemporaryDirectory dir;
  apptest::writeSceneClip(dir.file("jitter.vad"), apptest::jitteringCamera);
  const StabSettings s = mvhevcDewarpSettings();

  std::vector<std::pair<double, std::string>> progress;
  Job::runStabilizedSBSERPExport(firstSecond(), dir.file("jitter.vad"), dir.file("stereo.mov"), s,
                                 [&](double f, const std::string& m) { progress.emplace_back(f, m); });
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<double, std::string>{1.0, "Export complete"}));
  std::vector<double> dewarp;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const auto& [fraction, message] = progress[i];
    EXPECT_GE(fraction, i > 0 ? progress[i - 1].first : 0.0) << i << " " << message;
    EXPECT_LE(fraction, 1.0) << i << " " << message;
    if (i + 1 == progress.size()) break;
    EXPECT_NE(message, "Export complete") << i;
    if (message == Job::kDewarpProgressMessage) {
      dewarp.push_back(fraction);
    } else {
      EXPECT_TRUE(dewarp.empty()) << i << " " << message << " after the de-warp began";
      EXPECT_LE(fraction, Job::kDewarpStart) << i << " " << message;
    }
  }
  // The opening report, then each frame analysed and each frame written moves it on.
  ASSERT_EQ(dewarp.size(), 1u + 15u + 15u) << ::testing::PrintToString(dewarp);
  EXPECT_EQ(dewarp.front(), Job::kDewarpStart);
  for (std::size_t i = 1; i < dewarp.size(); ++i) EXPECT_GT(dewarp[i], dewarp[i - 1]) << i;
  EXPECT_NEAR(dewarp[15], Job::kDewarpAnalysisEnd, 1e-9);
  EXPECT_NEAR(dewarp.back(), Job::kDewarpWriteEnd, 1e-9);
  EXPECT_FALSE(std::filesystem::exists(dir.file("stereo.dewarp.mov")));

  // Stopped while the movie is analysed (3rd de-warp report) or written (20th): the job ends
  // at the next report.
  for (const int stopAt : {3, 20}) {
    ExportCancelFlag cancel{false};
    int seen = 0;
    const auto cancelInDewarp = [&](double, const std::string& m) {
      if (m == Job::kDewarpProgressMessage && ++seen == stopAt) cancel = true;
    };
    EXPECT_THROW(Job::runStabilizedSBSERPExport(firstSecond(), dir.file("jitter.vad"), dir.file("stopped.mov"), s,
                                                cancelInDewarp, &cancel),
                 ExportCancelledError)
        << stopAt;
    EXPECT_EQ(seen, stopAt);
    EXPECT_TRUE(std::filesystem::exists(dir.file("stopped.mov"))) << stopAt;
    EXPECT_TRUE(std::filesystem::exists(dir.file("stopped.report.json"))) << stopAt;
    EXPECT_FALSE(std::filesystem::exists(dir.file("stopped.dewarp.mov"))) << stopAt;
  }
}

TEST(StabilizedExportRun, FailedExportKeepsAnEarlierMovieAndFailedReportKeepsTheNewOne) {
  testkit::TemporaryDirectory dir;
  // One video track with telemetry: the exporter finds no left eye.
  apptest::ClipShape oneEye;
  oneEye.videoTracks = 1;
  apptest::writeClip(dir.file("one_eye.vad"), oneEye);
  std::ofstream(dir.file("earlier.mov")) << "an earlier movie";
  StabSettings s = apptest::sceneExportSettings();
  try {
    Job::runStabilizedSBSERPExport(firstSecond(), dir.file("one_eye.vad"), dir.file("earlier.mov"), s, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Missing video track at zero-based index 1");
  }
  EXPECT_EQ(contents(dir.file("earlier.mov")), "an earlier movie");
  EXPECT_FALSE(std::filesystem::exists(dir.file("earlier.report.json")));

  // A folder where the report belongs: the job fails naming the report; the movie is complete.
  apptest::writeSceneClip(dir.file("scene.vad"), apptest::shakingCamera);
  std::filesystem::create_directory(dir.file("scene_out.report.json"));
  try {
    Job::runStabilizedSBSERPExport(firstSecond(), dir.file("scene.vad"), dir.file("scene_out.mov"), s, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("scene_out.report.json"), std::string::npos) << e.what();
  }
  EXPECT_EQ(apptest::leftEyePictures(dir.file("scene_out.mov")).size(), 15u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("scene_out.report.json")));

  // MV-HEVC with residual de-warp whose de-warp movie would be the clip: refused before
  // anything is read or written.
  s.outputMode = OutputMode::stabilizedMVHEVCERP;
  s.codec = StereoVideoCodec::hevcMain10;
  s.residualDewarp = true;
  std::filesystem::copy_file(dir.file("scene.vad"), dir.file("clip.dewarp.mov"));
  const std::string clip = contents(dir.file("clip.dewarp.mov"));
  EXPECT_THROW(Job::runStabilizedSBSERPExport(firstSecond(), dir.file("clip.dewarp.mov"), dir.file("clip.mov"), s, nullptr),
               std::invalid_argument);
  EXPECT_EQ(contents(dir.file("clip.dewarp.mov")), clip);
  EXPECT_FALSE(std::filesystem::exists(dir.file("clip.mov")));
  EXPECT_EQ(contents(dir.file("earlier.mov")), "an earlier movie");

  // Without de-warp: a stereo movie and its report where the encoder exists, else the
  // exporter's own message.
  s.residualDewarp = false;
  if (OSVMVHEVCCanEncodeStereo()) {
    Job::runStabilizedSBSERPExport(firstSecond(), dir.file("scene.vad"), dir.file("stereo.mov"), s, nullptr);
    const auto report = StabilizedSBSERPVideoReport::fromJson(readJsonFile(dir.file("stereo.report.json")));
    EXPECT_EQ(report.writtenFrameCount, 15);
  } else {
    try {
      Job::runStabilizedSBSERPExport(firstSecond(), dir.file("scene.vad"), dir.file("stereo.mov"), s, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), StabilizedSBSERPVideoExporterError::make(
                                 StabilizedSBSERPVideoExporterError::Kind::mvhevcEncodingUnavailable)
                                 .what());
    }
  }
  EXPECT_EQ(contents(dir.file("earlier.mov")), "an earlier movie");
}

TEST(StabilizedExportRun, CancelledJobLeavesNoMovie) {
  testkit::TemporaryDirectory dir;
  apptest::writeSceneClip(dir.file("scene.vad"), apptest::shakingCamera);
  std::ofstream(dir.file("out.mov")) << "an earlier movie";
  ExportCancelFlag cancel{false};
  int reports = 0;
  const auto cancelAfterTwo = [&](double, const std::string&) {
    if (++reports == 2) cancel = true;
  };
  EXPECT_THROW(Job::runStabilizedSBSERPExport(firstSecond(), dir.file("scene.vad"), dir.file("out.mov"),
                                              apptest::sceneExportSettings(), cancelAfterTwo, &cancel),
               ExportCancelledError);
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(contents(dir.file("out.mov")), "an earlier movie");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << "left behind: " << ::testing::PrintToString(names);
}

// The first second of `clip` queued with `settings`, under the name the queue gives it.
QueueItem queuedFirstSecond(const fs::path& clip, const StabSettings& settings) {
  QueueItem item = firstSecond();
  item.inputPath = clip.string();
  item.settings = settings;
  item.outputPath = (clip.parent_path() / (QueueOutputNaming::baseName(item.inputPath, settings.mode,
                                                                       settings.outputMode, 0, 1) +
                                           ".mov"))
                        .string();
  return item;
}

// A queued movie takes a name only together with its report. The report's name taken
// meanwhile: the pair takes the next name, and the file at the report's name stays as it was.
// The report not written (the disk full): the job fails and leaves nothing, so that a retry
// takes the same name.
TEST(StabilizedExportRun, AQueuedMovieTakesANameOnlyWithItsReport) {
  testkit::TemporaryDirectory dir;
  apptest::writeSceneClip(dir.file("scene.vad"), apptest::shakingCamera);
  const QueueItem item = queuedFirstSecond(dir.file("scene.vad"), apptest::sceneExportSettings());
  const fs::path movie = item.outputPath, report = Job::reportPath(movie);
  const std::string base = movie.stem().string();
  std::ofstream(report) << "the user's";
  std::vector<fs::path> told;
  const QueueOutputClaim claim(item, {}, [&](const fs::path& taken) { told.push_back(taken); });
  Job::runStabilizedSBSERPExport(item, item.inputPath, movie, item.settings, nullptr, nullptr, &claim);
  const fs::path second = dir.file(base + "_2.mov");
  EXPECT_EQ(told, std::vector<fs::path>{second});
  EXPECT_EQ(contents(report), "the user's");
  EXPECT_EQ(readJsonFile(Job::reportPath(second)).at("outputPath"), second.string());
  EXPECT_EQ(apptest::leftEyePictures(second).size(), 15u);
  const std::vector<std::string> placed{"scene.vad", base + "_2.mov", base + "_2.report.json"};
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"scene.vad", base + ".report.json", base + "_2.mov",
                                                           base + "_2.report.json"}));

  fs::remove(report);
  told.clear();
  std::optional<testkit::FileSizeLimit> fullDisk;
  const auto fillDiskAtTheEnd = [&](double, const std::string& message) {
    if (message == "Export complete") fullDisk.emplace(0);
  };
  try {
    Job::runStabilizedSBSERPExport(item, item.inputPath, movie, item.settings, fillDiskAtTheEnd, nullptr, &claim);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    fullDisk.reset();
    EXPECT_NE(std::string(e.what()).find("Could not write the export report " + report.string()), std::string::npos)
        << e.what();
  }
  fullDisk.reset();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(namesIn(dir.path()), placed);
}

// A queued MV-HEVC movie is de-warped in its hidden folder before it takes its name: a file
// at the de-warp movie's name beside it stays as it was. When the pass fails, the movie as
// exported takes a name with its report all the same, and the job fails saying so; no
// "dewarp.mov" is left anywhere.
TEST(StabilizedExportRun, AQueuedMVHEVCMovieIsDewarpedBeforeItTakesItsName) {
  ASSERT_TRUE(OSVMVHEVCCanEncodeStereo());
  testkit::TemporaryDirectory dir;
  apptest::writeSceneClip(dir.file("jitter.vad"), apptest::jitteringCamera);
  const StabSettings s = mvhevcDewarpSettings();
  const QueueItem item = queuedFirstSecond(dir.file("jitter.vad"), s);
  const fs::path movie = item.outputPath;
  const std::string base = movie.stem().string();
  std::ofstream(Job::dewarpPath(movie)) << "the user's";
  const QueueOutputClaim claim(item);

  std::vector<std::pair<double, std::string>> progress;
  Job::runStabilizedSBSERPExport(item, item.inputPath, movie, s,
                                 [&](double f, const std::string& m) { progress.emplace_back(f, m); }, nullptr,
                                 &claim);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<double, std::string>{1.0, "Export complete"}));
  EXPECT_EQ(contents(Job::dewarpPath(movie)), "the user's");
  EXPECT_EQ(readJsonFile(Job::reportPath(movie)).at("outputPath"), movie.string());
  EXPECT_EQ(apptest::leftEyePictures(movie).size(), 15u);

  // The pass cannot write its movie: a folder has its name in the hidden folder.
  const auto blockTheDewarp = [&](double, const std::string& message) {
    const fs::path building = buildingFolder(movie);
    if (message == Job::kDewarpProgressMessage && !building.empty())
      fs::create_directories(building / Job::dewarpPath(movie).filename() / "blocked");
  };
  const fs::path second = dir.file(base + "_2.mov");
  try {
    Job::runStabilizedSBSERPExport(item, item.inputPath, movie, s, blockTheDewarp, nullptr, &claim);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("de-warp failed"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(second.string() + " is the movie as exported"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(readJsonFile(Job::reportPath(second)).at("outputPath"), second.string());
  EXPECT_EQ(apptest::leftEyePictures(second).size(), 15u);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"jitter.vad", base + ".dewarp.mov", base + ".mov",
                                                           base + ".report.json", base + "_2.mov",
                                                           base + "_2.report.json"}));
}

}  // namespace
}  // namespace qm
