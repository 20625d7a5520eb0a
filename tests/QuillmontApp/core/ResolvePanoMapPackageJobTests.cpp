// The lossless package job on testkit clips: its files, frame span, audio and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
