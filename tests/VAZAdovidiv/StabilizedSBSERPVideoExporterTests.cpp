#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/FileContents.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/StandardErrorCapture.hpp"
#include "testkit/SyntheticAudio.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using Error = StabilizedSBSERPVideoExporterError;
constexpr int kSide = 64;   // source eye pictures
constexpr int kFrames = 6;  // at 30 fps

// A fisheye-ish eye picture: a grey level naming the frame in the middle, a ramp around it.
PixelBuffer eyePicture(int frame) {
  PixelBuffer b(PixelFormat::BGRA8, kSide, kSide);
  const float level = 0.15f + 0.12f * static_cast<float>(frame);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool middle = std::abs(x - kSide / 2) < 12 && std::abs(y - kSide / 2) < 12;
      const float rgba[4] = {middle ? level : static_cast<float>(x) / kSide, middle ? level : 0.5f,
                             middle ? level : static_cast<float>(y) / kSide, 1.0f};
      b.writeRGBA(x, y, rgba);
    }
  return b;
}

// A one-eye movie at 30 fps showing eyePicture(slot) at each of `slots`.
void writeEyeMovie(const std::filesystem::path& path, const std::vector<int>& slots,
                   const std::filesystem::path& audioSource = {}, VideoCodec codec = VideoCodec::hevc) {
  MovieWriterSettings s{.outputPath = path, .codec = codec, .width = kSide, .height = kSide,
                        .frameRate = {30, 1}, .averageBitRate = 2'000'000, .encoderPreset = "ultrafast"};
  if (!audioSource.empty()) s.audio.push_back({.sourcePath = audioSource, .audioTrackIndex = 0});
  MovieWriter writer(s);
  for (int slot : slots) writer.appendFrame(eyePicture(slot), MediaTime{slot * 20, 600});
  writer.finish();
}

using ProgressReports = std::vector<std::pair<double, std::string>>;

// The progress of an export of kFrames frames, which counts the frames in the movie, not
// those handed to the encoder: "Preparing export", "Rendering stabilized frames", then one
// report after each frame rendered and one for each frame the encoder gives back at the end.
// "Rendering frame n/budget" says that n frames are in the movie ("Rendering stabilized
// frames" while there are none), never fewer than before; the last says all are, before
// "Finalizing audio/video" and "Export complete". The bar takes half its step from the frames
// rendered and half from those in the movie, so it moves while frames are rendered also when
// the encoder holds the whole clip and gives every frame back only after the last was rendered.
void expectProgressOfFramesInMovie(const ProgressReports& progress, int budget, bool encoderHoldsTheClip) {
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(progress[0], (ProgressReports::value_type{0.0, "Preparing export"}));
  EXPECT_EQ(progress[1], (ProgressReports::value_type{0.03, "Rendering stabilized frames"}));
  const std::size_t last = progress.size() - 3;
  EXPECT_EQ(progress[last + 1], (ProgressReports::value_type{0.96, "Finalizing audio/video"}));
  EXPECT_EQ(progress[last + 2], (ProgressReports::value_type{1.0, "Export complete"}));
  const std::string of = "/" + std::to_string(budget);
  const auto share = [&](int frames) { return std::min(static_cast<double>(frames) / budget, 1.0); };
  std::vector<int> inMovie;  // per report from the second on
  for (std::size_t i = 1; i <= last; ++i) {
    const auto& [fraction, message] = progress[i];
    int n = 0;
    if (message != "Rendering stabilized frames") {
      ASSERT_TRUE(message.starts_with("Rendering frame ") && message.ends_with(of)) << i << " " << message;
      n = std::stoi(message.substr(16));
      EXPECT_GE(n, 1) << message;
    }
    const int rendered = std::min(static_cast<int>(i) - 1, kFrames);
    EXPECT_NEAR(fraction, 0.03 + 0.46 * (share(rendered) + share(n)), 1e-12) << i << " " << message;
    if (!inMovie.empty()) {
      EXPECT_GE(n, inMovie.back()) << i << " " << message;
      EXPECT_GE(fraction, progress[i - 1].first) << i << " " << message;
    }
    inMovie.push_back(n);
  }
  EXPECT_EQ(inMovie.back(), kFrames);
  if (encoderHoldsTheClip) {
    std::vector<int> want(1 + kFrames, 0);
    for (int n = 1; n <= kFrames; ++n) want.push_back(n);
    EXPECT_EQ(inMovie, want);
    // While the encoder holds every frame, the bar still moves with each frame rendered.
    EXPECT_NEAR(progress[1 + kFrames].first, 0.03 + 0.46 * share(kFrames), 1e-12);
  }
}

std::vector<int> allSlots(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
  return v;
}

