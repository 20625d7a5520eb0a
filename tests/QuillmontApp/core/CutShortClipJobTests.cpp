// The jobs on a clip cut short inside its media data, as a card pulled while the camera records
// leaves it: the probe lists the part the clip holds whole, the package copies only whole
// frames and says how many it left out, and the stabilized export refuses a segment past the
// cut, saying why.

#include <gtest/gtest.h>

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/ClipMetadata.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoReport.hpp"
#include "VADCore/Json.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 60;       // 30 frames per second: 2 s, with 2 s of sound
constexpr int kWholeFrames = 20;  // the clip is cut inside the right eye's frame 20

class CutShortClipJob : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testkit::TemporaryDirectory;
    const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
        dir_->file("whole.vad"),
        {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 3000, .frameDuration = 100, .audioSeconds = 2.0});
    fs::copy_file(dir_->file("whole.vad"), dir_->file("CUT.vad"));
    testkit::cutInsideSample(dir_->file("CUT.vad"), layout, 0, kWholeFrames);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path clip() { return dir_->file("CUT.vad"); }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* dir_;
};
testkit::TemporaryDirectory* CutShortClipJob::dir_ = nullptr;

using apptest::shownFrameNumbers;

bool saysCutShort(const std::string& text) { return text.find("damaged or cut short") != std::string::npos; }

TEST_F(CutShortClipJob, TheProbeListsThePartTheClipHoldsWhole) {
  const ClipMetadata cut = loadClipMetadata(clip());
  ASSERT_TRUE(cut.durationSeconds);
  EXPECT_DOUBLE_EQ(*cut.durationSeconds, 400.0 / 600);  // frames 0 ... 19
  EXPECT_TRUE(cut.cutShort);
  const ClipMetadata whole = loadClipMetadata(dir_->file("whole.vad"));
  EXPECT_NEAR(whole.durationSeconds.value_or(0), 2.0, 0.03);
  EXPECT_FALSE(whole.cutShort);
}

TEST_F(CutShortClipJob, ThePackageHoldsTheWholeFramesOfBothEyesAndSaysHowManyItLeftOut) {
  StabSettings settings;
  settings.outputMode = OutputMode::resolvePanoMapPackage;
  const fs::path folder = out_.file("CUT_package");
  const ResolvePanoMapPackageReport report = ResolvePanoMapPackageJob::run(0.5, 2.0, clip(), folder, settings, nullptr);

  ASSERT_TRUE(report.cutShort);
  EXPECT_EQ(report.cutShort->leftOutFrameCount, kFrames - kWholeFrames);
  EXPECT_DOUBLE_EQ(report.cutShort->endSeconds, 400.0 / 600);
  EXPECT_EQ(report.endSeconds, 2.0) << "the segment asked for";
  // Frames 15 ... 19 in both eyes, every one whole; the PanoMap keys the same frames.
  EXPECT_EQ(shownFrameNumbers(report.leftEyePath), (std::vector<int>{15, 16, 17, 18, 19}));
  EXPECT_EQ(shownFrameNumbers(report.rightEyePath), (std::vector<int>{15, 16, 17, 18, 19}));
  EXPECT_EQ(report.panoMapReport.sourceFrameStart, 15);
  EXPECT_EQ(report.panoMapReport.sourceFrameEnd, 19);
  const Json stored = readJsonFile(folder / "resolve_panomap_package_report.json");
  EXPECT_EQ(stored.at("cutShort").at("leftOutFrameCount"), kFrames - kWholeFrames);

  // A segment the cut does not reach is packaged as from a whole clip.
  EXPECT_FALSE(ResolvePanoMapPackageJob::run(0.1, 0.5, clip(), out_.file("early"), settings, nullptr).cutShort);
}

TEST_F(CutShortClipJob, TheStabilizedExportRefusesASegmentPastTheCutAndExportsTheWholePart) {
  const StabSettings settings = apptest::sceneExportSettings();
  QueueItem item;
  item.startSeconds = 1.0;
  item.endSeconds = 2.0;
  try {
    StabilizedExportJob::runStabilizedSBSERPExport(item, clip(), out_.file("past.mov"), settings, nullptr);
    ADD_FAILURE() << "a segment past the cut was exported";
  } catch (const std::exception& e) {
    EXPECT_TRUE(saysCutShort(e.what())) << e.what();
  }
  EXPECT_FALSE(fs::exists(out_.file("past.mov")));

  // Up to the listed end: every whole frame.
  item.startSeconds = 0.5;
  item.endSeconds = *loadClipMetadata(clip()).durationSeconds;
  StabilizedExportJob::runStabilizedSBSERPExport(item, clip(), out_.file("whole-part.mov"), settings, nullptr);
  EXPECT_EQ(readJsonFile(StabilizedExportJob::reportPath(out_.file("whole-part.mov"))).at("writtenFrameCount"), 5);
}

