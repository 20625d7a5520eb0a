#include <gtest/gtest.h>

#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VADMedia/MediaTestSupport.hpp"

#include <cstring>
#include <fstream>

namespace qm {
namespace {

using mediatest::ScratchFolder;
using mediatest::syntheticFrame;

struct StreamProbe {
  std::string codec, profile, pixelFormat, tag;
  int primaries = 0, transfer = 0, matrix = 0, width = 0, height = 0;
  AVRational frameRate{0, 1};
  std::int64_t frames = 0;
};

StreamProbe probeVideo(const std::filesystem::path& path) {
  AVFormatContext* fc = nullptr;
  EXPECT_EQ(avformat_open_input(&fc, path.c_str(), nullptr, nullptr), 0);
  avformat_find_stream_info(fc, nullptr);
  StreamProbe p;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVStream* st = fc->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    p.codec = avcodec_get_name(par->codec_id);
    const char* prof = avcodec_profile_name(par->codec_id, par->profile);
    p.profile = prof ? prof : "";
    const char* pf = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    p.pixelFormat = pf ? pf : "";
    for (int k = 0; k < 4; ++k) p.tag.push_back(static_cast<char>((par->codec_tag >> (8 * k)) & 0xFF));
    p.primaries = par->color_primaries;
    p.transfer = par->color_trc;
    p.matrix = par->color_space;
    p.width = par->width;
    p.height = par->height;
    p.frameRate = st->avg_frame_rate;
    p.frames = st->nb_frames;
    break;
  }
  avformat_close_input(&fc);
  return p;
}

struct CodecCase {
  VideoCodec codec;
  const char* codecName;
  const char* profile;
  const char* pixelFormat;
  const char* tag;
};

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, EncodesReadsBackAndTagsTheStream) {
  const CodecCase c = GetParam();
  ScratchFolder folder;
  const auto out = folder / "out.mov";
  const PixelFormat format = isTenBit(c.codec) ? PixelFormat::RGBAHalf : PixelFormat::BGRA8;
  const int frames = 6;
  MovieWriterSettings s;
  s.outputPath = out;
  s.codec = c.codec;
  s.width = 128;
  s.height = 96;
  s.frameRate = {30000, 1001};
  s.averageBitRate = 20'000'000;
  {
    MovieWriter writer(s);
    for (int i = 0; i < frames; ++i)
      writer.appendFrame(syntheticFrame(format, 128, 96, i), MediaTime{i * 1001LL, 30000});
    writer.finish();
    EXPECT_EQ(writer.status(), WriterStatus::completed);
    EXPECT_EQ(writer.writtenFrameCount(), frames);
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.mov"});

  const StreamProbe p = probeVideo(out);
  EXPECT_EQ(p.codec, c.codecName);
  EXPECT_EQ(p.profile, c.profile);
  EXPECT_EQ(p.pixelFormat, c.pixelFormat);
  EXPECT_EQ(p.tag, c.tag);
  EXPECT_EQ(p.primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(p.transfer, AVCOL_TRC_BT709);
  EXPECT_EQ(p.matrix, AVCOL_SPC_BT709);
  EXPECT_EQ(p.frameRate.num * 1001, p.frameRate.den * 30000) << p.frameRate.num << "/" << p.frameRate.den;
  EXPECT_EQ(p.frames, frames);

  const MediaAsset asset = MediaAsset::open(out);
  ASSERT_EQ(asset.trackCount(MediaKind::video), 1);
  EXPECT_EQ(asset.track(MediaKind::video, 0).frameRate.num * 1001, asset.track(MediaKind::video, 0).frameRate.den * 30000);
  EXPECT_EQ(asset.track(MediaKind::video, 0).width, 128);

  VideoFrameReader reader(out, 0, {.pixelFormat = format});
  int n = 0;
  while (auto f = reader.next()) {
    EXPECT_EQ(f->presentationTime, (MediaTime{n * 1001LL, 30000}));
    EXPECT_GT(mediatest::psnr(f->pixels, syntheticFrame(format, 128, 96, n)), 40.0) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(n, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecRoundTrip,
    ::testing::Values(CodecCase{VideoCodec::hevc, "hevc", "Main", "yuv420p", "hvc1"},
                      CodecCase{VideoCodec::hevcMain10, "hevc", "Main 10", "yuv420p10le", "hvc1"},
                      CodecCase{VideoCodec::h264, "h264", "High", "yuv420p", "avc1"},
                      CodecCase{VideoCodec::proRes422, "prores", "Standard", "yuv422p10le", "apcn"}),
    [](const auto& testInfo) {
      std::string n(rawValue(testInfo.param.codec));
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

// A grey ramp finer than 8 bits keeps more than 256 levels through the 10-bit codecs.
TEST(MovieWriter, TenBitCodecsKeepHalfFloatPrecision) {
  for (VideoCodec codec : {VideoCodec::hevcMain10, VideoCodec::proRes422}) {
    ScratchFolder folder;
    MovieWriterSettings s{.outputPath = folder / "ramp.mov", .codec = codec, .width = 1024, .height = 16};
    s.averageBitRate = 50'000'000;
    s.encoderPreset = "ultrafast";
    PixelBuffer ramp(PixelFormat::RGBAHalf, 1024, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 1024; ++x) {
        const float v = 0.25f + 0.5f * static_cast<float>(x) / 1023.0f;
        const float rgba[4] = {v, v, v, 1.0f};
        ramp.writeRGBA(x, y, rgba);
      }
    MovieWriter writer(s);
    writer.appendFrame(ramp, MediaTime{0, 30});
    writer.appendFrame(ramp, MediaTime{1, 30});
    writer.finish();
    VideoFrameReader reader(s.outputPath, 0, {.pixelFormat = PixelFormat::RGBAHalf});
    auto f = reader.next();
    ASSERT_TRUE(f);
    std::set<std::uint16_t> levels;
    for (int x = 0; x < 1024; ++x) {
      std::uint16_t h;
      std::memcpy(&h, f->pixels.row(8) + 8 * x + 2, 2);  // green
      levels.insert(h);
    }
    EXPECT_GT(levels.size(), 300u) << rawValue(codec);
  }
}

TEST(MovieWriter, RejectsBadSettingsAndFramesWithoutFailingOrLeavingFiles) {
  ScratchFolder folder;
  auto settings = [&](int w, int h, Rational r) {
    return MovieWriterSettings{.outputPath = folder / "x.mov", .codec = VideoCodec::h264, .width = w, .height = h, .frameRate = r};
  };
  EXPECT_THROW(MovieWriter(settings(15, 16, {30, 1})), MediaError);
  EXPECT_THROW(MovieWriter(settings(16, 8, {30, 1})), MediaError);
  EXPECT_THROW(MovieWriter(settings(16, 16, {0, 1})), MediaError);
  MovieWriter writer(settings(32, 32, {30, 1}));
  try {
    writer.appendFrame(PixelBuffer(PixelFormat::BGRA8, 16, 32), MediaTime{0, 30});
    FAIL() << "a frame of the wrong size was accepted";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::invalidArgument);
  }
  EXPECT_EQ(writer.status(), WriterStatus::writing);
  writer.cancel();
  EXPECT_EQ(writer.status(), WriterStatus::cancelled);
  EXPECT_TRUE(folder.names().empty());
  try {
    writer.appendFrame(PixelBuffer(PixelFormat::BGRA8, 32, 32), MediaTime{0, 30});
    FAIL() << "a cancelled writer accepted a frame";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::cancelled);
  }
}

TEST(MovieWriter, UnwritableFolderFailsCleanlyAndEarlierOutputSurvivesAnAbandonedWrite) {
  ScratchFolder folder;
  const auto blocker = folder / "file";
  { std::ofstream(blocker) << "not a folder"; }
  try {
    MovieWriter w(MovieWriterSettings{.outputPath = blocker / "out.mov", .width = 32, .height = 32});
    FAIL() << "writing below a regular file succeeded";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::writeFailed);
    EXPECT_NE(std::string(e.what()).find((blocker / "out.mov").string()), std::string::npos) << e.what();
  }

  const auto out = folder / "keep.mov";
  { std::ofstream(out) << "earlier output"; }
  {
    MovieWriter w(MovieWriterSettings{.outputPath = out, .codec = VideoCodec::h264, .width = 32, .height = 32});
    w.appendFrame(PixelBuffer(PixelFormat::BGRA8, 32, 32), MediaTime{0, 30});
    EXPECT_EQ(folder.names().size(), 2u);  // file and keep.mov: the movie being written has no name yet
  }  // destroyed without finish()
  EXPECT_EQ((std::vector<std::string>{"file", "keep.mov"}), folder.names());
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "earlier output");
}

TEST(MovieWriter, FailureInTheCommitStepRemovesTheTemporaryFileAndLaterCallsFailAtOnce) {
  ScratchFolder folder;
  const auto out = folder / "keep.mov";
  { std::ofstream(out) << "earlier output"; }
  MovieWriterSettings s{.outputPath = out, .codec = VideoCodec::h264, .width = 32, .height = 32};
  s.beforeCommit = [](const std::filesystem::path&) { throw std::runtime_error("checksum mismatch"); };
  MovieWriter w(s);
  w.appendFrame(PixelBuffer(PixelFormat::BGRA8, 32, 32), MediaTime{0, 30});
  EXPECT_THROW(w.finish(), MediaError);
  EXPECT_EQ(w.status(), WriterStatus::failed);
  EXPECT_NE(w.errorMessage().find("checksum mismatch"), std::string::npos) << w.errorMessage();
  EXPECT_THROW(w.appendFrame(PixelBuffer(PixelFormat::BGRA8, 32, 32), MediaTime{1, 30}), MediaError);
  EXPECT_THROW(w.finish(), MediaError);
  EXPECT_EQ((std::vector<std::string>{"keep.mov"}), folder.names());
}

// libx265 corrupts its heap on pictures narrower than 64 pixels unless the writer steers it
// around the faulty pass; repeated small writes made that crash the process.
TEST(MovieWriter, NarrowHEVCPicturesEncodeAndDecode) {
  ScratchFolder folder;
  for (auto [w, h] : {std::pair{16, 16}, std::pair{32, 32}, std::pair{48, 32}, std::pair{16, 64}}) {
    for (VideoCodec codec : {VideoCodec::hevc, VideoCodec::hevcMain10}) {
      const auto out = folder / "narrow.mov";
      MovieWriterSettings s{.outputPath = out, .codec = codec, .width = w, .height = h, .frameRate = {30, 1}};
      {
        MovieWriter writer(s);
        for (int i = 0; i < 4; ++i) writer.appendFrame(syntheticFrame(PixelFormat::BGRA8, w, h, i), MediaTime{i, 30});
        writer.finish();
      }
      VideoFrameReader reader(out, 0);
      int n = 0;
      while (reader.next()) ++n;
      EXPECT_EQ(n, 4) << w << " x " << h << " " << rawValue(codec);
    }
  }
}

}  // namespace
}  // namespace qm