// Stream-copies the video of `right` then `left` (and the audio of `left`) into one movie: the
// right eye is video track 0 and the left eye video track 1, as in the camera's clips.
void muxEyes(const std::filesystem::path& right, const std::filesystem::path& left, const std::filesystem::path& out,
             bool indexFirst = false) {
  AVFormatContext* oc = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mov", out.c_str()), 0);
  struct Source {
    AVFormatContext* ic = nullptr;
    std::vector<int> map;
  };
  std::vector<Source> sources;
  for (int which = 0; which < 2; ++which) {
    const std::filesystem::path& path = which == 0 ? right : left;
    Source src;
    ASSERT_GE(avformat_open_input(&src.ic, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(src.ic, nullptr), 0);
    for (unsigned i = 0; i < src.ic->nb_streams; ++i) {
      const AVStream* in = src.ic->streams[i];
      const bool take = in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO || which == 1;
      if (!take || (in->codecpar->codec_type != AVMEDIA_TYPE_VIDEO && in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)) {
        src.map.push_back(-1);
        continue;
      }
      AVStream* o = avformat_new_stream(oc, nullptr);
      ASSERT_GE(avcodec_parameters_copy(o->codecpar, in->codecpar), 0);
      o->codecpar->codec_tag = 0;
      o->time_base = in->time_base;
      src.map.push_back(o->index);
    }
    sources.push_back(src);
  }
  ASSERT_GE(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), 0);
  AVDictionary* muxerOptions = nullptr;
  if (indexFirst) av_dict_set(&muxerOptions, "movflags", "faststart", 0);  // the sample tables before the samples
  ASSERT_GE(avformat_write_header(oc, &muxerOptions), 0);
  av_dict_free(&muxerOptions);
  AVPacket* pkt = av_packet_alloc();
  for (auto& src : sources) {
    while (av_read_frame(src.ic, pkt) >= 0) {
      const int to = src.map[static_cast<std::size_t>(pkt->stream_index)];
      if (to >= 0) {
        av_packet_rescale_ts(pkt, src.ic->streams[pkt->stream_index]->time_base, oc->streams[to]->time_base);
        pkt->stream_index = to;
        pkt->pos = -1;
        ASSERT_GE(av_interleaved_write_frame(oc, pkt), 0);
      }
      av_packet_unref(pkt);
    }
    avformat_close_input(&src.ic);
  }
  av_packet_free(&pkt);
  ASSERT_GE(av_write_trailer(oc), 0);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
}

StabilizationTimeline stillTimeline(int samples) {
  StabilizationTimeline t;
  t.smoothingWindowSeconds = 1.5;
  t.maxCorrectionDeg = 12.0;
  for (int i = 0; i < samples; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    f.correctionAngleDeg = i;  // only read for the report
    t.samples.push_back(f);
  }
  return t;
}

StabilizedSBSERPVideoOptions exportOptions(const std::filesystem::path& in, const std::filesystem::path& out) {
  StabilizedSBSERPVideoOptions o;
  o.inputURL = in;
  o.outputURL = out;
  o.leftVideoTrackIndex = 1;
  o.rightVideoTrackIndex = 0;
  o.outputWidthPerEye = 32;
  o.outputHeightPerEye = 32;
  o.inputFovDeg = 190;
  o.outputFovDeg = 180;
  o.timeline = stillTimeline(kFrames);
  o.codec = StereoVideoCodec::hevc;
  o.averageBitrate = 2'000'000;
  o.renderBackend = StabilizedSBSERPRenderBackend::cpu;
  o.includeAudio = true;
  return o;
}

struct Probe {
  int width = 0, height = 0;
  std::string codec;
  std::vector<MediaTime> times;
  std::vector<double> leftLevels, rightLevels;  // the grey level in the middle of each eye
  std::int64_t audioPackets = 0;
  bool sideBySide = false;      // the stream says its eyes are side by side
  bool equirectangular = false;  // and that it is an equirectangular projection
};

// The stereo and projection tags of the first video stream, as FFmpeg reads them.
void probeStereoTags(const std::filesystem::path& movie, Probe& p) {
  AVFormatContext* ic = nullptr;
  ASSERT_GE(avformat_open_input(&ic, movie.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* stream = ic->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    size_t size = 0;
    const auto* stereo =
        reinterpret_cast<const AVStereo3D*>(av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size));
    p.sideBySide = stereo && stereo->type == AV_STEREO3D_SIDEBYSIDE;
    const auto* spherical =
        reinterpret_cast<const AVSphericalMapping*>(av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size));
    p.equirectangular = spherical && spherical->projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE;
    break;
  }
  avformat_close_input(&ic);
}

