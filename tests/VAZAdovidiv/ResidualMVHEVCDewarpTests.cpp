// The residual de-warp of MV-HEVC stereo movies: both layers read, each eye de-warped on its
// own, the pair written again as a two-layer movie that an independent decoder decodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "OSVMVHEVCBridge/MVHEVCEndToEndCases.hpp"
#include "OSVMVHEVCBridge/MVHEVCMovieReader.hpp"
#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VAZAdovidiv/ResidualDewarpTestSupport.hpp"
#include "VAZAdovidiv/ResidualFlowWarpError.hpp"
#include "VAZAdovidiv/ResidualFlowWarpStabilizer.hpp"
#include "testkit/BoxWriter.hpp"
#include "testkit/FileContents.hpp"
#include "testkit/JitterPanMovie.hpp"
#include "testkit/MVHEVCVerifier.hpp"
#include "testkit/SyntheticAudio.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using WarpError = ResidualFlowWarpError;
using namespace residualtest;

// One eye of a side-by-side picture.
PixelBuffer eyeOf(const PixelBuffer& sideBySide, int eye, int eyeWidth) {
  PixelBuffer out(PixelFormat::BGRA8, eyeWidth, sideBySide.height());
  for (int y = 0; y < sideBySide.height(); ++y)
    std::copy_n(sideBySide.row(y) + static_cast<std::size_t>(eye * eyeWidth) * 4, static_cast<std::size_t>(eyeWidth) * 4,
                out.row(y));
  return out;
}

MVHEVCEncoderSettings encoderSettings(const testkit::JitterPanMovieSettings& s, int keyframeInterval) {
  MVHEVCEncoderSettings e;
  e.width = s.eyeWidth;
  e.height = s.height;
  e.bitDepth = 8;
  e.frameRateNum = s.frameRate;
  e.preset = "ultrafast";
  e.keyframeInterval = keyframeInterval;
  e.bFrames = 0;
  e.averageBitRate = 4'000'000;
  e.threads = 1;
  return e;
}

// The jitter-on-pan clip as an MV-HEVC movie (left eye the base layer), with a tone when
// `audioSource` names a movie with one.
void writeJitterPanMVHEVCMovie(const std::filesystem::path& path, const testkit::JitterPanMovieSettings& s,
                               const std::filesystem::path& audioSource = {}) {
  MovieWriterSettings w;
  w.outputPath = path;
  w.width = s.eyeWidth;
  w.height = s.height;
  w.frameRate = {s.frameRate, 1};
  w.videoEncoder = std::make_shared<MVHEVCMovieVideoEncoder>(encoderSettings(s, 12), mvhevctest::stereoTags());
  if (!audioSource.empty()) w.audio.push_back({.sourcePath = audioSource});
  MovieWriter writer(w);
  for (int f = 0; f < s.frameCount; ++f) {
    const PixelBuffer picture = testkit::jitterPanPicture(s, f);
    writer.appendViews({eyeOf(picture, 0, s.eyeWidth), eyeOf(picture, 1, s.eyeWidth)}, MediaTime{f, s.frameRate});
  }
  writer.finish();
}

ResidualFlowWarpOptions dewarpOptions(const std::filesystem::path& in, const std::filesystem::path& out) {
  // eyeCount 1 is not read: the MV-HEVC pass always works on two eyes.
  return ResidualFlowWarpOptions::make(in, out, 1, 8, kSigma, kEye, 1.0, 12.0, StereoVideoCodec::hevc, 4'000'000,
                                       true, {}, true);
}

// The luma planes of one view as decoded by the independent decoder.
std::vector<cv::Mat> verifierLuma(const std::filesystem::path& movie, int view, int width, int height) {
  const auto raw = testkit::verifierDecode(movie, false, view, "yuv420p");
  const std::size_t frameBytes = static_cast<std::size_t>(width * height * 3 / 2);
  std::vector<cv::Mat> out;
  for (std::size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
    cv::Mat luma;
    cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(raw.data() + at)).convertTo(luma, CV_64F);
    out.push_back(luma);
  }
  return out;
}

// Frame-to-frame motion of one eye, component `axis`, away from the ends.

Motion eyeMotion(const std::vector<cv::Mat>& frames, int axis) {
  std::vector<double> steps;
  cv::Mat window;
  cv::createHanningWindow(window, frames.front().size(), CV_64F);
  for (int f = kEdge + 1; f < kFrames - kEdge - 1; ++f) {
    const cv::Point2d shift = cv::phaseCorrelate(frames[static_cast<std::size_t>(f - 1)], frames[static_cast<std::size_t>(f)], window);
    steps.push_back(axis == 0 ? shift.x : shift.y);
  }
  Motion m;
  for (double s : steps) m.mean += s / static_cast<double>(steps.size());
  for (double s : steps) m.jitter += (s - m.mean) * (s - m.mean) / static_cast<double>(steps.size());
  m.jitter = std::sqrt(m.jitter);
  return m;
}

