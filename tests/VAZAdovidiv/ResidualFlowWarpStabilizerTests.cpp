#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <opencv2/imgproc.hpp>

#include "VADContainer/ISOBoxParser.hpp"
#include "VADCore/BinaryCursor.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/StereoVideoMetadata.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VAZAdovidiv/ResidualFlowWarpError.hpp"
#include "VAZAdovidiv/ResidualDewarpTestSupport.hpp"
#include "VAZAdovidiv/ResidualFlowWarpStabilizer.hpp"
#include "testkit/HEVCSampleEncoder.hpp"
#include "testkit/JitterPanMovie.hpp"
#include "testkit/SyntheticAudio.hpp"
#include "testkit/TelemetryClipWriter.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using namespace residualtest;

using WarpError = ResidualFlowWarpError;

ResidualFlowWarpOptions dewarpOptions(const std::filesystem::path& in, const std::filesystem::path& out, int eyes,
                                      StereoVideoCodec codec, double strength) {
  return ResidualFlowWarpOptions::make(in, out, eyes, 8, kSigma, kEye, strength, 12.0, codec, 4'000'000, true, {},
                                       false);
}

struct DecodedMovie {
  std::vector<PixelBuffer> frames;
  std::vector<MediaTime> times;
};

DecodedMovie decode(const std::filesystem::path& movie) {
  DecodedMovie d;
  VideoFrameReader reader(movie, 0);
  while (auto f = reader.next()) {
    d.frames.push_back(f->pixels);
    d.times.push_back(f->presentationTime);
  }
  return d;
}

cv::Mat eyeGrey(const PixelBuffer& frame, int eye, int eyeWidth) {
  const cv::Mat view(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()),
                     frame.bytesPerRow());
  cv::Mat grey, out;
  cv::cvtColor(view(cv::Rect(eye * eyeWidth, 0, eyeWidth, frame.height())), grey, cv::COLOR_BGRA2GRAY);
  grey.convertTo(out, CV_64F);
  return out;
}

// Frame-to-frame motion of one eye, component `axis`, over the frames away from the ends.

Motion eyeMotion(const DecodedMovie& movie, int eye, int axis) {
  std::vector<double> steps;
  cv::Mat window;
  cv::createHanningWindow(window, cv::Size(kEye, kEye), CV_64F);
  // An even number of steps, so that alternating jitter averages out of the mean.
  for (int f = kEdge + 1; f < kFrames - kEdge - 1; ++f) {
    const cv::Point2d shift = cv::phaseCorrelate(eyeGrey(movie.frames[f - 1], eye, kEye),
                                                 eyeGrey(movie.frames[f], eye, kEye), window);
    steps.push_back(axis == 0 ? shift.x : shift.y);
  }
  Motion m;
  for (double s : steps) m.mean += s / static_cast<double>(steps.size());
  for (double s : steps) m.jitter += (s - m.mean) * (s - m.mean) / static_cast<double>(steps.size());
  m.jitter = std::sqrt(m.jitter);
  return m;
}

// The video track's sample entry content (after its 8-byte box header).
Bytes videoSampleEntry(const std::filesystem::path& movie) {
  for (const auto& box : ISOBoxParser(movie).parse()) {
    if (box.type != "moov") continue;
    for (const auto& trak : box.children) {
      const ISOBox* stsd = trak.firstDescendant({"mdia", "minf", "stbl", "stsd"});
      const ISOBox* hdlr = trak.firstDescendant({"mdia", "hdlr"});
      if (!stsd || !stsd->payload || !hdlr || !hdlr->payload || BinaryCursor::view(*hdlr->payload).fourCC(8) != "vide")
        continue;
      const auto size = BinaryCursor::view(*stsd->payload).uint32BE(8).value_or(0);
      return Bytes(stsd->payload->begin() + 16, stsd->payload->begin() + 8 + size);
    }
  }
  return {};
}

bool contains(const Bytes& haystack, const std::string& text) {
  const Bytes needle(text.begin(), text.end());
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

struct StreamTags {
  bool sideBySide = false, equirectangular = false;
  std::int64_t audioPackets = 0;
};

StreamTags readStreamTags(const std::filesystem::path& movie) {
  StreamTags t;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, movie.c_str(), nullptr, nullptr) < 0) return t;
  avformat_find_stream_info(ic, nullptr);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* stream = ic->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    size_t size = 0;
    const auto* stereo = reinterpret_cast<const AVStereo3D*>(av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size));
    t.sideBySide = stereo && stereo->type == AV_STEREO3D_SIDEBYSIDE;
    const auto* spherical =
        reinterpret_cast<const AVSphericalMapping*>(av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size));
    t.equirectangular = spherical && spherical->projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(ic, packet) >= 0) {
    if (ic->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++t.audioPackets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&ic);
  return t;
}