Probe probe(const std::filesystem::path& movie) {
  Probe p;
  const MediaAsset asset = MediaAsset::open(movie);
  const auto& video = asset.track(MediaKind::video, 0);
  p.width = video.width;
  p.height = video.height;
  p.codec = video.codecName;
  if (asset.trackCount(MediaKind::audio) > 0) p.audioPackets = asset.track(MediaKind::audio, 0).sampleCount;
  probeStereoTags(movie, p);
  VideoFrameReader reader(movie, 0);
  while (auto f = reader.next()) {
    p.times.push_back(f->presentationTime);
    float l[4], r[4];
    f->pixels.readRGBA(f->pixels.width() / 4, f->pixels.height() / 2, l);
    f->pixels.readRGBA(3 * f->pixels.width() / 4, f->pixels.height() / 2, r);
    p.leftLevels.push_back(l[1]);
    p.rightLevels.push_back(r[1]);
  }
  return p;
}

class StabilizedExport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testkit::TemporaryDirectory;
    testkit::writeToneMovie(folder_->file("tone.mov"), 0.5);
    writeEyeMovie(folder_->file("right.mov"), allSlots(kFrames));
    writeEyeMovie(folder_->file("left.mov"), allSlots(kFrames), folder_->file("tone.mov"));
    muxEyes(folder_->file("right.mov"), folder_->file("left.mov"), folder_->file("clip.vad"));
    // The right eye misses frame 3.
    writeEyeMovie(folder_->file("right-gap.mov"), {0, 1, 2, 4, 5});
    muxEyes(folder_->file("right-gap.mov"), folder_->file("left.mov"), folder_->file("gap.vad"));
    // The same clip with its sample tables first, cut in half.
    muxEyes(folder_->file("right.mov"), folder_->file("left.mov"), folder_->file("whole.vad"), true);
    const auto size = std::filesystem::file_size(folder_->file("whole.vad"));
    std::filesystem::copy_file(folder_->file("whole.vad"), folder_->file("cut.vad"));
    std::filesystem::resize_file(folder_->file("cut.vad"), size / 2);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::filesystem::path clip() { return folder_->file("clip.vad"); }
  // The frame budget of a whole-clip export: the clip's duration (its audio runs longer than
  // the video) at 30 fps, rounded up.
  static int clipFrameBudget() {
    return static_cast<int>(std::ceil(MediaAsset::open(clip()).duration().seconds() * 30.0 - 1e-9));
  }

  testkit::TemporaryDirectory out_;
  static testkit::TemporaryDirectory* folder_;
};
testkit::TemporaryDirectory* StabilizedExport::folder_ = nullptr;

TEST_F(StabilizedExport, WholeClipForEveryCodec) {
  using Backend = StabilizedSBSERPRenderBackend;
  struct Case {
    StereoVideoCodec codec;
    Backend backend;
    const char* codecName;
    const char* pixelFormat;
    // libx265 and libx264 look 20 and 40 frames ahead at their default preset: they give the
    // clip's six frames back only once the last has come. ProRes gives each frame back at once.
    bool encoderHoldsTheClip;
  };
  const Case cases[] = {
      {StereoVideoCodec::hevc, Backend::cpu, "hevc", "bgra8", true},
      {StereoVideoCodec::h264, Backend::cpu, "h264", "bgra8", true},
      {StereoVideoCodec::hevc, Backend::opencl, "hevc", "bgra8", true},
      {StereoVideoCodec::hevcMain10, Backend::automatic, "hevc", "rgba16float", true},
      {StereoVideoCodec::proRes422, Backend::opencl, "prores", "rgba16float", false},
  };
  StabilizedSBSERPVideoExporter exporter;
  for (const auto& c : cases) {
    const StereoVideoCodec codec = c.codec;
    SCOPED_TRACE(std::string(rawValue(codec)) + " " + std::string(rawValue(c.backend)));
    if (c.backend != Backend::cpu && !exporter.hasOpenCLRenderer()) {
      ADD_FAILURE() << "no OpenCL device (PoCL is expected on every test machine)";
      continue;
    }
    auto o = exportOptions(clip(), out_.file(std::string("sub/") + std::string(rawValue(codec)) + ".mov"));
    o.codec = codec;
    o.renderBackend = c.backend;
    if (!usesBitrateControl(codec)) o.averageBitrate.reset();
    std::vector<std::pair<double, std::string>> progress;
    o.progressHandler = [&](double f, const std::string& m) { progress.emplace_back(f, m); };

    const auto report = exporter.exportVideo(o);

    const Probe p = probe(o.outputURL);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 32);
    EXPECT_EQ(p.codec, c.codecName);
    EXPECT_TRUE(p.sideBySide);
    EXPECT_TRUE(p.equirectangular);
    ASSERT_EQ(p.times.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_NEAR(p.times[static_cast<std::size_t>(i)].seconds(), i / 30.0, 1e-6);
      // Both eyes show the same source frame.
      EXPECT_NEAR(p.leftLevels[static_cast<std::size_t>(i)], 0.15 + 0.12 * i, 0.04);
      EXPECT_NEAR(p.rightLevels[static_cast<std::size_t>(i)], 0.15 + 0.12 * i, 0.04);
    }
    EXPECT_GT(p.audioPackets, 0);

    EXPECT_EQ(report.inputPath, clip().string());
    EXPECT_EQ(report.outputPath, o.outputURL.string());
    EXPECT_EQ(report.leftVideoTrackIndex, 1);
    EXPECT_EQ(report.rightVideoTrackIndex, 0);
    EXPECT_EQ(report.outputWidthPerEye, 32);
    EXPECT_EQ(report.outputWidth, 64);
    EXPECT_EQ(report.outputHeight, 32);
    EXPECT_EQ(report.codec, codec);
    EXPECT_EQ(report.hevcMain10Requested, codec == StereoVideoCodec::hevcMain10);
    EXPECT_EQ(report.nominalFrameRate, 30.0f);
    EXPECT_EQ(report.writtenFrameCount, kFrames);
    EXPECT_DOUBLE_EQ(report.durationSeconds, kFrames / 30.0);
    EXPECT_EQ(report.timelineSampleCount, kFrames);
    EXPECT_EQ(report.smoothingWindowSeconds, 1.5);
    EXPECT_EQ(report.maxCorrectionDeg, 12.0);
    EXPECT_EQ(report.maxAppliedCorrectionDeg, kFrames - 1);
    EXPECT_EQ(report.renderBackend, c.backend == Backend::cpu ? Backend::cpu : Backend::opencl);
    EXPECT_EQ(report.renderPixelFormat, c.pixelFormat);
    EXPECT_FALSE(report.calibrationApplied);
    EXPECT_TRUE(report.includeAudioRequested);
    EXPECT_TRUE(report.audioIncluded);
    EXPECT_EQ(report.sourceAudioTrackCount, 1);
    EXPECT_EQ(report.writtenAudioSampleCount, p.audioPackets);
    EXPECT_FALSE(report.rollingShutterApplied);
    EXPECT_FALSE(report.rollingShutterReadoutSeconds);
    EXPECT_NE(report.note.find("Output packing: sbs. Fisheye-to-ERP remap backend: " +
                               std::string(rawValue(report.renderBackend)) + ". Render pixel format: " + c.pixelFormat),
              std::string::npos);
    EXPECT_TRUE(report.note.ends_with("Average invalid pixel ratio: 0.0.")) << report.note;  // 190 covers 180

    expectProgressOfFramesInMovie(progress, clipFrameBudget(), c.encoderHoldsTheClip);
  }
}