std::vector<MediaTime> stereoTimes(const std::filesystem::path& movie, int* singleLayerSamples = nullptr) {
  std::vector<MediaTime> times;
  MVHEVCMovieReader reader(movie, 0);
  while (auto sample = reader.next()) {
    if (OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer)) times.push_back(sample->presentationTime);
    else if (singleLayerSamples) ++*singleLayerSamples;
  }
  return times;
}

class MVHEVCDewarp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testkit::TemporaryDirectory;
    testkit::writeToneMovie(folder_->file("tone.mov"), 1.0);
    writeJitterPanMVHEVCMovie(folder_->file("jitter.mov"), jitterSettings(), folder_->file("tone.mov"));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  }
  static std::filesystem::path jitterMovie() { return folder_->file("jitter.mov"); }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* folder_;
};

testkit::TemporaryDirectory* MVHEVCDewarp::folder_ = nullptr;

TEST_F(MVHEVCDewarp, EachEyesJitterFallsAndPanFramesTimesAndAudioStay) {
  const auto out = out_.file("dewarped.mov");
  const ResidualFlowWarpReport report = ResidualFlowWarpStabilizer().run(dewarpOptions(jitterMovie(), out));
  EXPECT_EQ(report.frameCount, kFrames);
  EXPECT_EQ(report.eyeCount, 2);
  EXPECT_EQ(report.gridSize, 8);
  EXPECT_EQ(report.note,
            "MV-HEVC per-eye MeshFlow residual de-warp: reads both layers, de-warps each eye independently, re-writes "
            "MV-HEVC with Apple immersive (half-equirectangular) tags.");
  EXPECT_GT(report.rawResidualRMSPixels, 0.5);

  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const auto before = verifierLuma(jitterMovie(), eye, kEye, kEye);
    const auto after = verifierLuma(out, eye, kEye, kEye);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kFrames));
    const int jitterAxis = eye == 0 ? 0 : 1;
    const Motion b = eyeMotion(before, jitterAxis), a = eyeMotion(after, jitterAxis);
    EXPECT_GT(b.jitter, 0.8 * 2.0 * kJitter);  // steps of +-2 jitters
    EXPECT_LT(a.jitter, 0.5 * b.jitter) << "before " << b.jitter << " after " << a.jitter;
    const Motion panBefore = eyeMotion(before, 0), panAfter = eyeMotion(after, 0);
    EXPECT_NEAR(panAfter.mean, panBefore.mean, 0.25);
    EXPECT_NEAR(panAfter.mean, 1.0, 0.3);
  }
  EXPECT_EQ(stereoTimes(out), stereoTimes(jitterMovie()));
  const MediaAsset input = MediaAsset::open(jitterMovie()), output = MediaAsset::open(out);
  ASSERT_EQ(output.trackCount(MediaKind::audio), 1);
  EXPECT_EQ(output.track(MediaKind::audio, 0).sampleCount, input.track(MediaKind::audio, 0).sampleCount);
  const std::string probe = testkit::verifierProbe(out);
  EXPECT_NE(probe.find("view_ids_available=0,1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("projection=half equirectangular"), std::string::npos) << probe;
}

TEST_F(MVHEVCDewarp, AFailureMidwayLeavesTheEarlierMovieAndNothingElse) {
  const auto target = out_.file("keep.mov");
  { std::ofstream(target, std::ios::binary) << "earlier movie"; }
  std::int64_t seen = 0, analysed = 0;
  ResidualFlowWarpStabilizer stopsAtThree(
      [&](std::int64_t written) {
        seen = written;
        if (written == 3) throw std::runtime_error("cancelled");
      },
      [&](std::int64_t frames) { analysed = frames; });
  EXPECT_THROW(stopsAtThree.run(dewarpOptions(jitterMovie(), target)), std::runtime_error);
  EXPECT_EQ(analysed, kFrames) << "every access unit measured before the first is written";
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(testkit::readAll(target), "earlier movie");
  EXPECT_EQ(testkit::namesIn(out_.path()), std::vector<std::string>{"keep.mov"});

  // The input as output: refused before anything is read.
  try {
    ResidualFlowWarpStabilizer().run(dewarpOptions(jitterMovie(), jitterMovie()));
    ADD_FAILURE() << "no error";
  } catch (const WarpError& e) {
    EXPECT_EQ(e.kind(), WarpError::Kind::writerFailed);
  }
  // A movie without a second layer yields no stereo pair: nothing is written.
  testkit::JitterPanMovieSettings plain = jitterSettings();
  plain.frameCount = 4;
  testkit::writeJitterPanMovie(out_.file("plain.mov"), plain);
  try {
    ResidualFlowWarpStabilizer().run(dewarpOptions(out_.file("plain.mov"), target));
    ADD_FAILURE() << "no error";
  } catch (const WarpError& e) {
    EXPECT_EQ(e.kind(), WarpError::Kind::noFrames);
  }
  EXPECT_EQ(testkit::readAll(target), "earlier movie");
}

// Length-prefixed NAL units of a sample without those of layer 1.
testkit::Bytes withoutSecondLayer(const std::vector<std::uint8_t>& sample) {
  testkit::Bytes out;
  for (std::size_t at = 0; at + 4 <= sample.size();) {
    const std::size_t size = (std::size_t{sample[at]} << 24) | (std::size_t{sample[at + 1]} << 16) |
                             (std::size_t{sample[at + 2]} << 8) | sample[at + 3];
    const int layer = ((sample[at + 4] & 1) << 5) | (sample[at + 5] >> 3);
    if (layer != 1) out.insert(out.end(), sample.begin() + static_cast<std::ptrdiff_t>(at),
                               sample.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    at += 4 + size;
  }
  return out;
}

// An MV-HEVC movie of 64 x 64 eyes laid out by the test kit ('moov' before 'mdat'), every
// picture an IDR; `edit` may change each sample's bytes.
void writeIntraStereoMovie(const std::filesystem::path& path, int frameCount,
                           const std::function<testkit::Bytes(std::size_t, testkit::Bytes)>& edit) {
  testkit::JitterPanMovieSettings s = jitterSettings();
  s.eyeWidth = s.height = 64;
  s.frameCount = frameCount;
  MVHEVCMovieVideoEncoder encoder(encoderSettings(s, 1), mvhevctest::stereoTags());
  std::vector<EncodedVideoSample> samples;
  for (int f = 0; f < s.frameCount; ++f) {
    const PixelBuffer picture = testkit::jitterPanPicture(s, f);
    for (auto& sample : encoder.encode({eyeOf(picture, 0, s.eyeWidth), eyeOf(picture, 1, s.eyeWidth)}, f))
      samples.push_back(std::move(sample));
  }
  for (auto& sample : encoder.flush()) samples.push_back(std::move(sample));
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(frameCount));
  testkit::TrackContent video;
  const std::string entry = encoder.sampleEntry();
  video.sampleEntries = {testkit::Box::leaf("hvc1", testkit::Bytes(entry.begin() + 8, entry.end()))};
  video.width = video.height = 64;
  video.timescale = 600;
  video.defaultDuration = 20;
  for (std::size_t i = 0; i < samples.size(); ++i) video.samples.push_back(edit(i, testkit::Bytes(samples[i].data)));
  testkit::MovieContent movie;
  movie.fileType = testkit::ftyp("qt  ", 0, {"qt  "});
  movie.tracks = {video};
  testkit::writeMovieFile(path, movie);
}

TEST_F(MVHEVCDewarp, AccessUnitsWithoutTheSecondLayerAreSkipped) {
  // Every picture an IDR, so that dropping a second-layer picture breaks no prediction.
  const auto in = out_.file("gaps.mov");
  writeIntraStereoMovie(in, 8, [](std::size_t i, testkit::Bytes sample) {
    return i == 2 || i == 5 ? withoutSecondLayer(sample) : sample;
  });

  int singleLayer = 0;
  const auto inputTimes = stereoTimes(in, &singleLayer);
  ASSERT_EQ(inputTimes.size(), 6u);
  EXPECT_EQ(singleLayer, 2);

  auto options = dewarpOptions(in, out_.file("dewarped.mov"));
  options.flowScale = 64;
  const ResidualFlowWarpReport report = ResidualFlowWarpStabilizer().run(options);
  EXPECT_EQ(report.frameCount, 6);
  EXPECT_EQ(stereoTimes(out_.file("dewarped.mov")), inputTimes);
  for (int view = 0; view < 2; ++view)
    EXPECT_EQ(verifierLuma(out_.file("dewarped.mov"), view, 64, 64).size(), 6u) << "view " << view;
}

// The top-level boxes of a file: type, offset and size (32-bit sizes, as in these movies).
struct TopLevelBox {
  std::string type;
  std::uintmax_t offset = 0, size = 0;
  std::uintmax_t end() const { return offset + size; }
};

std::vector<TopLevelBox> topLevelBoxes(const std::filesystem::path& path) {
  const std::string bytes = testkit::readAll(path);
  std::vector<TopLevelBox> boxes;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uintmax_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
    if (size < 8) break;
    boxes.push_back({bytes.substr(at + 4, 4), at, size});
    at += size;
  }
  return boxes;
}