// A clip with open groups of pictures and B-frames at 24 fps, cut inside the right eye's 25th
// sample: frames 0 ... 21 are whole. A seek to frame 21 finds the key frame shown at 1.0 s,
// past the cut; the frame itself is decoded from the key frame before.
TEST(CutShortOpenGOPClipJob, TheStabilizedExportOfTheLastWholeFrameHoldsIt) {
  testkit::TemporaryDirectory dir;
  const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
      dir.file("OPEN.vad"),
      {.width = 64, .height = 64, .frameCount = 48, .keyFrameInterval = 24, .bFrames = 3, .openGOP = true});
  testkit::cutInsideSample(dir.file("OPEN.vad"), layout, 0, 24);
  const ClipMetadata metadata = loadClipMetadata(dir.file("OPEN.vad"));
  ASSERT_TRUE(metadata.cutShort);
  ASSERT_EQ(metadata.durationSeconds, 550.0 / 600) << "frames 0 ... 21";

  QueueItem item;
  item.startSeconds = 21.0 / 24;
  item.endSeconds = *metadata.durationSeconds;
  StabilizedExportJob::runStabilizedSBSERPExport(item, dir.file("OPEN.vad"), dir.file("last.mov"),
                                                 apptest::sceneExportSettings(), nullptr);
  EXPECT_EQ(readJsonFile(StabilizedExportJob::reportPath(dir.file("last.mov"))).at("writtenFrameCount"), 1);
}

// A clip whose sound trails its pictures in the file by 1.8 s, cut where sound packet 150
// begins (3.2 s): its pictures and telemetry are whole up to frame 150 (5.0 s).
class CutShortSoundJob : public testing::Test {
 protected:
  static constexpr int kFrames = 180;  // 30 frames per second, 6 s, with 6 s of sound
  static constexpr int kWholeFrames = 150;
  static constexpr double kSoundEnd = 150 * 1024 / 48000.0;

  static void SetUpTestSuite() {
    dir_ = new testkit::TemporaryDirectory;
    const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
        dir_->file("SOUND.vad"),
        {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 3000, .frameDuration = 100, .audioSeconds = 6.0});
    testkit::cutBeforeSample(dir_->file("SOUND.vad"), layout, 2, 150);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path clip() { return dir_->file("SOUND.vad"); }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* dir_;
};
testkit::TemporaryDirectory* CutShortSoundJob::dir_ = nullptr;

TEST_F(CutShortSoundJob, ExportsWithSoundKeepEveryWholeFrameAndSayWhereTheSoundEnds) {
  EXPECT_DOUBLE_EQ(loadClipMetadata(clip()).durationSeconds.value_or(0), 5.0);

  StabSettings package;
  package.outputMode = OutputMode::resolvePanoMapPackage;
  ASSERT_TRUE(package.includeAudio);
  const ResolvePanoMapPackageReport report = ResolvePanoMapPackageJob::run(0.0, 6.0, clip(), out_.file("SOUND_package"), package, nullptr);
  ASSERT_TRUE(report.cutShort);
  EXPECT_EQ(report.cutShort->leftOutFrameCount, kFrames - kWholeFrames);
  EXPECT_EQ(shownFrameNumbers(report.leftEyePath).size(), static_cast<std::size_t>(kWholeFrames));
  EXPECT_EQ(shownFrameNumbers(report.rightEyePath).size(), static_cast<std::size_t>(kWholeFrames));
  EXPECT_TRUE(report.audioPath);
  EXPECT_EQ(report.audioEndSeconds, kSoundEnd);
  EXPECT_EQ(readJsonFile(out_.file("SOUND_package/resolve_panomap_package_report.json")).at("audioEndSeconds"), kSoundEnd);

  StabSettings settings = apptest::sceneExportSettings();
  settings.includeAudio = true;
  QueueItem item;
  item.startSeconds = 3.0;
  item.endSeconds = 5.0;
  StabilizedExportJob::runStabilizedSBSERPExport(item, clip(), out_.file("across.mov"), settings, nullptr);
  const auto across = StabilizedSBSERPVideoReport::fromJson(readJsonFile(StabilizedExportJob::reportPath(out_.file("across.mov"))));
  EXPECT_EQ(across.writtenFrameCount, 60);
  EXPECT_TRUE(across.audioIncluded);
  EXPECT_EQ(across.audioEndSeconds, kSoundEnd);

  // After the sound's cut the movie has none, and the report says why.
  item.startSeconds = 4.0;
  item.endSeconds = 4.5;
  StabilizedExportJob::runStabilizedSBSERPExport(item, clip(), out_.file("after.mov"), settings, nullptr);
  const auto after = StabilizedSBSERPVideoReport::fromJson(readJsonFile(StabilizedExportJob::reportPath(out_.file("after.mov"))));
  EXPECT_FALSE(after.audioIncluded);
  EXPECT_TRUE(saysCutShort(after.audioOmittedReason.value_or(""))) << after.audioOmittedReason.value_or("");
  // It still says where the sound ends, as the package does, so that the queue row can say it.
  EXPECT_EQ(after.audioEndSeconds, kSoundEnd);
}

// The job returns the report it wrote beside the movie, which says where the sound ends.
TEST_F(CutShortSoundJob, TheStabilizedJobReturnsTheReportItWrote) {
  StabSettings settings = apptest::sceneExportSettings();
  settings.includeAudio = true;
  QueueItem item;
  item.startSeconds = 3.0;
  item.endSeconds = 3.5;
  const StabilizedSBSERPVideoReport returned =
      StabilizedExportJob::runStabilizedSBSERPExport(item, clip(), out_.file("part.mov"), settings, nullptr);
  const auto written =
      StabilizedSBSERPVideoReport::fromJson(readJsonFile(StabilizedExportJob::reportPath(out_.file("part.mov"))));
  EXPECT_EQ(returned.audioEndSeconds, kSoundEnd);
  EXPECT_EQ(returned.outputPath, written.outputPath);
  EXPECT_EQ(returned.writtenFrameCount, written.writtenFrameCount);
  EXPECT_EQ(returned.audioEndSeconds, written.audioEndSeconds);
}

}  // namespace
}  // namespace qm
