// The Qt-free pieces of the alignment tools: the editor's render setup, the correction of the
// right eye, the calibration files, and the automatic alignment on testkit clips.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/AlignmentCalibrationFile.hpp"
#include "QuillmontApp/core/AlignmentEditorSetup.hpp"
#include "QuillmontApp/core/AlignmentEyePictures.hpp"
#include "QuillmontApp/core/AutoStereoAlignmentRun.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/ILPDExport.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using std::numbers::pi;

TEST(AlignmentEditorSetup, EyeSizeComesFromTheClipOrTheSettingsWithinBounds) {
  struct Case {
    std::int64_t clipWidth, settingsWidth;
    int expected;
  };
  const Case cases[] = {
      {5760, 4096, 5760}, {0, 4096, 4096},  {3840, 8192, 3840}, {300, 4096, 768},   {0, 100, 768},
      {-5, 2048, 2048},   {1, 4096, 768},   {100000, 4096, 5760}, {0, std::int64_t{1} << 40, 5760},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clipWidth << " " << c.settingsWidth);
    StabSettings settings;
    settings.widthPerEye = c.settingsWidth;
    EXPECT_EQ(AlignmentEditorSetup::make(c.clipWidth, settings).previewSize, c.expected);
  }
}

TEST(AlignmentEditorSetup, ProjectionAndFieldOfViewFollowTheOutput) {
  StabSettings settings;
  settings.inputFovDeg = 207.68;
  settings.outputFovDeg = 150;
  struct Case {
    OutputMode mode;
    OutputProjectionKind projection;
    double fov;
  };
  const Case cases[] = {{OutputMode::stabilizedSbsERP, OutputProjectionKind::equirectangular, 150},
                        {OutputMode::stabilizedMVHEVCERP, OutputProjectionKind::equirectangular, 150},
                        {OutputMode::stabilizedDualFisheye, OutputProjectionKind::equidistantFisheye, 180},
                        {OutputMode::resolvePanoMapPackage, OutputProjectionKind::equidistantFisheye, 207.68}};
  for (const Case& c : cases) {
    settings.outputMode = c.mode;
    const AlignmentEditorSetup setup = AlignmentEditorSetup::make(4096, settings);
    EXPECT_EQ(setup.projection, c.projection) << rawValue(c.mode);
    EXPECT_EQ(setup.previewFov, c.fov) << rawValue(c.mode);
  }
}

TEST(AlignCorrection, TinyAnglesGiveNoneAndYawTurnsBackAboutY) {
  EXPECT_FALSE(alignCorrectionWXYZ(0, 0, 0));
  EXPECT_FALSE(alignCorrectionWXYZ(9e-7, -9e-7, 5e-7));
  EXPECT_TRUE(alignCorrectionWXYZ(1e-6, 0, 0));

  const auto yaw10 = alignCorrectionWXYZ(10, 0, 0);
  ASSERT_TRUE(yaw10);
  const double half = 5 * pi / 180;
  EXPECT_NEAR((*yaw10)[0], std::cos(half), 1e-15);
  EXPECT_NEAR((*yaw10)[1], 0, 1e-15);
  EXPECT_NEAR((*yaw10)[2], -std::sin(half), 1e-15);
  EXPECT_NEAR((*yaw10)[3], 0, 1e-15);

  // The inverse of the lens profile's rotation, w first.
  const auto q = ILPDExport::quaternionXYZW(3, -2, 7);
  const auto c = alignCorrectionWXYZ(3, -2, 7);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (std::array<double, 4>{q[3], -q[0], -q[1], -q[2]}));
}