TopLevelBox boxOfType(const std::vector<TopLevelBox>& boxes, const std::string& type) {
  for (const auto& box : boxes)
    if (box.type == type) return box;
  ADD_FAILURE() << "no '" << type << "' box";
  return {};
}

TEST_F(MVHEVCDewarp, AMovieCutShortAnywhereIsNamedAsDamaged) {
  // Copies that stopped early, cut at many places: one of our movies ('moov' last, after the
  // samples) and a movie whose 'moov' comes first. Each is named as damaged or cut short, with
  // its path, and nothing is written.
  const auto moovFirst = out_.file("moov-first.mov");
  writeIntraStereoMovie(moovFirst, 8, [](std::size_t, testkit::Bytes sample) { return sample; });
  struct Cut {
    const char* name;
    std::filesystem::path movie;
    std::uintmax_t (*keep)(const std::vector<TopLevelBox>& boxes, std::uintmax_t size);
  };
  const Cut cuts[] = {
      {"its first bytes", jitterMovie(), [](const auto&, std::uintmax_t) -> std::uintmax_t { return 6; }},
      {"just after 'ftyp'", jitterMovie(), [](const auto& b, std::uintmax_t) { return boxOfType(b, "ftyp").end(); }},
      {"inside 'mdat'", jitterMovie(),
       [](const auto& b, std::uintmax_t) { return boxOfType(b, "mdat").offset + boxOfType(b, "mdat").size / 2; }},
      {"just before 'moov'", jitterMovie(), [](const auto& b, std::uintmax_t) { return boxOfType(b, "moov").offset; }},
      // FFmpeg opens this one and finds no video track in it.
      {"inside the first track", jitterMovie(), [](const auto& b, std::uintmax_t) { return boxOfType(b, "moov").offset + 200; }},
      {"1000 bytes short", jitterMovie(), [](const auto&, std::uintmax_t size) { return size - 1000; }},
      {"8 bytes short", jitterMovie(), [](const auto&, std::uintmax_t size) { return size - 8; }},
      {"'moov' first, inside 'moov'", moovFirst,
       [](const auto& b, std::uintmax_t) { return boxOfType(b, "moov").offset + boxOfType(b, "moov").size / 2; }},
      {"'moov' first, inside 'mdat'", moovFirst,
       [](const auto& b, std::uintmax_t) { return boxOfType(b, "mdat").offset + boxOfType(b, "mdat").size / 2; }},
  };
  ASSERT_GT(boxOfType(topLevelBoxes(jitterMovie()), "moov").size, 1000u);  // the cuts into 'moov' fall inside it
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const auto cut = out_.file("cut.mov");
    std::filesystem::copy_file(c.movie, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, c.keep(topLevelBoxes(c.movie), std::filesystem::file_size(c.movie)));
    const auto target = out_.file("out.mov");
    try {
      auto options = dewarpOptions(cut, target);
      options.flowScale = 64;
      ResidualFlowWarpStabilizer().run(options);
      ADD_FAILURE() << "no error";
    } catch (const WarpError& e) {
      EXPECT_EQ(e.kind(), WarpError::Kind::readerFailed) << e.what();
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Reader failed: Could not decode " + cut.string() + ": ", 0), 0u) << text;
      EXPECT_NE(text.find("damaged or cut short"), std::string::npos) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not named as damaged: " << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(MVHEVCDewarp, AMovieCutAtAnyByteOfItsMoovIsNamedAsDamaged) {
  // Some cuts inside a track's boxes leave FFmpeg a video stream of no known codec; the reader
  // still says what happened to the file.
  const TopLevelBox moov = boxOfType(topLevelBoxes(jitterMovie()), "moov");
  const auto cut = out_.file("cut.mov");
  int notNamed = 0;
  for (std::uintmax_t keep = moov.offset + 1; keep < moov.end(); ++keep) {
    std::filesystem::copy_file(jitterMovie(), cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, keep);
    try {
      MVHEVCMovieReader reader(cut, 0);
      ++notNamed;
      ADD_FAILURE() << "cut to " << keep << " bytes: opened";
    } catch (const std::exception& e) {
      if (std::string(e.what()).find("damaged or cut short") == std::string::npos && ++notNamed <= 3)
        ADD_FAILURE() << "cut to " << keep << " bytes: " << e.what();
    }
  }
  EXPECT_EQ(notNamed, 0);
}

}  // namespace
}  // namespace qm
