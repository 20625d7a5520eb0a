// Export jobs on clips whose parts do not line up: a segment past the end of the video, a gap in
// the telemetry, audio that ends before the segment. Frame-numbered clips from testkit.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/Json.hpp"
#include "VADCore/NumberText.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Job = StabilizedExportJob;

using testkit::namesIn;

QueueItem segment(double start, double end) {
  QueueItem item;
  item.startSeconds = start;
  item.endSeconds = end;
  return item;
}

// The job of an output mode over a segment, writing `output` (a movie, or the package folder).
void runJob(OutputMode mode, double start, double end, const fs::path& clip, const fs::path& output, StabSettings s) {
  s.outputMode = mode;
  if (mode == OutputMode::resolvePanoMapPackage)
    ResolvePanoMapPackageJob::run(start, end, clip, output, s, nullptr);
  else
    Job::runStabilizedSBSERPExport(segment(start, end), clip, output, s, nullptr);
}

std::string failureOf(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Frame-numbered clips of 90 frames with 64-pixel eyes.
class ExportInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testkit::TemporaryDirectory;
    // 59.94 fps: 1.5 s of video and 2.52 s of audio; the clip lasts as long as its audio.
    testkit::writeFrameNumberClip(longAudioClip(), {.width = 64, .height = 64, .frameCount = 90, .timescale = 60000,
                                                    .frameDuration = 1001, .audioSeconds = 2.52});
    // 29.97 fps with no telemetry samples for frames 30 to 59 (1.001 s to 2.002 s).
    testkit::FrameNumberClipSettings gap{.width = 64, .height = 64, .frameCount = 90, .timescale = 30000,
                                         .frameDuration = 1001};
    gap.framesWithoutTelemetry.resize(30);
    std::iota(gap.framesWithoutTelemetry.begin(), gap.framesWithoutTelemetry.end(), std::size_t{30});
    testkit::writeFrameNumberClip(telemetryGapClip(), gap);
    // The same gap running to the end of a clip of 60 frames: the telemetry ends before the video.
    gap.frameCount = 60;
    testkit::writeFrameNumberClip(telemetryEndsEarlyClip(), gap);
    // 29.97 fps, 3 s of video and 1 s of audio.
    testkit::writeFrameNumberClip(shortAudioClip(), {.width = 64, .height = 64, .frameCount = 90, .timescale = 30000,
                                                     .frameDuration = 1001, .audioSeconds = 1.0});
    // 24 fps, 10 s, whose telemetry packs the messages of two frames into each sample.
    testkit::FrameNumberClipSettings packed{.width = 64, .height = 64, .frameCount = 240};
    packed.framesPerTelemetrySample = 2;
    testkit::writeFrameNumberClip(packedTelemetryClip(), packed);
    // The same packing for 4 s, where the message of frame 81 (the second of the sample at
    // 3.33 s) holds no orientation.
    packed.frameCount = 96;
    packed.framesWithoutOrientation = {81};
    testkit::writeFrameNumberClip(messageWithoutOrientationClip(), packed);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path longAudioClip() { return dir_->file("long_audio.vad"); }
  static fs::path telemetryGapClip() { return dir_->file("telemetry_gap.vad"); }
  static fs::path telemetryEndsEarlyClip() { return dir_->file("telemetry_ends_early.vad"); }
  static fs::path shortAudioClip() { return dir_->file("short_audio.vad"); }
  static fs::path packedTelemetryClip() { return dir_->file("packed_telemetry.vad"); }
  static fs::path messageWithoutOrientationClip() { return dir_->file("message_without_orientation.vad"); }

  static std::vector<OutputMode> everyMode() {
    std::vector<OutputMode> modes{OutputMode::stabilizedSbsERP, OutputMode::stabilizedDualFisheye,
                                  OutputMode::resolvePanoMapPackage};
    if (OSVMVHEVCCanEncodeStereo()) modes.push_back(OutputMode::stabilizedMVHEVCERP);
    return modes;
  }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* dir_;
};
testkit::TemporaryDirectory* ExportInputs::dir_ = nullptr;

