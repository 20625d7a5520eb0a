// The lossless package job on testkit clips: its files, frame span, audio and failures.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

using testkit::namesIn;

// A 29.97 fps scene clip of 130 frames (4.3 s) whose camera turns, with an AAC tone.
class PackageJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testkit::TemporaryDirectory;
    testkit::SyntheticSceneSettings scene;
    scene.width = scene.height = 64;
    scene.frameCount = 130;
    scene.frameRateNum = 30000;
    scene.frameRateDen = 1001;
    scene.keyFrameInterval = 15;
    scene.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 0.5 * f); };
    testkit::writeSyntheticSceneClip(dir_->file("walk.vad"), scene);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path clip() { return dir_->file("walk.vad"); }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* dir_;
};
testkit::TemporaryDirectory* PackageJob::dir_ = nullptr;

TEST_F(PackageJob, WritesTheSixFilesForASegment) {
  StabSettings settings;
  settings.outputMode = OutputMode::resolvePanoMapPackage;
  settings.panoMapKeyframeStep = 0;  // behaves as 1
  std::vector<std::pair<double, std::string>> progress;
  const fs::path folder = out_.file("walk_package");
  const auto report = ResolvePanoMapPackageJob::run(2.0, 4.0, clip(), folder, settings,
                                                    [&](double f, const std::string& m) { progress.emplace_back(f, m); });

  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"PanoMap1.setting", "panoMap_keyframes.csv",
                                                       "resolve_panomap_package_report.json",
                                                       "stabilization_timeline.json", "walk_left_fisheye.mov",
                                                       "walk_right_fisheye.mov"}));
  EXPECT_EQ(progress, (std::vector<std::pair<double, std::string>>{{0.0, "Preparing lossless fisheye package"},
                                                                   {0.12, "Exporting left/right fisheye"},
                                                                   {0.68, "Writing PanoMap data"},
                                                                   {1.0, "Export complete"}}));
  // 2 s to 4 s at 29.97 fps: source frames 60 to 119, keyed every frame.
  EXPECT_EQ(report.panoMapReport.sourceFrameStart, 60);
  EXPECT_EQ(report.panoMapReport.sourceFrameEnd, 119);
  EXPECT_EQ(report.panoMapReport.keyframeStep, 1);
  std::istringstream csv(readWholeFile(folder / "panoMap_keyframes.csv"));
  std::string line;
  std::vector<int> frames;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) frames.push_back(std::stoi(line.substr(0, line.find(','))));
  ASSERT_EQ(frames.size(), 60u);
  EXPECT_EQ(frames.front(), 0);
  EXPECT_EQ(frames.back(), 59);

  // The stored report reads back, names the left movie as the audio, and both movies open.
  const auto stored = ResolvePanoMapPackageReport::fromJson(
      parseJson(readWholeFile(folder / "resolve_panomap_package_report.json")));
  EXPECT_EQ(stored.toJson(), report.toJson());
  EXPECT_EQ(stored.outputMode, "resolvePanoMapPackage");
  EXPECT_EQ(stored.stabilizationMode, "follow");
  EXPECT_EQ(stored.audioPath, stored.leftEyePath);
  EXPECT_EQ(stored.note, ResolvePanoMapPackageReport::kNote);
  EXPECT_NEAR(stored.frameRate, 29.97f, 1e-3f);
  // Its paths name the files where they are, and nothing else is left beside the package.
  EXPECT_EQ(stored.outputDirectory, folder.string());
  EXPECT_EQ(stored.leftEyePath, (folder / "walk_left_fisheye.mov").string());
  EXPECT_EQ(stored.timelinePath, (folder / "stabilization_timeline.json").string());
  EXPECT_EQ(stored.panoMapReport.csvPath, (folder / "panoMap_keyframes.csv").string());
  EXPECT_EQ(namesIn(out_.path()), std::vector<std::string>{"walk_package"});
  const auto left = MediaAsset::open(stored.leftEyePath), right = MediaAsset::open(stored.rightEyePath);
  EXPECT_EQ(left.trackCount(MediaKind::video), 1);
  EXPECT_EQ(left.trackCount(MediaKind::audio), 1);
  EXPECT_EQ(right.trackCount(MediaKind::audio), 0);
  EXPECT_NEAR(left.duration().seconds(), 2.0, 0.05);
}