TEST_F(StabilizedExport, TenBitEyesKeepTheirPrecisionIntoTenBitOutput) {
  // One Main10 track serves as both eyes; it is decoded into half floats, not through 8 bits.
  const auto clip10 = out_.file("ten.mov");
  writeEyeMovie(clip10, allSlots(kFrames), {}, VideoCodec::hevcMain10);
  ASSERT_EQ(MediaAsset::open(clip10).track(MediaKind::video, 0).bitsPerRawSample, 10);
  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  for (StereoVideoCodec codec : {StereoVideoCodec::hevcMain10, StereoVideoCodec::hevc}) {
    SCOPED_TRACE(std::string(rawValue(codec)));
    auto o = exportOptions(clip10, out_.file("ten-out.mov"));
    o.leftVideoTrackIndex = o.rightVideoTrackIndex = 0;
    o.codec = codec;
    o.renderBackend = StabilizedSBSERPRenderBackend::opencl;
    const auto report = exporter.exportVideo(o);
    EXPECT_EQ(report.writtenFrameCount, kFrames);
    const Probe p = probe(o.outputURL);
    ASSERT_EQ(p.leftLevels.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_NEAR(p.leftLevels[static_cast<std::size_t>(i)], 0.15 + 0.12 * i, 0.04);
      EXPECT_NEAR(p.rightLevels[static_cast<std::size_t>(i)], 0.15 + 0.12 * i, 0.04);
    }
  }
}