TEST_F(ExportInputs, ASegmentWithoutAVideoFrameIsRefusedInEveryModeBeforeAnythingIsWritten) {
  struct Case {
    double start, end;
    const char* why;
  };
  const Case cases[] = {
      {2.0, 2.521, "holds no video frame"},  // past the video, within the audio
      {1.5, 1.5, "is empty"},                // In = Out
      {5.0, 10.0, "holds no video frame"},   // past the end of the clip
  };
  for (const OutputMode mode : everyMode())
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << rawValue(mode) << " " << c.start << " to " << c.end);
      testkit::TemporaryDirectory out;
      const std::string failure = failureOf(
          [&] { runJob(mode, c.start, c.end, longAudioClip(), out.file("out"), apptest::sceneExportSettings()); });
      EXPECT_NE(failure.find("the range from " + fixedText(c.start, 3) + " s to "), std::string::npos) << failure;
      EXPECT_NE(failure.find(c.why), std::string::npos) << failure;
      EXPECT_TRUE(namesIn(out.path()).empty()) << testing::PrintToString(namesIn(out.path()));
    }

  // The last frame shows from 1.485 s to 1.502 s: a segment that starts within it holds it.
  runJob(OutputMode::stabilizedSbsERP, 1.49, 2.521, longAudioClip(), out_.file("last.mov"),
         apptest::sceneExportSettings());
  const auto report = StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("last.report.json")));
  EXPECT_EQ(report.writtenFrameCount, 1);
  // The package's eye movies show that frame whole, and its PanoMap keys that frame alone, also
  // for a segment from where it is about to end.
  for (const double start : {1.49, 1.5}) {
    SCOPED_TRACE(testing::Message() << "package from " << start << " s");
    const fs::path package = out_.file("last_package");
    fs::remove_all(package);
    const ResolvePanoMapPackageReport packaged = ResolvePanoMapPackageJob::run(
        start, 2.521, longAudioClip(), package, apptest::sceneExportSettings(), nullptr);
    EXPECT_EQ(apptest::shownFrameNumbers(packaged.leftEyePath), std::vector<int>{89});
    EXPECT_EQ(packaged.panoMapReport.sourceFrameStart, 89);
    EXPECT_EQ(packaged.panoMapReport.sourceFrameEnd, 89);
  }
}

// Frames 30 to 59 have no telemetry: no frame from 1.00 s on is corrected with a sample recorded
// for another frame, and the refusal names the gap.
TEST_F(ExportInputs, ASegmentReachingIntoATelemetryGapIsRefusedNamingTheGap) {
  const std::string gap = "Cannot stabilize the frames from 1.00 s on: the telemetry has no samples from 1.00 s to 2.00 s";
  struct Case {
    OutputMode mode;
    double start, end;
  };
  const Case refused[] = {
      {OutputMode::stabilizedSbsERP, 0.0, 1.9},
      {OutputMode::stabilizedSbsERP, 0.0, 3.003},  // the whole clip
      {OutputMode::resolvePanoMapPackage, 0.5, 1.5},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << rawValue(c.mode) << " " << c.start << " to " << c.end);
    testkit::TemporaryDirectory out;
    EXPECT_EQ(failureOf([&] { runJob(c.mode, c.start, c.end, telemetryGapClip(), out.file("out"), apptest::sceneExportSettings()); }),
              gap);
    EXPECT_TRUE(namesIn(out.path()).empty()) << testing::PrintToString(namesIn(out.path()));
  }

  // A gap that runs to the end of the clip: its telemetry ends before its video, and no frame
  // past its end gets the last sample's correction, in the package either.
  for (const OutputMode mode : {OutputMode::stabilizedSbsERP, OutputMode::resolvePanoMapPackage}) {
    SCOPED_TRACE(testing::Message() << rawValue(mode) << " of a clip whose telemetry ends early");
    testkit::TemporaryDirectory out;
    const std::string failure = failureOf(
        [&] { runJob(mode, 0.0, 1.9, telemetryEndsEarlyClip(), out.file("out"), apptest::sceneExportSettings()); });
    EXPECT_TRUE(failure.ends_with("the clip's telemetry ends before its video")) << failure;
    EXPECT_TRUE(namesIn(out.path()).empty()) << testing::PrintToString(namesIn(out.path()));
  }

  // Before the gap the telemetry is whole: frames 0 to 26 export, and the package's timeline
  // ends before the gap and names it.
  runJob(OutputMode::stabilizedSbsERP, 0.0, 0.9, telemetryGapClip(), out_.file("before.mov"), apptest::sceneExportSettings());
  EXPECT_EQ(StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("before.report.json"))).writtenFrameCount, 27);
  runJob(OutputMode::resolvePanoMapPackage, 0.0, 0.9, telemetryGapClip(), out_.file("before"), apptest::sceneExportSettings());
  const auto timeline = StabilizationTimeline::fromJson(readJsonFile(out_.file("before/stabilization_timeline.json")));
  EXPECT_EQ(timeline.samples.size(), 30u);
  ASSERT_TRUE(timeline.telemetryGap);
  EXPECT_EQ(timeline.telemetryGap->description(), "the telemetry has no samples from 1.00 s to 2.00 s");
}