TEST_F(PackageJob, AudioIsNamedOnlyWhenTheLeftMovieCarriesIt) {
  StabSettings settings;
  settings.includeAudio = false;
  const auto off = ResolvePanoMapPackageJob::run(0.0, 1.0, clip(), out_.file("off"), settings, nullptr);
  EXPECT_FALSE(off.audioPath);
  EXPECT_FALSE(off.toJson().contains("audioPath"));
  EXPECT_EQ(MediaAsset::open(off.leftEyePath).trackCount(MediaKind::audio), 0);

  // A clip without sound: asking for audio names none.
  const fs::path silent = apptest::writeClip(out_.file("silent.vad"), {.frames = 40});
  settings.includeAudio = true;
  const auto none = ResolvePanoMapPackageJob::run(0.0, 1.0, silent, out_.file("silent_package"), settings, nullptr);
  EXPECT_FALSE(none.audioPath);
}

// While it lives, files this process writes cannot grow past `bytes`: a write beyond fails
// with EFBIG, as on a disk that is full.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

// The hidden folder a package is built in, beside `package`.
fs::path buildingFolder(const fs::path& package) {
  for (const auto& e : fs::directory_iterator(package.parent_path()))
    if (e.path().filename().string().starts_with("." + package.filename().string() + ".")) return e.path();
  return {};
}

TEST_F(PackageJob, AFailedOrCancelledPackageLeavesNothing) {
  const fs::path bare =
      apptest::writeClip(out_.file("clips/bare.vad"), {.telemetry = apptest::ClipTelemetry::none, .frames = 20});
  const fs::path package = out_.file("made/walk_package");
  struct Case {
    const char* what;
    fs::path clip;
    std::function<void(double)> atProgress;
    const char* wantText;  // in the error; never the name of a hidden file
  };
  std::optional<FileSizeLimit> fullDisk;
  const Case cases[] = {
      {"no telemetry", bare, nullptr, "No fused quaternion samples"},
      {"cancelled after the eye movies", clip(),
       [](double fraction) {
         if (fraction == 0.68) throw ExportCancelledError();
       },
       "Export cancelled"},
      {"the disk full while the left eye is written", clip(),
       [&](double fraction) {
         if (fraction == 0.12) fullDisk.emplace(4096);
       },
       "made/walk_package/walk_left_fisheye.mov"},
      {"the timeline cannot be written", clip(),
       [&](double fraction) {
         if (fraction == 0.68) fs::create_directory(buildingFolder(package) / "stabilization_timeline.json");
       },
       "made/walk_package/stabilization_timeline.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ResolvePanoMapPackageJob::run(0.0, 2.0, c.clip, package, StabSettings{},
                                    [&](double fraction, const std::string&) {
                                      if (c.atProgress) c.atProgress(fraction);
                                    });
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      fullDisk.reset();
      EXPECT_NE(std::string(e.what()).find(c.wantText), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(".tmp"), std::string::npos) << e.what();
    }
    fullDisk.reset();
    EXPECT_EQ(namesIn(out_.path()), std::vector<std::string>{"clips"});
  }

  // An exact folder that is there already keeps what it held.
  fs::create_directories(package);
  std::ofstream(package / "walk_left_fisheye.mov") << "an earlier movie";
  EXPECT_ANY_THROW(ResolvePanoMapPackageJob::run(0.0, 2.0, bare, package, StabSettings{}, nullptr));
  EXPECT_EQ(namesIn(package), std::vector<std::string>{"walk_left_fisheye.mov"});
  EXPECT_EQ(readWholeFile(package / "walk_left_fisheye.mov"), "an earlier movie");
  EXPECT_EQ(namesIn(package.parent_path()), std::vector<std::string>{"walk_package"});
}

TEST_F(PackageJob, AClipWithoutTelemetryIsRefusedBeforeAnythingIsWritten) {
  const fs::path bare = apptest::writeClip(out_.file("bare.vad"), {.telemetry = apptest::ClipTelemetry::none, .frames = 20});
  EXPECT_ANY_THROW(ResolvePanoMapPackageJob::run(0.0, 0.5, bare, out_.file("bare_package"), StabSettings{}, nullptr));
  EXPECT_FALSE(fs::exists(out_.file("bare_package")));
}

TEST(PackageJobFrames, SegmentInSourceFrames) {
  struct Case {
    double start, end;
    float fps;
    std::int64_t first, last;
  };
  const Case cases[] = {
      {2.0, 4.0, 29.97f, 60, 119},   // 59.94 -> 60, 119.88 -> 120, minus one
      {2.0, 2.01, 29.97f, 60, 60},   // shorter than a frame: the start frame alone
      {0.0, 1.0, 50.0f, 0, 49},
      {1.01, 1.0, 30.0f, 30, 30},    // reversed: never before the start
      {NAN, NAN, 30.0f, 0, 0},
  };
  for (const auto& c : cases) {
    const auto span = ResolvePanoMapPackageJob::sourceFrames(c.start, c.end, c.fps);
    EXPECT_EQ(span.start, c.first) << c.start << " " << c.end;
    EXPECT_EQ(span.end, c.last) << c.start << " " << c.end;
  }
}

}  // namespace
}  // namespace qm