TEST_F(StabilizedExport, SceneClipForEveryCodec) {
  // A clip laid out like the camera's: right eye, left eye, AAC audio, telemetry.
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 64;
  scene.frameCount = 5;
  scene.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 2.0 * f); };
  const auto clipPath = out_.file("scene.vad");
  testkit::writeSyntheticSceneClip(clipPath, scene);
  const MediaAsset source = MediaAsset::open(clipPath);
  ASSERT_EQ(source.trackCount(MediaKind::video), 2);
  ASSERT_EQ(source.trackCount(MediaKind::audio), 1);
  EXPECT_EQ(source.track(MediaKind::video, 1).bitsPerRawSample, 8);  // decoded as 8-bit even for 10-bit output

  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  for (StereoVideoCodec codec :
       {StereoVideoCodec::hevc, StereoVideoCodec::hevcMain10, StereoVideoCodec::h264, StereoVideoCodec::proRes422}) {
    SCOPED_TRACE(std::string(rawValue(codec)));
    auto o = exportOptions(clipPath, out_.file("scene-" + std::string(rawValue(codec)) + ".mov"));
    o.codec = codec;
    o.renderBackend = StabilizedSBSERPRenderBackend::automatic;
    o.outputWidthPerEye = 48;
    o.outputHeightPerEye = 24;
    o.timeline = stillTimeline(scene.frameCount);
    const auto report = exporter.exportVideo(o);

    const Probe p = probe(o.outputURL);
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.height, 24);
    EXPECT_EQ(p.codec, codec == StereoVideoCodec::proRes422 ? "prores" : codec == StereoVideoCodec::h264 ? "h264" : "hevc");
    EXPECT_TRUE(p.sideBySide);
    EXPECT_TRUE(p.equirectangular);
    ASSERT_EQ(p.times.size(), static_cast<std::size_t>(scene.frameCount));
    for (std::size_t i = 0; i < p.times.size(); ++i) EXPECT_NEAR(p.times[i].seconds(), static_cast<double>(i) / 30.0, 1e-6);
    EXPECT_EQ(p.audioPackets, source.track(MediaKind::audio, 0).sampleCount);

    EXPECT_EQ(report.writtenFrameCount, scene.frameCount);
    EXPECT_EQ(report.outputWidth, 96);
    EXPECT_EQ(report.outputHeightPerEye, 24);
    EXPECT_EQ(report.renderBackend, StabilizedSBSERPRenderBackend::opencl);
    EXPECT_EQ(report.renderPixelFormat, usesTenBitRender(codec) ? "rgba16float" : "bgra8");
    EXPECT_EQ(report.hevcMain10Requested, codec == StereoVideoCodec::hevcMain10);
    EXPECT_TRUE(report.audioIncluded);
    EXPECT_EQ(report.writtenAudioSampleCount, p.audioPackets);
    EXPECT_EQ(report.sourceAudioTrackCount, 1);
    EXPECT_NEAR(report.durationSeconds, scene.frameCount / 30.0, 1e-9);
  }
}

TEST_F(StabilizedExport, WindowFrameBudgetAndMaxFrames) {
  struct Case {
    std::optional<double> start, end;
    std::optional<std::int64_t> maxFrames;
    std::vector<int> wantSlots;
    std::string lastProgress;
  };
  const Case cases[] = {
      {0.1, 0.2, std::nullopt, {3, 4, 5}, "Rendering frame 3/3"},
      {0.1, std::nullopt, 2, {3, 4}, "Rendering frame 2/2"},
      {-3.0, std::nullopt, 4, {0, 1, 2, 3}, "Rendering frame 4/4"},
      {std::nullopt, 0.1, std::nullopt, {0, 1, 2}, "Rendering frame 3/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.value_or(-1) << " " << c.end.value_or(-1));
    auto o = exportOptions(clip(), out_.file("window.mov"));
    o.startSeconds = c.start;
    o.endSeconds = c.end;
    o.maxFrames = c.maxFrames;
    std::string last;
    o.progressHandler = [&](double, const std::string& m) {
      if (m.starts_with("Rendering frame")) last = m;
    };
    const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
    const Probe p = probe(o.outputURL);
    ASSERT_EQ(p.times.size(), c.wantSlots.size());
    EXPECT_EQ(report.writtenFrameCount, static_cast<std::int64_t>(c.wantSlots.size()));
    for (std::size_t i = 0; i < p.times.size(); ++i) {
      EXPECT_NEAR(p.times[i].seconds(), static_cast<double>(i) / 30.0, 1e-6);  // the movie starts at zero
      EXPECT_NEAR(p.leftLevels[i], 0.15 + 0.12 * c.wantSlots[i], 0.04);
    }
    // The timeline index follows the window: its last frame's angle is the slot.
    EXPECT_EQ(report.maxAppliedCorrectionDeg, c.wantSlots.back());
    EXPECT_EQ(last, c.lastProgress);
    EXPECT_GT(report.writtenAudioSampleCount, 0);
  }
}

TEST_F(StabilizedExport, MaxFramesZeroWritesAnEmptyMovie) {
  auto o = exportOptions(clip(), out_.file("empty.mov"));
  o.maxFrames = 0;
  o.includeAudio = false;
  o.outputWidthPerEye = 8;  // raised to 16
  o.outputHeightPerEye = 8;
  const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
  EXPECT_EQ(report.writtenFrameCount, 0);
  EXPECT_EQ(report.durationSeconds, 0.0);
  EXPECT_EQ(report.maxAppliedCorrectionDeg, 0.0);
  EXPECT_EQ(report.outputWidthPerEye, 16);
  EXPECT_EQ(report.outputHeightPerEye, 16);
  EXPECT_EQ(report.outputWidth, 32);
  EXPECT_FALSE(report.audioIncluded);
  EXPECT_EQ(report.sourceAudioTrackCount, 1);
  EXPECT_EQ(report.writtenAudioSampleCount, 0);
  EXPECT_TRUE(report.note.ends_with("Average invalid pixel ratio: 0.0."));
  EXPECT_TRUE(std::filesystem::exists(o.outputURL));
}

TEST_F(StabilizedExport, EyesArePairedByTime) {
  // The right eye misses frame 3: that left frame is dropped alone, every other pair matches,
  // and the timeline keeps its place (the last frame uses index 5).
  auto o = exportOptions(folder_->file("gap.vad"), out_.file("gap.mov"));
  const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
  const Probe p = probe(o.outputURL);
  const std::vector<int> slots{0, 1, 2, 4, 5};
  ASSERT_EQ(p.times.size(), slots.size());
  EXPECT_EQ(report.writtenFrameCount, 5);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_NEAR(p.leftLevels[i], 0.15 + 0.12 * slots[i], 0.04);
    EXPECT_NEAR(p.rightLevels[i], 0.15 + 0.12 * slots[i], 0.04);
  }
  EXPECT_EQ(report.maxAppliedCorrectionDeg, 5.0);
}

