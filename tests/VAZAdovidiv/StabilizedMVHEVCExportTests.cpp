// The stabilized export with MV-HEVC output on a synthetic scene clip: the movie is decoded
// with an independent MV-HEVC decoder, its left view must hold the scene still, its right view
// must be the right eye (the side-by-side export of the same clip is the reference), the audio
// passes through and the sample entry declares the 10-bit multiview profile for layer 1.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "OSVMVHEVCBridge/MVHEVCParameterSetWriter.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/MVHEVCVerifier.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using testkit::SceneRotation;

// Each eye's output is a kEyeSide-pixel square; the decode sizes and the crop below rely on it.
constexpr int kEyeSide = 96;

// Frame f's camera orientation is a Y turn of 5 sin(1.3 f) degrees composed with an X turn of 3
// cos(0.9 f + 0.4) degrees, so both axes shake at different rates.
SceneRotation twoAxisShakingCamera(double f) {
  return SceneRotation::axisAngleDeg(0, 1, 0, 5.0 * std::sin(1.3 * f)) *
         SceneRotation::axisAngleDeg(1, 0, 0, 3.0 * std::cos(0.9 * f + 0.4));
}

// Each frame's correction is the inverse of its true orientation, which ought to cancel the shake
// and hold the scene still.
StabilizationTimeline lockedTimeline(const testkit::SyntheticSceneTruth& truth) {
  StabilizationTimeline t;
  for (std::size_t i = 0; i < truth.orientations.size(); ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = static_cast<std::int64_t>(i);
    const SceneRotation c = truth.orientations[i].inverse();
    f.correction = StabilizationQuaternion{c.w, c.x, c.y, c.z};
    f.correctionAngleDeg = f.correction.angleDeg();
    t.samples.push_back(f);
  }
  return t;
}

// Luma planes (float, 0...1023) of the frames of a decoded yuv420p10le stream of width x height.
std::vector<cv::Mat> lumaFrames(const std::vector<std::uint8_t>& yuv, int width, int height) {
  // A yuv420p10le frame is width * height luma samples plus two quarter-size chroma planes, 1.5
  // samples per pixel at 2 bytes each: 96 x 96 gives 27648 bytes.
  const std::size_t frameBytes = static_cast<std::size_t>(width * height * 3 / 2) * 2;
  std::vector<cv::Mat> out;
  // A trailing partial frame is dropped.
  for (std::size_t at = 0; at + frameBytes <= yuv.size(); at += frameBytes) {
    // Wraps the luma plane in place without copying; convertTo then makes an owned float copy, and
    // the const_cast is only needed by the Mat constructor since the data is only read.
    cv::Mat luma(height, width, CV_16U, const_cast<std::uint8_t*>(yuv.data() + at));
    cv::Mat f;
    luma.convertTo(f, CV_32F);
    out.push_back(f);
  }
  return out;
}

// The mean length of the phase-correlation shift between consecutive frames; it expects at least
// two frames.
double meanShift(const std::vector<cv::Mat>& frames) {
  double sum = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const cv::Point2d d = cv::phaseCorrelate(frames[i - 1], frames[i]);
    sum += std::hypot(d.x, d.y);
  }
  return sum / static_cast<double>(frames.size() - 1);
}

double meanAbsoluteDifference(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, int bOffsetX) {
  double sum = 0;
  // Crops b to a kEyeSide square at bOffsetX: offset 0 is the side-by-side picture's left eye and
  // kEyeSide its right eye.
  for (std::size_t i = 0; i < a.size(); ++i) sum += cv::mean(cv::abs(a[i] - b[i](cv::Rect(bOffsetX, 0, kEyeSide, kEyeSide))))[0];
  return sum / static_cast<double>(a.size());
}