// The stereo tags a de-warped movie carries, as boxes in its video sample entry.
void expectStereoTags(const std::filesystem::path& movie, int eyes) {
  StereoVideoMetadata want;
  want.hasLeftStereoEyeView = want.hasRightStereoEyeView = true;  // both, also for one eye
  want.stereoCameraBaselineMicrometres = 63500;
  want.horizontalFieldOfViewThousandthsDeg = 180000;
  want.projection = StereoVideoProjection::halfEquirectangular;
  if (eyes == 2) want.viewPacking = StereoVideoViewPacking::sideBySide;
  const Bytes entry = videoSampleEntry(movie);
  for (const std::string& box : want.sampleEntryBoxes()) EXPECT_TRUE(contains(entry, box)) << box.substr(4, 4);
  EXPECT_EQ(contains(entry, "pkin"), eyes == 2);
  const StreamTags tags = readStreamTags(movie);
  EXPECT_EQ(tags.sideBySide, eyes == 2);
  EXPECT_TRUE(tags.equirectangular);
}

class ResidualDewarp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testkit::TemporaryDirectory;
    testkit::writeJitterPanMovie(folder_->file("jitter.mov"), jitterSettings());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::filesystem::path jitterMovie() { return folder_->file("jitter.mov"); }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* folder_;
};
testkit::TemporaryDirectory* ResidualDewarp::folder_ = nullptr;

TEST_F(ResidualDewarp, AnalysisMeasuresEachEyesJitter) {
  const auto options = dewarpOptions(jitterMovie(), out_.file("unused.mov"), 2, StereoVideoCodec::hevc, 1.0);
  const ResidualWarpGrids grids = ResidualFlowWarpStabilizer().analyzeGrids(options);
  EXPECT_EQ(grids.eyeCount, 2);
  EXPECT_EQ(grids.gridSize, 8);
  ASSERT_EQ(grids.grids.size(), 2u);
  for (int eye = 0; eye < 2; ++eye) {
    ASSERT_EQ(grids.grids[eye].size(), static_cast<std::size_t>(kFrames));
    for (int f = kEdge; f < kFrames - kEdge; ++f) {
      const auto& grid = grids.grids[eye][f];
      ASSERT_EQ(grid.size(), 8u * 8u * 2u);
      const auto jitter = testkit::jitterPanOffset(jitterSettings(), f, eye);
      const double wantX = jitter[0] - 1.0 * f;  // the pan is not residual
      const double wantY = jitter[1];
      // Nodes away from the borders, where new picture comes in with the pan.
      for (int node : {2 * 8 + 2, 3 * 8 + 4, 5 * 8 + 5}) {
        EXPECT_NEAR(grid[node * 2] * kEye, wantX, 0.6) << "eye " << eye << " frame " << f;
        EXPECT_NEAR(grid[node * 2 + 1] * kEye, wantY, 0.6) << "eye " << eye << " frame " << f;
      }
    }
  }
  EXPECT_NEAR(grids.rawResidualRMSPixels, kJitter / std::sqrt(2.0), 0.6);  // one component of two jitters
}