// The first frame of a movie.
PixelBuffer firstFrame(const std::filesystem::path& movie) {
  VideoFrameReader reader(movie, 0);
  auto f = reader.next();
  return f ? f->pixels : PixelBuffer();
}

// Mean absolute difference of the green channel between a's columns [ax, ax + w) and b's
// columns [bx, bx + w), over every row.
double columnsDifference(const PixelBuffer& a, int ax, const PixelBuffer& b, int bx, int w) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < w; ++x) {
      float p[4], q[4];
      a.readRGBA(ax + x, y, p);
      b.readRGBA(bx + x, y, q);
      sum += std::fabs(p[1] - q[1]) + std::fabs(p[0] - q[0]);
      ++n;
    }
  return sum / n;
}

TEST_F(StabilizedExport, EyesThatNeverPairGiveNoMovie) {
  // The eyes show alternate frames, a frame apart: no frame of one eye has its pair, so nothing
  // could be rendered, and no movie without a picture is left as done.
  const auto even = out_.file("even.mov"), odd = out_.file("odd.mov"), clip = out_.file("alternate.vad");
  writeEyeMovie(even, {0, 2, 4});
  writeEyeMovie(odd, {1, 3, 5});
  muxEyes(odd, even, clip);
  auto o = exportOptions(clip, out_.file("new/alternate.mov"));
  o.includeAudio = false;
  try {
    const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
    ADD_FAILURE() << "exported " << report.writtenFrameCount << " frames";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::readerFailed);
    EXPECT_STREQ(e.what(), "Movie reader failed: no frame of the range from 0.000 s to 0.200 s could be read from both eyes");
  }
  EXPECT_FALSE(std::filesystem::exists(out_.file("new")));
}

TEST_F(StabilizedExport, RightEyeAlignmentAndResidualGridsOnEachBackend) {
  using Backend = StabilizedSBSERPRenderBackend;
  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  int run = 0;
  auto exportFrame = [&](Backend backend, auto change) {
    auto o = exportOptions(clip(), out_.file("frame" + std::to_string(run++) + ".mov"));
    o.maxFrames = 1;
    o.includeAudio = false;
    o.averageBitrate = 20'000'000;
    o.renderBackend = backend;
    change(o);
    const auto report = exporter.exportVideo(o);
    return std::make_pair(report, firstFrame(o.outputURL));
  };
  StereoAlignmentCalibration calibration;
  ManualEyeAlignment shift;
  shift.translateXNormalized = 0.25;  // 8 of the eye's 32 pixels to the right
  calibration.erpSpaceAlignment = shift;
  auto none = [](StabilizedSBSERPVideoOptions&) {};
  auto aligned = [&](StabilizedSBSERPVideoOptions& o) { o.calibration = calibration; };

  const auto [plainReport, plain] = exportFrame(Backend::cpu, none);
  EXPECT_FALSE(plainReport.calibrationApplied);
  for (Backend backend : {Backend::cpu, Backend::opencl}) {
    SCOPED_TRACE(std::string(rawValue(backend)));
    const auto [report, frame] = exportFrame(backend, aligned);
    EXPECT_TRUE(report.calibrationApplied);
    // The right eye moved 8 pixels to the right; the left eye did not move.
    EXPECT_LT(columnsDifference(frame, 32 + 8, plain, 32, 24), 0.03);
    EXPECT_GT(columnsDifference(frame, 32, plain, 32, 32), 0.1);
    EXPECT_LT(columnsDifference(frame, 0, plain, 0, 32), 0.03);

    // With a right-eye rotation the rotation carries the alignment: the picture shift is not applied.
    const auto [rotatedReport, rotated] = exportFrame(backend, [&](StabilizedSBSERPVideoOptions& o) {
      o.calibration = calibration;
      o.rightEyeAlignmentRotation = StabilizationQuaternion::identity();
    });
    EXPECT_TRUE(rotatedReport.calibrationApplied);
    EXPECT_LT(columnsDifference(rotated, 32, plain, 32, 32), 0.03);
  }

  // Residual grids: a constant grid moving every sample 4 pixels right, on OpenCL only.
  ResidualWarpGrids grids;
  grids.eyeCount = 2;
  grids.gridSize = 4;
  std::vector<float> grid(4 * 4 * 2, 0.0f);
  for (std::size_t i = 0; i < grid.size(); i += 2) grid[i] = 0.125f;
  grids.grids = {{grid}, {grid}};  // one analysed frame, reused
  auto warped = [&](StabilizedSBSERPVideoOptions& o) {
    o.residualGrids = grids;
    o.residualStrength = 1.0;
  };
  const auto [cpuReport, cpuFrame] = exportFrame(Backend::cpu, warped);
  EXPECT_LT(columnsDifference(cpuFrame, 0, plain, 0, 64), 0.02);  // held, not applied
  const auto [gpuReport, gpuFrame] = exportFrame(Backend::opencl, warped);
  EXPECT_LT(columnsDifference(gpuFrame, 0, plain, 4, 28), 0.03);
  EXPECT_LT(columnsDifference(gpuFrame, 32, plain, 36, 28), 0.03);
  EXPECT_GT(columnsDifference(gpuFrame, 0, plain, 0, 64), 0.05);

  // Grids without any frame are never indexed: the frame is rendered unwarped.
  grids.grids = {{}, {}};
  const auto [emptyReport, emptyFrame] = exportFrame(Backend::opencl, warped);
  EXPECT_LT(columnsDifference(emptyFrame, 0, plain, 0, 64), 0.03);
}

