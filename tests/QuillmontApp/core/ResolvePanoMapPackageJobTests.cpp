// The lossless package job on testkit clips: its files, frame span, audio and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "testkit/FileSizeLimit.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

using testkit::buildingFolder;
using testkit::FileSizeLimit;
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
  // 2 s to 4 s at 29.97 fps: source frames 59 (shown from 1.969 s to 2.002 s) to 119, keyed
  // every frame.
  EXPECT_EQ(report.panoMapReport.sourceFrameStart, 59);
  EXPECT_EQ(report.panoMapReport.sourceFrameEnd, 119);
  EXPECT_EQ(report.panoMapReport.keyframeStep, 1);
  std::istringstream csv(readWholeFile(folder / "panoMap_keyframes.csv"));
  std::string line;
  std::vector<int> frames;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) frames.push_back(std::stoi(line.substr(0, line.find(','))));
  ASSERT_EQ(frames.size(), 61u);
  EXPECT_EQ(frames.front(), 0);
  EXPECT_EQ(frames.back(), 60);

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
      // The queue's progress callback stops a cancelled job at every report, the last too.
      {"cancelled as it completes", clip(),
       [](double fraction) {
         if (fraction == 1.0) throw ExportCancelledError();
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

// The first and last source frame an eye movie shows ({-1, -1}: none).
std::pair<std::int64_t, std::int64_t> shownSourceFrames(const fs::path& movie) {
  const std::vector<int> shown = apptest::shownFrameNumbers(movie);
  if (shown.empty()) return {-1, -1};
  return {shown.front(), shown.back()};
}

// The frame column of a keyframe CSV.
std::vector<int> csvFrames(const fs::path& csvPath) {
  std::istringstream csv(readWholeFile(csvPath));
  std::string line;
  std::vector<int> frames;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) frames.push_back(std::stoi(line.substr(0, line.find(','))));
  return frames;
}

TEST(PackageJobFrames, ThePanoMapKeysExactlyTheFramesTheEyeMoviesShow) {
  testkit::TemporaryDirectory dir;
  struct Clip {
    const char* name;
    std::uint32_t timescale, frameDuration;
  };
  const Clip clips[] = {{"thirty.vad", 3000, 100}, {"ntsc.vad", 30000, 1001}};
  for (const Clip& c : clips)
    testkit::writeFrameNumberClip(dir.file(c.name), {.width = 64, .height = 64, .frameCount = 64,
                                                     .timescale = c.timescale, .frameDuration = c.frameDuration});
  struct Case {
    int clip;
    double start, end;
    std::int64_t first, last;  // the frames the segment shows
  };
  const Case cases[] = {
      {0, 1.0, 1.5, 30, 44},           // on frame starts
      {0, 1.01, 1.49, 30, 44},         // from the first half of a frame to the second half of one
      {0, 1.02, 1.51, 30, 45},         // from the second half of a frame to the first half of one
      {1, 1001.0 / 600, 2.0, 50, 59},  // from frame 50's start
      {1, 1.01, 1.5, 30, 44},          // frame 30 starts at 1.001 s, frame 45 at 1.5015 s
      {1, 1.0, 2.01, 29, 60},          // frame 29 shows from 0.968 s to 1.001 s, frame 60 from 2.002 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << clips[c.clip].name << " from " << c.start << " s to " << c.end << " s");
    const fs::path folder = dir.file("package");
    fs::remove_all(folder);
    const auto report = ResolvePanoMapPackageJob::run(c.start, c.end, dir.file(clips[c.clip].name), folder,
                                                      StabSettings{}, nullptr);
    const auto shown = shownSourceFrames(report.leftEyePath);
    EXPECT_EQ(shown, std::make_pair(c.first, c.last));
    EXPECT_EQ(report.panoMapReport.sourceFrameStart, shown.first);
    EXPECT_EQ(report.panoMapReport.sourceFrameEnd, shown.second);
    const std::vector<int> keys = csvFrames(folder / "panoMap_keyframes.csv");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0);
    EXPECT_EQ(keys.back(), shown.second - shown.first);
  }
}

TEST(PackageJobFrames, SegmentInSourceFrames) {
  struct Case {
    double start, end;
    float fps;
    std::int64_t first, last;
  };
  const Case cases[] = {
      {2.0, 4.0, 29.97f, 59, 119},   // 59.94: in frame 59; 119.88: frame 119 starts before
      {2.0, 2.01, 29.97f, 59, 60},   // frame 60 starts at 2.002 s
      {2.0, 2.002, 29.97f, 59, 59},  // the end at 1201/600 s, just before frame 60
      {0.0, 1.0, 50.0f, 0, 49},
      {1.0, 1.01, 30.0f, 30, 30},    // shorter than a frame: the start frame alone
      {1.01, 1.0, 30.0f, 30, 30},    // reversed: never before the start
      {NAN, NAN, 30.0f, 0, 0},
  };
  for (const auto& c : cases) {
    const auto span = ResolvePanoMapPackageJob::sourceFrames(c.start, c.end, c.fps);
    EXPECT_EQ(span.start, c.first) << c.start << " " << c.end;
    EXPECT_EQ(span.end, c.last) << c.start << " " << c.end;
  }

  // A clip cut short where frame 30 starts (1.001 s): its eye movies end exactly there, between
  // two ticks of 1/600 s.
  const CutShortEnd cut{.requestedEndSeconds = 2.0, .endSeconds = 1.001, .leftOutFrameCount = 30};
  const auto span = ResolvePanoMapPackageJob::sourceFrames(0.5, 2.0, 29.97f, cut);
  EXPECT_EQ(span.start, 14);
  EXPECT_EQ(span.end, 29);
}

}  // namespace
}  // namespace qm