TEST(AlignmentCalibrationFile, RecordIsFisheyeOnlyAndWrittenBesideTheClip) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("trip.day1.vad");
  const fs::path url = AlignmentCalibrationFile::location(clip, AlignmentCalibrationFile::manualSuffix);
  EXPECT_EQ(url, dir.path() / "calibration" / "trip.day1_alignment_fisheye.json");
  EXPECT_EQ(AlignmentCalibrationFile::location(clip, AlignmentCalibrationFile::automaticSuffix).filename(),
            "trip.day1_auto_fisheye.json");

  const auto record = AlignmentCalibrationFile::record("manual_alignment_fisheye", 0.5, -0.2, 1.25, 1.02);
  AlignmentCalibrationFile::write(url, record);  // creates the folder
  const Json json = parseJson(readWholeFile(url));
  EXPECT_FALSE(json.contains("erpSpaceAlignment"));
  EXPECT_EQ(json["alignmentSpace"], "fisheye");
  EXPECT_EQ(json["referenceEye"], "left");
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["name"], "manual_alignment_fisheye");
  EXPECT_EQ(json["rightToLeftOffsetNS"], 0);
  EXPECT_EQ(json["fisheyeSpaceAlignment"], json["rightEyeManualAlignment"]);
  const Json& a = json["fisheyeSpaceAlignment"];
  EXPECT_EQ(a["yawDeg"], 0.5);
  EXPECT_EQ(a["pitchDeg"], -0.2);
  EXPECT_EQ(a["rollDeg"], 1.25);
  EXPECT_EQ(a["scale"], 1.0);
  EXPECT_EQ(a["fovScale"], 1.02);
  EXPECT_EQ(a["translateXNormalized"], 0.0);
  EXPECT_EQ(readWholeFile(url), dumpPretty(record.toJson())) << "pretty, sorted keys";

  // Written again: the same file, replaced whole; nothing else left in the folder.
  AlignmentCalibrationFile::write(url, AlignmentCalibrationFile::record("manual_alignment_fisheye", 2, 0, 0, 1));
  EXPECT_EQ(std::distance(fs::directory_iterator(url.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(AlignmentCalibrationFile::readRightEyeAlignment("  " + url.string() + "\n")->yawDeg, 2.0);

  // A number JSON cannot hold fails before anything is touched.
  EXPECT_THROW(AlignmentCalibrationFile::write(url, AlignmentCalibrationFile::record("x", NAN, 0, 0, 1)),
               JsonWriteError);
  EXPECT_EQ(AlignmentCalibrationFile::readRightEyeAlignment(url.string())->yawDeg, 2.0);
}

TEST(AlignmentCalibrationFile, ReadingTakesFisheyeThenERPAndRefusesTheRest) {
  testkit::TemporaryDirectory dir;
  auto erpOnly = AlignmentCalibrationFile::record("x", 0, 0, 0, 1);
  erpOnly.alignmentSpace = AlignmentSpace::erp;
  erpOnly.fisheyeSpaceAlignment.reset();
  erpOnly.erpSpaceAlignment = ManualEyeAlignment{};
  erpOnly.erpSpaceAlignment->yawDeg = 4;
  erpOnly.erpSpaceAlignment->fovScale = 0.98;
  writeJsonFile(dir.file("erp.json"), erpOnly.toJson());
  const auto alignment = AlignmentCalibrationFile::readRightEyeAlignment(dir.file("erp.json").string());
  ASSERT_TRUE(alignment);
  EXPECT_EQ(alignment->yawDeg, 4);
  EXPECT_EQ(alignment->fovScale, 0.98);

  std::ofstream(dir.file("junk.json")) << "{\"version\": 1}";
  std::ofstream(dir.file("big.json")) << std::string((1 << 20) + 1, ' ');
  for (const std::string& path : {std::string(), std::string("   "), dir.file("missing.json").string(),
                                 dir.file("junk.json").string(), dir.file("big.json").string(), dir.path().string()})
    EXPECT_FALSE(AlignmentCalibrationFile::readRightEyeAlignment(path)) << path;
}

TEST(AlignmentCalibrationFile, ABadFileIsNamedWithWhatIsWrongInTheUsersLanguage) {
  testkit::TemporaryDirectory dir;
  const std::string good = dumpPretty(AlignmentCalibrationFile::record("x", 0.5, 0, 0, 1).toJson());
  const auto withText = [&](const char* from, const char* to) {
    std::string text = good;
    text.replace(text.find(from), std::string_view(from).size(), to);
    return text;
  };
  std::ofstream(dir.file("broken.json")) << "{\"version\": 1";
  std::ofstream(dir.file("other.json")) << "{\"version\": 1}";
  std::ofstream(dir.file("list.json")) << "[1, 2]";
  std::ofstream(dir.file("overflow.json")) << withText("\"yawDeg\": 0.5", "\"yawDeg\": 1e999");
  std::ofstream(dir.file("wide.json")) << withText("\"version\": 1", "\"version\": 1e10");
  std::ofstream(dir.file("huge.json")) << std::string(AlignmentCalibrationFile::kMaxBytes + 1, ' ');
  ASSERT_EQ(::mkfifo(dir.file("pipe.json").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder.json"));
  struct Case {
    const char* file;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"broken.json", "is not valid alignment JSON.", "不是有效的对齐 JSON。"},
      {"list.json", "is not valid alignment JSON.", "不是有效的对齐 JSON。"},
      {"other.json", "is not valid alignment JSON: name is missing or not a valid value.", "name 缺失或取值无效"},
      {"overflow.json", "holds a number out of range.", "中有数值超出范围"},
      {"wide.json", "holds a value out of range for version.", "中 version 的数值超出范围"},
      {"huge.json", "is larger than 1 MiB", "大于 1 MiB"},
      {"pipe.json", "is not a readable file.", "不是可读取的文件"},
      {"folder.json", "is a folder, not a file.", "是文件夹，不是文件"},
  };
  for (const bool chinese : {false, true}) {
    setLanguageProvider(std::make_shared<FixedLanguageProvider>(std::vector<std::string>{chinese ? "zh-CN" : "en-US"}));
    for (const Case& c : cases) {
      const fs::path file = dir.file(c.file);
      try {
        (void)AlignmentCalibrationFile::load(file);
        ADD_FAILURE() << c.file << " loaded";
      } catch (const AlignmentFileError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with((chinese ? "对齐文件 " : "The alignment file ") + file.string() + " ")) << text;
        EXPECT_NE(text.find(chinese ? c.chinese : c.english), std::string::npos) << text;
      }
      EXPECT_FALSE(AlignmentCalibrationFile::read(file.string())) << c.file;
    }
  }
  setLanguageProvider(nullptr);
}

TEST(AutoStereoAlignment, SummaryTextAndLens) {
  StereoRotationSolver::Result r;
  r.yawDeg = 0.5;
  r.pitchDeg = -0.2;
  r.rollDeg = 1.25;
  r.inlierCount = 180;
  r.totalCount = 240;
  r.rmsResidualDeg = 0.0421;
  EXPECT_EQ(AutoStereoAlignmentRun::summaryText(r),
            "Auto-align (ray solve): yaw=0.50° pitch=-0.20° roll=1.25° · inliers 180/240 · rms 0.042°");
  r.pitchDeg = -0.001;  // rounds to zero: no sign
  r.yawDeg = -0.0;
  EXPECT_EQ(AutoStereoAlignmentRun::summaryText(r),
            "Auto-align (ray solve): yaw=0.00° pitch=0.00° roll=1.25° · inliers 180/240 · rms 0.042°");

  StabSettings settings;
  settings.inputFovDeg = 200;
  settings.distortionK1 = 0.1;
  settings.distortionK4 = -0.01;
  auto lens = AutoStereoAlignmentRun::lensModel(settings);
  EXPECT_EQ(lens.fovDeg, 200);
  EXPECT_EQ(lens.k1, 0.1);
  EXPECT_EQ(lens.k4, -0.01);
  settings.lensDistortionEnabled = false;
  lens = AutoStereoAlignmentRun::lensModel(settings);
  EXPECT_EQ(lens.k1, 0);
  EXPECT_EQ(lens.k4, 0);
}

std::size_t temporaryPicturesNamed(const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(privateTemporaryFolder()))
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  return count;
}

TEST(AutoStereoAlignment, MeasuresTheTurnOfTheRightEyeOfASceneClip) {
  testkit::TemporaryDirectory dir;
  apptest::writeTurnedRightEyeSceneClip(dir.file("scene.vad"));

  const auto run = AutoStereoAlignmentRun::computeAutoAlignment(dir.file("scene.vad"), 0.0, {190, 0, 0, 0, 0}, 5);
  const ManualEyeAlignment& a = run.calibration.rightEyeManualAlignment;
  EXPECT_NEAR(a.yawDeg, 1.5, 0.15);
  EXPECT_NEAR(a.pitchDeg, -0.8, 0.15);
  EXPECT_NEAR(a.rollDeg, 2.0, 0.15);
  EXPECT_EQ(run.calibration.name, "vad_auto_rotation");
  EXPECT_EQ(run.calibration.fisheyeSpaceAlignment->yawDeg, a.yawDeg);
  EXPECT_EQ(a.scale, 1.0);
  EXPECT_EQ(a.fovScale, 1.0);
  EXPECT_EQ(run.calibration.alignmentSpace, AlignmentSpace::fisheye);
  EXPECT_FALSE(run.calibration.erpSpaceAlignment);
  EXPECT_TRUE(run.statusText.starts_with("Auto-align (ray solve): yaw=")) << run.statusText;
  EXPECT_EQ(temporaryPicturesNamed("vad_autoalign_"), 0u);
}

TEST(AutoStereoAlignment, BlankEyesAndBadClipsFailAndLeaveNoPictures) {
  testkit::TemporaryDirectory dir;
  const fs::path grey = apptest::writeClip(dir.file("grey.vad"), {.leftWidth = 64, .leftHeight = 64,
                                                                   .rightWidth = 64, .rightHeight = 64});
  try {
    AutoStereoAlignmentRun::computeAutoAlignment(grey, 0.0, {190, 0, 0, 0, 0}, 1);
    ADD_FAILURE() << "a blank pair has no correspondences";
  } catch (const AutoAlignmentError& error) {
    EXPECT_STREQ(error.what(), "rotation solve failed (insufficient correspondences)");
  }
  EXPECT_THROW(AutoStereoAlignmentRun::computeAutoAlignment(grey, 99.0, {190, 0, 0, 0, 0}, 1), std::exception);
  EXPECT_THROW(AutoStereoAlignmentRun::computeAutoAlignment(dir.file("missing.vad"), 0.0, {190, 0, 0, 0, 0}, 1),
               std::exception);
  EXPECT_EQ(temporaryPicturesNamed("vad_autoalign_"), 0u);
}

TEST(AlignmentEyePictures, RawEyesAreExtractedAndRenderedSquare) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = apptest::writeClip(dir.file("clip.vad"));
  const RawEyePictures eyes = extractRawEyes(clip, 0.0);
  EXPECT_TRUE(eyes.left.filename().string().starts_with("vad_align_Lsrc_"));
  EXPECT_TRUE(eyes.right.filename().string().starts_with("vad_align_Rsrc_"));
  EXPECT_EQ(eyes.left.filename().string().substr(15), eyes.right.filename().string().substr(15)) << "one UUID";
  EXPECT_EQ(eyes.left.parent_path(), privateTemporaryFolder());
  EXPECT_EQ(ImageFile::readSize(eyes.left).width, 96) << "the left eye is video track 1";
  EXPECT_EQ(ImageFile::readSize(eyes.right).width, 64);

  StabSettings settings;
  const PixelBuffer left = renderAlignEye(eyes.left, settings, 768, OutputProjectionKind::equidistantFisheye, 180,
                                          std::nullopt);
  EXPECT_EQ(left.width(), 768);
  EXPECT_EQ(left.height(), 768);
  EXPECT_EQ(left.format(), PixelFormat::BGRA8);

  eyes.remove();
  EXPECT_FALSE(fs::exists(eyes.left));
  EXPECT_FALSE(fs::exists(eyes.right));
  try {
    renderAlignEye(eyes.right, settings, 768, OutputProjectionKind::equirectangular, 180, std::nullopt);
    ADD_FAILURE();
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Could not load image at " + eyes.right.string(), 0), 0u) << error.what();
  }
}

TEST(LivePreviewTimeline, FrameOfAPlayTime) {
  EXPECT_EQ(LivePreviewTimeline::frameIndex(29.97f, 0.5), 15);
  EXPECT_EQ(LivePreviewTimeline::frameIndex(0.5f, 2.4), 2) << "rates below 1 count as 1";
  EXPECT_EQ(LivePreviewTimeline::frameIndex(NAN, 3.5), 4);
  EXPECT_EQ(LivePreviewTimeline::frameIndex(30.0f, NAN), 0);
  EXPECT_EQ(LivePreviewTimeline::frameIndex(30.0f, 1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(LivePreviewTimeline::frameIndex(30.0f, -1.0), -30) << "the timeline clamps it";
}

}  // namespace
}  // namespace qm