// Telemetry packing two frame messages into each sample of two frames is whole: its messages
// stand for the sample's frames in order, so every frame has a sample of its own and exports.
TEST_F(ExportInputs, TelemetryWithTwoFrameMessagesPerSampleCoversEveryFrame) {
  const StabSettings s = apptest::sceneExportSettings();
  const StabilizationTimeline timeline = LivePreviewTimeline::build(packedTelemetryClip(), s);
  EXPECT_FALSE(timeline.telemetryGap) << timeline.telemetryGap->description();
  ASSERT_EQ(timeline.samples.size(), 240u);
  EXPECT_EQ(timeline.samples.back().frameIndex, 239);

  runJob(OutputMode::stabilizedSbsERP, 9.0, 10.0, packedTelemetryClip(), out_.file("packed.mov"), s);
  EXPECT_EQ(StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("packed.report.json"))).writtenFrameCount, 24);

  // The package of the second half keys frames 120 to 239, each with its own message's sample.
  const fs::path package = out_.file("packed_package");
  const ResolvePanoMapPackageReport packaged =
      ResolvePanoMapPackageJob::run(5.0, 10.0, packedTelemetryClip(), package, s, nullptr);
  const std::vector<int> shown = apptest::shownFrameNumbers(packaged.leftEyePath);
  ASSERT_EQ(shown.size(), 120u);
  EXPECT_EQ(shown.front(), 120);
  EXPECT_EQ(shown.back(), 239);
  EXPECT_EQ(packaged.panoMapReport.sourceFrameStart, 120);
  EXPECT_EQ(packaged.panoMapReport.sourceFrameEnd, 239);
  std::vector<std::string> csvFrames;
  std::istringstream csv(readWholeFile(package / "panoMap_keyframes.csv"));
  std::string line;
  std::getline(csv, line);  // the header
  while (std::getline(csv, line)) csvFrames.push_back(line.substr(0, line.find(',')));
  std::vector<std::string> expected(120);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::to_string(i);
  EXPECT_EQ(csvFrames, expected);
}

// A frame message without an orientation: the frames up to it export, and a segment reaching it
// is refused naming the telemetry sample that holds it, before anything is written.
TEST_F(ExportInputs, ASegmentReachingAFrameMessageWithoutOrientationIsRefusedNamingItsSample) {
  const std::string refusal =
      "Cannot stabilize the frames from 3.38 s on: the telemetry sample at 3.33 s holds no orientation";
  const StabSettings s = apptest::sceneExportSettings();
  for (const OutputMode mode : {OutputMode::stabilizedSbsERP, OutputMode::resolvePanoMapPackage}) {
    SCOPED_TRACE(rawValue(mode));
    testkit::TemporaryDirectory out;
    EXPECT_EQ(failureOf([&] { runJob(mode, 3.0, 4.0, messageWithoutOrientationClip(), out.file("out"), s); }), refusal);
    EXPECT_TRUE(namesIn(out.path()).empty()) << testing::PrintToString(namesIn(out.path()));
  }
  // Frames 72 to 80, up to the message without orientation.
  runJob(OutputMode::stabilizedSbsERP, 3.0, 3.375, messageWithoutOrientationClip(), out_.file("up_to.mov"), s);
  EXPECT_EQ(StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("up_to.report.json"))).writtenFrameCount, 9);
}

// The clip's audio lasts 1 s: a segment after it gets no audio, and the report says so and why.
TEST_F(ExportInputs, AudioThatEndsBeforeTheSegmentIsReportedAsLeftOut) {
  StabSettings s = apptest::sceneExportSettings();
  s.includeAudio = true;
  runJob(OutputMode::stabilizedSbsERP, 1.5, 2.5, shortAudioClip(), out_.file("after.mov"), s);
  const auto after = StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("after.report.json")));
  EXPECT_EQ(MediaAsset::open(out_.file("after.mov")).trackCount(MediaKind::audio), 0);
  EXPECT_TRUE(after.includeAudioRequested);
  EXPECT_FALSE(after.audioIncluded);
  EXPECT_EQ(after.writtenAudioSampleCount, 0);
  ASSERT_TRUE(after.audioOmittedReason);
  EXPECT_TRUE(after.audioOmittedReason->starts_with("the clip's audio ends at 1.0")) << *after.audioOmittedReason;
  EXPECT_TRUE(after.audioOmittedReason->ends_with("before the range starts at 1.500 s")) << *after.audioOmittedReason;

  runJob(OutputMode::stabilizedSbsERP, 0.5, 1.5, shortAudioClip(), out_.file("within.mov"), s);
  const auto within = StabilizedSBSERPVideoReport::fromJson(readJsonFile(out_.file("within.report.json")));
  EXPECT_EQ(MediaAsset::open(out_.file("within.mov")).trackCount(MediaKind::audio), 1);
  EXPECT_TRUE(within.audioIncluded);
  EXPECT_GT(within.writtenAudioSampleCount, 0);
  EXPECT_FALSE(within.toJson().contains("audioOmittedReason"));

  // The package names no audio movie when the left movie has none.
  runJob(OutputMode::resolvePanoMapPackage, 1.5, 2.5, shortAudioClip(), out_.file("package"), s);
  const auto package = ResolvePanoMapPackageReport::fromJson(readJsonFile(out_.file("package/resolve_panomap_package_report.json")));
  EXPECT_EQ(MediaAsset::open(package.leftEyePath).trackCount(MediaKind::audio), 0);
  EXPECT_FALSE(package.audioPath);
}

}  // namespace
}  // namespace qm