TEST_F(StabilizedExport, VisualCalibrationRunsOnlyWhenItsGatesPass) {
  using Backend = StabilizedSBSERPRenderBackend;
  StabilizedSBSERPVideoExporter exporter;
  ASSERT_TRUE(exporter.hasOpenCLRenderer()) << "PoCL is expected on every test machine";
  struct Case {
    const char* name;
    Backend backend;
    RollingShutterCalibrationSource source;
    bool wantCalibration;
  };
  const Case cases[] = {
      {"opencl", Backend::opencl, RollingShutterCalibrationSource::physicalMetadata, true},
      {"cpu", Backend::cpu, RollingShutterCalibrationSource::physicalMetadata, false},
      {"manual override", Backend::opencl, RollingShutterCalibrationSource::manualOverride, false},
  };
  auto calibratingOptions = [&](Backend backend, RollingShutterCalibrationSource source, const char* name) {
    auto o = exportOptions(clip(), out_.file(name));
    o.includeAudio = false;
    o.renderBackend = backend;
    o.rollingShutterCorrectionEnabled = true;
    o.rollingShutterVisualCalibrationEnabled = true;
    o.rollingShutterReadoutSeconds = 0.01;
    RollingShutterAutoCalibrationReport telemetry;
    telemetry.source = source;
    telemetry.selectedReadoutSeconds = 0.01;
    telemetry.selectedStrength = 1.0;
    telemetry.selectedScanDirection = "topToBottom";
    o.rollingShutterAutoCalibration = telemetry;
    return o;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = calibratingOptions(c.backend, c.source, "rs.mov");
    const RollingShutterAutoCalibrationReport telemetry = *o.rollingShutterAutoCalibration;
    std::vector<std::string> messages;
    o.progressHandler = [&](double, const std::string& m) { messages.push_back(m); };

    const auto report = exporter.exportVideo(o);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1] == "Calibrating rolling shutter", c.wantCalibration);
    ASSERT_TRUE(report.rollingShutterAutoCalibration);
    const auto& record = *report.rollingShutterAutoCalibration;
    if (c.wantCalibration) {
      EXPECT_TRUE(record.visualCandidateCount > 0 || record.visualNote) << "the refinement left no trace";
      EXPECT_TRUE(report.rollingShutterApplied);
    } else if (c.source == RollingShutterCalibrationSource::manualOverride) {
      EXPECT_EQ(record.visualNote, "Visual rolling-shutter calibration skipped: manual readout override is active.");
      EXPECT_TRUE(report.rollingShutterApplied);
      EXPECT_EQ(report.rollingShutterReadoutSeconds, 0.01);
    } else {
      EXPECT_EQ(record, telemetry);
      EXPECT_FALSE(report.rollingShutterApplied);  // no row correction on the CPU
    }
    EXPECT_EQ(report.writtenFrameCount, kFrames);
  }

  // Cancelling while the calibration runs ends the export; it is not taken for a failed calibration.
  auto o = calibratingOptions(Backend::opencl, RollingShutterCalibrationSource::physicalMetadata, "cancelled.mov");
  o.progressHandler = [](double, const std::string& m) {
    if (m == "Calibrating rolling shutter") throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(exporter.exportVideo(o), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(out_.file("cancelled.mov")));
}

using testkit::readAll;