// The VPS inside the 'hvcC' of the movie's video sample entry.
HEVCNalUnit vpsOfMovie(const std::filesystem::path& movie) {
  const auto entry = media::firstSampleEntry(movie, 0);
  if (!entry) throw std::runtime_error("no sample entry");
  const std::size_t at = entry->find("hvcC");
  if (at == std::string::npos) throw std::runtime_error("no hvcC");
  // Skips the four-character box type and the 22 fixed bytes of the HEVC decoder configuration
  // record, which ends just before the array count.
  std::size_t p = at + 4 + 22;  // the record's fixed part
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>((*entry)[i]); };
  const int arrays = byte(p++);
  for (int a = 0; a < arrays; ++a) {
    // The low six bits of each array's first byte are its NAL unit type, followed by a 16-bit
    // big-endian count.
    const int type = byte(p) & 0x3F;
    const int count = (byte(p + 1) << 8) | byte(p + 2);
    p += 3;
    for (int n = 0; n < count; ++n) {
      // Each NAL unit is prefixed by a 16-bit big-endian length.
      const std::size_t length = static_cast<std::size_t>((byte(p) << 8) | byte(p + 1));
      p += 2;
      if (type == kHEVCNalVps) return HEVCNalUnit{HEVCBytes(entry->begin() + static_cast<std::ptrdiff_t>(p),
                                                            entry->begin() + static_cast<std::ptrdiff_t>(p + length))};
      p += length;
    }
  }
  throw std::runtime_error("no VPS in hvcC");
}

// SetUp writes a 160 x 160, 10-frame synthetic clip with the shaking camera and a right eye turned
// 6 degrees about Y. It keeps the truth so that options() can build the locked timeline.
class StabilizedMVHEVCExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test stops here when the external verifier is missing.
    if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
    scene.width = scene.height = 160;
    scene.frameCount = 10;
    scene.orientation = twoAxisShakingCamera;
    scene.rightEyeRotation = SceneRotation::axisAngleDeg(0, 1, 0, 6.0);
    scene.textureFeatureDeg = 5;
    truth = testkit::writeSyntheticSceneClip(dir.file("scene.vad"), scene);
  }

  StabilizedSBSERPVideoOptions options(const std::string& output, StabilizedERPOutputPacking packing) {
    StabilizedSBSERPVideoOptions o;
    o.inputURL = dir.file("scene.vad");
    o.outputURL = dir.file(output);
    o.outputWidthPerEye = kEyeSide;
    o.outputHeightPerEye = kEyeSide;
    o.inputFovDeg = scene.lens.fieldOfViewDeg;
    o.outputFovDeg = 110;
    o.timeline = lockedTimeline(truth);
    o.codec = StereoVideoCodec::hevcMain10;
    o.outputPacking = packing;
    o.renderBackend = StabilizedSBSERPRenderBackend::opencl;
    o.averageBitrate = 8'000'000;
    o.includeAudio = true;
    return o;
  }

  testkit::TemporaryDirectory dir;
  testkit::SyntheticSceneSettings scene;
  testkit::SyntheticSceneTruth truth;
};