TEST_F(ResidualDewarp, AnalysisReportsEachFrameAndStopsWhenItsObserverThrows) {
  const auto options = dewarpOptions(jitterMovie(), out_.file("unused.mov"), 2, StereoVideoCodec::hevc, 1.0);
  std::vector<std::int64_t> seen;
  ResidualFlowWarpStabilizer({}, [&](std::int64_t analysed) { seen.push_back(analysed); }).analyzeGrids(options);
  std::vector<std::int64_t> everyFrame(kFrames);
  std::iota(everyFrame.begin(), everyFrame.end(), 1);
  EXPECT_EQ(seen, everyFrame);

  seen.clear();
  const ResidualFlowWarpStabilizer stopsAtThree({}, [&](std::int64_t analysed) {
    seen.push_back(analysed);
    if (analysed == 3) throw std::runtime_error("cancelled");
  });
  EXPECT_THROW(stopsAtThree.analyzeGrids(options), std::runtime_error);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ResidualDewarp, PassRemovesTheJitterAndKeepsPanTimesAudioAndTags) {
  const auto out = out_.file("dewarped.mov");
  const auto options = dewarpOptions(jitterMovie(), out, 2, StereoVideoCodec::hevc, 1.0);
  const ResidualFlowWarpReport report = ResidualFlowWarpStabilizer().run(options);

  EXPECT_EQ(report.inputPath, jitterMovie().string());
  EXPECT_EQ(report.outputPath, out.string());
  EXPECT_EQ(report.frameCount, kFrames);
  EXPECT_EQ(report.eyeCount, 2);
  EXPECT_EQ(report.gridSize, 8);
  EXPECT_EQ(report.smoothingSigmaFrames, kSigma);
  EXPECT_EQ(report.strength, 1.0);
  EXPECT_GT(report.rawResidualRMSPixels, 1.0);
  EXPECT_TRUE(report.note.starts_with("Per-eye MeshFlow residual de-warp: ")) << report.note;

  const DecodedMovie input = decode(jitterMovie());
  const DecodedMovie output = decode(out);
  ASSERT_EQ(output.frames.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(output.times, input.times);
  EXPECT_EQ(output.frames[0].width(), 2 * kEye);
  EXPECT_EQ(output.frames[0].height(), kEye);

  struct Case {
    int eye, axis;
    double pan;
  } cases[] = {{0, 0, 1.0}, {1, 1, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("eye " + std::to_string(c.eye));
    const Motion before = eyeMotion(input, c.eye, c.axis);
    const Motion after = eyeMotion(output, c.eye, c.axis);
    EXPECT_GT(before.jitter, 0.8 * 2.0 * kJitter);  // steps of +-2 jitters
    EXPECT_LT(after.jitter, 0.5 * before.jitter);
    EXPECT_NEAR(std::fabs(after.mean), c.pan, 0.25);  // the pan is kept
    EXPECT_NEAR(after.mean, before.mean, 0.25);
  }

  // The audio is copied packet for packet.
  const auto inputTags = readStreamTags(jitterMovie());
  EXPECT_GT(inputTags.audioPackets, 0);
  EXPECT_EQ(readStreamTags(out).audioPackets, inputTags.audioPackets);
  EXPECT_EQ(MediaAsset::open(out).trackCount(MediaKind::audio), 1);
  expectStereoTags(out, 2);
}

TEST_F(ResidualDewarp, StrengthZeroKeepsTheInputPictureOfOneEye) {
  testkit::JitterPanMovieSettings s = jitterSettings();
  s.eyeCount = 1;
  s.frameCount = 8;
  s.audioSeconds = 0.0;
  const auto in = out_.file("mono.mov");
  testkit::writeJitterPanMovie(in, s);
  const auto out = out_.file("mono-dewarped.mov");
  auto options = dewarpOptions(in, out, 1, StereoVideoCodec::hevcMain10, 0.0);
  const auto report = ResidualFlowWarpStabilizer().run(options);
  EXPECT_EQ(report.frameCount, 8);
  EXPECT_EQ(report.eyeCount, 1);

  const DecodedMovie input = decode(in);
  const DecodedMovie output = decode(out);
  ASSERT_EQ(output.frames.size(), input.frames.size());
  EXPECT_EQ(output.times, input.times);
  // Luma, as chroma is subsampled again by the second encode.
  auto meanLumaDifference = [](const PixelBuffer& a, const PixelBuffer& b) {
    double sum = 0;
    for (int y = 0; y < kEye; ++y)
      for (int x = 0; x < kEye; ++x) {
        float p[4], q[4];
        a.readRGBA(x, y, p);
        b.readRGBA(x, y, q);
        sum += std::fabs(0.2126 * (p[0] - q[0]) + 0.7152 * (p[1] - q[1]) + 0.0722 * (p[2] - q[2])) * 255.0;
      }
    return sum / (kEye * kEye);
  };
  for (std::size_t f = 0; f + 1 < input.frames.size(); ++f) {
    const double same = meanLumaDifference(input.frames[f], output.frames[f]);
    EXPECT_LT(same, 1.5) << "frame " << f;  // a re-encode, nothing moved
    // What a move of a few pixels would cost, for scale.
    EXPECT_GT(meanLumaDifference(input.frames[f + 1], output.frames[f]), 8.0 * same) << "frame " << f;
  }
  EXPECT_EQ(MediaAsset::open(out).trackCount(MediaKind::audio), 0);
  expectStereoTags(out, 1);
}

TEST_F(ResidualDewarp, RefusalsTouchNothing) {
  const auto in = out_.file("in.mov");
  std::filesystem::copy_file(jitterMovie(), in);
  std::filesystem::create_symlink(in, out_.file("link.mov"));
  std::filesystem::create_hard_link(in, out_.file("hard.mov"));
  const auto tone = out_.file("tone.mov");
  testkit::writeToneMovie(tone, 0.2);
  // A video track without a single frame.
  testkit::HEVCSampleEncoder encoder({.width = 64, .height = 64});
  encoder.append(PixelBuffer(PixelFormat::BGRA8, 64, 64));
  const testkit::HEVCStream stream = encoder.finish();
  testkit::TelemetryClipContent emptyClip;
  emptyClip.audio.reset();
  emptyClip.includeTelemetry = false;
  for (auto* eye : {&emptyClip.rightEye, &emptyClip.leftEye})
    eye->configurationBoxes = {testkit::Box::leaf("hvcC", Bytes(stream.hvcC.begin(), stream.hvcC.end()))};
  const auto empty = out_.file("empty.mov");
  testkit::writeTelemetryClip(empty, emptyClip);
  const std::string before = readAll(in);
  const auto listing = testkit::namesIn(out_.path());

  struct Case {
    const char* name;
    std::filesystem::path input, output;
    bool mvhevc;
    WarpError::Kind kind;
    std::string text;
  } cases[] = {
      {"output is the input", in, in, false, WarpError::Kind::writerFailed, "Writer failed: the output path names the input movie"},
      {"output spelled differently", in, out_.path() / "." / "in.mov", false, WarpError::Kind::writerFailed, ""},
      {"output is a link to the input", in, out_.file("link.mov"), false, WarpError::Kind::writerFailed, ""},
      {"output is a hard link of the input", in, out_.file("hard.mov"), false, WarpError::Kind::writerFailed, ""},
      {"side-by-side movie as MV-HEVC", in, out_.file("new.mov"), true, WarpError::Kind::noFrames, "Input produced no frames"},
      {"no video track", tone, out_.file("new.mov"), false, WarpError::Kind::noVideoTrack, "Input has no video track"},
      {"no frames", empty, out_.file("new.mov"), false, WarpError::Kind::noFrames, "Input produced no frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = dewarpOptions(c.input, c.output, 2, StereoVideoCodec::hevc, 1.0);
    options.mvhevc = c.mvhevc;
    try {
      ResidualFlowWarpStabilizer().run(options);
      ADD_FAILURE() << "not refused";
    } catch (const WarpError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      if (!c.text.empty()) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
    EXPECT_EQ(readAll(in), before);
    EXPECT_EQ(testkit::namesIn(out_.path()), listing);
  }
}

// A movie of three grey frames of any size (4:4:4, so odd sizes too), video only.
void writeGreyMovie(const std::filesystem::path& path, int width, int height) {
  testkit::HEVCSampleEncoder encoder({.width = width, .height = height, .fullChroma = true});
  PixelBuffer grey(PixelFormat::BGRA8, width, height);
  std::fill(grey.data(), grey.data() + grey.byteCount(), std::uint8_t{128});
  for (int f = 0; f < 3; ++f) encoder.append(grey);
  const testkit::HEVCStream stream = encoder.finish();
  testkit::TelemetryClipContent clip;
  clip.audio.reset();
  clip.includeTelemetry = false;
  for (auto* eye : {&clip.rightEye, &clip.leftEye}) {
    eye->width = static_cast<std::uint16_t>(width);
    eye->height = static_cast<std::uint16_t>(height);
    eye->configurationBoxes = {testkit::Box::leaf("hvcC", Bytes(stream.hvcC.begin(), stream.hvcC.end()))};
    for (const auto& sample : stream.samples) eye->samples.emplace_back(sample.begin(), sample.end());
  }
  testkit::writeTelemetryClip(path, clip);
}

TEST_F(ResidualDewarp, OddFrameSizesAreRefusedBeforeReading) {
  writeGreyMovie(out_.file("odd.mov"), 321, 241);
  writeGreyMovie(out_.file("oddheight.mov"), 642, 241);
  ASSERT_EQ(MediaAsset::open(out_.file("odd.mov")).track(MediaKind::video, 0).width, 321);
  const auto listing = testkit::namesIn(out_.path());
  struct Case {
    const char* input;
    int eyes;
    bool mvhevc;
    std::string text;
  } cases[] = {
      {"odd.mov", 1, false, "A frame of 321 x 241 pixels has an odd width and height; the encoders need even sizes"},
      {"oddheight.mov", 2, false, "A frame of 642 x 241 pixels has an odd height; the encoders need even sizes"},
      {"odd.mov", 2, true, "An eye of 321 x 241 pixels has an odd width and height; MV-HEVC views need even sizes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto options = dewarpOptions(out_.file(c.input), out_.file("new.mov"), c.eyes, StereoVideoCodec::hevc, 1.0);
    options.mvhevc = c.mvhevc;
    try {
      ResidualFlowWarpStabilizer([](std::int64_t) { ADD_FAILURE() << "a frame was written"; }).run(options);
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(testkit::namesIn(out_.path()), listing);
  }
}

TEST_F(ResidualDewarp, AFailureMidwayLeavesNoFileAndTheEarlierOutput) {
  const auto target = out_.file("keep.mov");
  { std::ofstream(target, std::ios::binary) << "earlier movie"; }
  auto options = dewarpOptions(jitterMovie(), target, 2, StereoVideoCodec::h264, 1.0);
  std::int64_t seen = 0;
  ResidualFlowWarpStabilizer stopsAtThree([&](std::int64_t written) {
    seen = written;
    if (written == 3) throw std::runtime_error("cancelled");
  });
  EXPECT_THROW(stopsAtThree.run(options), std::runtime_error);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(readAll(target), "earlier movie");
  EXPECT_EQ(testkit::namesIn(out_.path()), std::vector<std::string>{"keep.mov"});  // no temporary file left
}

TEST_F(ResidualDewarp, OversizedSizesAreClampedAndTooLongMoviesRefused) {
  // A short movie analysed with a grid and flow image far above their ceilings.
  testkit::JitterPanMovieSettings s = jitterSettings();
  s.eyeWidth = 32;
  s.height = 32;
  s.frameCount = 3;
  s.audioSeconds = 0.0;
  const auto small = out_.file("small.mov");
  testkit::writeJitterPanMovie(small, s);
  const auto options = ResidualFlowWarpOptions::make(small, out_.file("out.mov"), 2, 100000, 2.0, 1 << 30, 1.0, 5.0,
                                                     StereoVideoCodec::hevc, std::nullopt, false, {}, false);
  const auto grids = ResidualFlowWarpStabilizer().analyzeGrids(options);
  EXPECT_EQ(grids.gridSize, 64);
  ASSERT_EQ(grids.grids.size(), 2u);
  ASSERT_EQ(grids.grids[1].size(), 3u);
  EXPECT_EQ(grids.grids[1][2].size(), 64u * 64u * 2u);

  // Options assigned past the initializer are refused rather than trusted.
  auto unchecked = options;
  unchecked.gridSize = 1 << 20;
  EXPECT_THROW(ResidualFlowWarpStabilizer().analyzeGrids(unchecked), std::invalid_argument);

  // 40000 frames of two eyes on a 64 x 64 grid need 2.4 GiB of flow lists: refused from the
  // track's tables, before a frame is decoded (the samples are placeholders that would fail).
  testkit::HEVCSampleEncoder encoder({.width = 64, .height = 64});
  encoder.append(PixelBuffer(PixelFormat::BGRA8, 64, 64));
  const testkit::HEVCStream stream = encoder.finish();
  testkit::TelemetryClipContent clip;
  clip.frameCount = 40000;
  for (auto* eye : {&clip.rightEye, &clip.leftEye})
    eye->configurationBoxes = {testkit::Box::leaf("hvcC", Bytes(stream.hvcC.begin(), stream.hvcC.end()))};
  clip.audio.reset();
  clip.includeTelemetry = false;
  const auto longMovie = out_.file("long.mov");
  testkit::writeTelemetryClip(longMovie, clip);
  try {
    ResidualFlowWarpStabilizer().analyzeGrids(ResidualFlowWarpOptions::make(
        longMovie, out_.file("out.mov"), 2, 64, 2.0, 96, 1.0, 5.0, StereoVideoCodec::hevc, std::nullopt, false, {}, false));
    ADD_FAILURE() << "not refused";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("40000 frames"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qm