TEST_F(StabilizedExport, ConfigurationErrorsComeBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    void (*change)(StabilizedSBSERPVideoOptions&);
    std::string what;
  };
  const Case cases[] = {
      {"left index", [](auto& o) { o.leftVideoTrackIndex = 2; }, "Missing video track at zero-based index 2"},
      {"both indices", [](auto& o) { o.leftVideoTrackIndex = -1; o.rightVideoTrackIndex = 5; },
       "Missing video track at zero-based index -1"},
      {"right index", [](auto& o) { o.rightVideoTrackIndex = 2; }, "Missing video track at zero-based index 2"},
      {"mv-hevc with hevc", [](auto& o) { o.outputPacking = StabilizedERPOutputPacking::mvhevc; },
       "MV-HEVC ERP export requires HEVC Main10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TemporaryDirectory dir;
    auto o = exportOptions(clip(), dir.file("new/out.mov"));
    c.change(o);
    try {
      StabilizedSBSERPVideoExporter().exportVideo(o);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.what);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
  }

  // Sizes and residual grids that cannot be made are refused before anything is written too.
  for (int variant = 0; variant < 3; ++variant) {
    testkit::TemporaryDirectory dir;
    auto o = exportOptions(clip(), dir.file("new/out.mov"));
    if (variant == 0) {
      o.outputWidthPerEye = 100'000;
    } else if (variant == 1) {
      o.outputHeightPerEye = 17;  // the encoders need an even height
    } else {
      o.renderBackend = StabilizedSBSERPRenderBackend::opencl;
      o.residualGrids = ResidualWarpGrids{.eyeCount = 2, .gridSize = 4, .grids = {{std::vector<float>(3)}, {}}};
    }
    EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
  }

  // Ten-bit output on the CPU backend.
  testkit::TemporaryDirectory dir;
  auto o = exportOptions(clip(), dir.file("new/out.mov"));
  o.codec = StereoVideoCodec::hevcMain10;
  StabilizedSBSERPVideoExporter exporter;
  try {
    exporter.exportVideo(o);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), exporter.hasOpenCLRenderer() ? Error::Kind::unsupportedRenderBackend
                                                     : Error::Kind::openclRendererUnavailable);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
}

TEST_F(StabilizedExport, AFailedExportLeavesTheEarlierMovie) {
  const auto target = out_.file("keep.mov");
  { std::ofstream(target, std::ios::binary) << "earlier movie"; }
  auto o = exportOptions(clip(), target);
  o.progressHandler = [](double, const std::string& m) {
    if (m.starts_with("Rendering frame 3/")) throw std::runtime_error("stop");
  };
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), std::runtime_error);
  EXPECT_EQ(readAll(target), "earlier movie");
  EXPECT_EQ(testkit::namesIn(out_.path()), std::vector<std::string>{"keep.mov"});  // no temporary file left

  // A complete export replaces it.
  o.progressHandler = nullptr;
  StabilizedSBSERPVideoExporter().exportVideo(o);
  EXPECT_EQ(probe(target).times.size(), static_cast<std::size_t>(kFrames));
}

TEST_F(StabilizedExport, AReaderFailingPartWayFailsTheExport) {
  // The cut clip's sample tables promise frames whose data is gone or only partly there.
  const auto target = out_.file("cut.mov");
  { std::ofstream(target, std::ios::binary) << "earlier movie"; }
  auto o = exportOptions(folder_->file("cut.vad"), target);
  testkit::StandardErrorCapture stderrCapture;  // FFmpeg's complaints belong in the error
  try {
    const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
    ADD_FAILURE() << "a truncated clip exported " << report.writtenFrameCount << " frames without an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::readerFailed) << e.what();
    EXPECT_TRUE(std::string(e.what()).starts_with("Movie reader failed: ")) << e.what();
  }
  EXPECT_EQ(stderrCapture.text(), "");
  EXPECT_EQ(readAll(target), "earlier movie");
}

TEST_F(StabilizedExport, AFailingWriterEndsTheExportAtOnce) {
  // The output folder disappears while the movie is being written: the writer cannot put the
  // movie in place, and the export fails with the writer's reason instead of waiting.
  testkit::TemporaryDirectory dir;
  auto o = exportOptions(clip(), dir.file("gone/out.mov"));
  o.progressHandler = [&](double, const std::string& m) {
    if (m.starts_with("Rendering frame 2/")) std::filesystem::remove_all(dir.file("gone"));
  };
  try {
    StabilizedSBSERPVideoExporter().exportVideo(o);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::writerFailed);
    EXPECT_TRUE(std::string(e.what()).starts_with("Movie writer failed: ")) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(o.outputURL));
}

TEST_F(StabilizedExport, MissingInputIsAClearError) {
  auto o = exportOptions(out_.file("nothing.vad"), out_.file("out.mov"));
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), MediaError);
  EXPECT_FALSE(std::filesystem::exists(o.outputURL));
}

}  // namespace
}  // namespace qm