// Both packings are exported from the same clip, so the side-by-side movie is the reference for
// each MV-HEVC view.
TEST_F(StabilizedMVHEVCExport, BothViewsDecodeAndHoldTheirEyes) {
  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  const auto mv = options("stereo.mov", StabilizedERPOutputPacking::mvhevc);
  const auto report = exporter.exportVideo(mv);
  const auto sbs = options("sbs.mov", StabilizedERPOutputPacking::sbs);
  exporter.exportVideo(sbs);

  EXPECT_EQ(report.writtenFrameCount, scene.frameCount);
  EXPECT_EQ(report.outputWidth, kEyeSide);
  const std::string json = dumpCompact(report.toJson());
  EXPECT_NE(json.find("\"mv-hevc\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"hevc-main10\""), std::string::npos) << json;
  EXPECT_TRUE(report.audioIncluded);
  EXPECT_GT(report.writtenAudioSampleCount, 0);

  // Views 0 and 1 are decoded separately; the side-by-side movie is decoded with -1 at twice the
  // eye width.
  const auto left = lumaFrames(testkit::verifierDecode(mv.outputURL, false, 0, "yuv420p10le"), kEyeSide, kEyeSide);
  const auto right = lumaFrames(testkit::verifierDecode(mv.outputURL, false, 1, "yuv420p10le"), kEyeSide, kEyeSide);
  const auto sideBySide = lumaFrames(testkit::verifierDecode(sbs.outputURL, false, -1, "yuv420p10le"), 2 * kEyeSide, kEyeSide);
  ASSERT_EQ(left.size(), static_cast<std::size_t>(scene.frameCount));
  ASSERT_EQ(right.size(), left.size());
  ASSERT_EQ(sideBySide.size(), left.size());

  // The mean frame-to-frame shift must stay under half a pixel.
  EXPECT_LT(meanShift(left), 0.5) << "the left view does not hold the scene still";
  // Each view is its eye of the side-by-side export, not the other eye.
  const double leftToLeft = meanAbsoluteDifference(left, sideBySide, 0);
  const double rightToRight = meanAbsoluteDifference(right, sideBySide, kEyeSide);
  const double rightToLeft = meanAbsoluteDifference(right, sideBySide, 0);
  EXPECT_LT(leftToLeft, 8.0);
  EXPECT_LT(rightToRight, 8.0);
  // The right view must differ from the left eye at least four times as much as from the right
  // eye.
  EXPECT_GT(rightToLeft, 4.0 * rightToRight) << "the right view looks like the left eye";

  const std::string probe = testkit::verifierProbe(mv.outputURL);
  EXPECT_NE(probe.find("view_ids_available=0,1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("view_pos_available=1,2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("projection=half equirectangular"), std::string::npos) << probe;
  const auto audio = testkit::runCommand(testkit::shellQuoted(testkit::mvhevcVerifierFolder().value() / "bin" / "ffprobe") +
                                         " -v error -select_streams a -show_entries stream=codec_type -of csv " +
                                         testkit::shellQuoted(mv.outputURL));
  EXPECT_NE(audio.output.find("audio"), std::string::npos) << audio.output;

  const HEVCProfileTierLevel layer1 = secondLayerProfileTierLevel(vpsOfMovie(mv.outputURL));
  EXPECT_EQ(layer1.profileIdc, kMultiviewExtended10ProfileIdc);
  // The compatibility flag for profile idc p is bit 31 - p, counting the most significant bit as
  // bit 31.
  EXPECT_EQ(layer1.compatibilityFlags, 1u << (31 - kMultiviewExtended10ProfileIdc));
}

// The progress handler throws at frame 3. The earlier file must keep its bytes, and the folder
// must hold only the clip and that file.
TEST_F(StabilizedMVHEVCExport, AStoppedExportLeavesTheEarlierMovieAndNoPartialFile) {
  const auto target = dir.file("keep.mov");
  { std::ofstream(target, std::ios::binary) << "earlier movie"; }
  auto o = options("keep.mov", StabilizedERPOutputPacking::mvhevc);
  o.progressHandler = [](double, const std::string& m) {
    if (m.starts_with("Rendering frame 3/")) throw std::runtime_error("stop");
  };
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), std::runtime_error);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier movie");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2) << "only the clip and the earlier movie";
}

TEST_F(StabilizedMVHEVCExport, OddEyeWidthIsRefusedBeforeAnythingIsWritten) {
  auto o = options("new/out.mov", StabilizedERPOutputPacking::mvhevc);
  o.outputWidthPerEye = 95;  // a side-by-side picture would be even, an MV-HEVC view is not
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), std::invalid_argument);
  // The new folder must not be created, so the width check runs before any output path is made.
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
}

TEST_F(StabilizedMVHEVCExport, EightBitCodecIsRefusedWithTheMain10Message) {
  auto o = options("out.mov", StabilizedERPOutputPacking::mvhevc);
  o.codec = StereoVideoCodec::hevc;
  try {
    StabilizedSBSERPVideoExporter().exportVideo(o);
    ADD_FAILURE() << "no error";
  } catch (const StabilizedSBSERPVideoExporterError& e) {
    EXPECT_EQ(e.kind(), StabilizedSBSERPVideoExporterError::Kind::unsupportedCodec);
    EXPECT_STREQ(e.what(), "MV-HEVC ERP export requires HEVC Main10");
  }
  // The codec refusal also happens before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(o.outputURL));
}

}  // namespace
}  // namespace qm
