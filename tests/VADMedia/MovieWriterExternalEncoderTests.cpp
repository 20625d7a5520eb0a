// The movie writer driven with an encoder of its own: frames of several views go to the
// encoder, its samples are muxed with decode times from its reorder depth, and its sample
// entry replaces the muxer's before the stereo boxes are added.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
}

#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;
using mediatest::syntheticFrame;

// Emits frame k's sample in the order 0, 2, 1, 4, 3, ...: one frame of reordering. Fails on
// the frame index given as `failAt`.
class ReorderingEncoder : public MovieVideoEncoder {
 public:
  explicit ReorderingEncoder(int views, std::int64_t failAt = -1) : views_(views), failAt_(failAt) {}
  int viewCount() const override { return views_; }
  int reorderDepth() const override { return 1; }
  std::vector<std::uint8_t> codecConfiguration() const override { return {1, 2, 3, 4, 5, 6, 7, 8}; }
  std::vector<EncodedVideoSample> encode(const std::vector<PixelBuffer>& pictures, std::int64_t pts) override {
    if (pts == failAt_) throw std::runtime_error("the test encoder gives up");
    ++frames;
    views.push_back(static_cast<int>(pictures.size()));
    if (pts == 0) return {sample(0)};
    if (held_) {
      auto out = std::vector<EncodedVideoSample>{sample(pts), sample(*held_)};
      held_.reset();
      return out;
    }
    held_ = pts;
    return {};
  }
  std::vector<EncodedVideoSample> flush() override {
    if (!held_) return {};
    auto out = std::vector<EncodedVideoSample>{sample(*held_)};
    held_.reset();
    return out;
  }
  std::string sampleEntry() const override {
    std::string entry("\0\0\0\x28hvc1", 8);
    entry += std::string(24, '\0');
    entry += std::string("\0\0\0\x08test", 8);
    return entry;
  }

  int frames = 0;
  std::vector<int> views;

 private:
  static EncodedVideoSample sample(std::int64_t pts) { return {{0, 0, 0, 1, static_cast<std::uint8_t>(pts)}, pts, pts == 0}; }
  int views_;
  std::int64_t failAt_;
  std::optional<std::int64_t> held_;
};

MovieWriterSettings settingsWith(const std::filesystem::path& out, std::shared_ptr<MovieVideoEncoder> encoder) {
  MovieWriterSettings s;
  s.outputPath = out;
  s.width = 32;
  s.height = 16;
  s.frameRate = {30, 1};
  s.videoEncoder = std::move(encoder);
  s.stereoMetadata.hasLeftStereoEyeView = s.stereoMetadata.hasRightStereoEyeView = true;
  return s;
}

TEST(MovieWriterExternalEncoder, MuxesTheSamplesAndPutsTheEncodersSampleEntry) {
  ScratchFolder folder;
  auto encoder = std::make_shared<ReorderingEncoder>(2);
  const auto out = folder.path / "two-views.mov";
  MovieWriter writer(settingsWith(out, encoder));
  const PixelBuffer view = syntheticFrame(PixelFormat::BGRA8, 32, 16, 0);
  for (int f = 0; f < 5; ++f) writer.appendViews({view, view}, MediaTime{f * 20, 600});
  writer.finish();
  EXPECT_EQ(encoder->frames, 5);
  EXPECT_EQ(encoder->views, std::vector<int>(5, 2));

  const auto entry = media::firstSampleEntry(out, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->substr(4, 4), "hvc1");
  EXPECT_EQ(entry->substr(36, 4), "test");  // the encoder's own box ...
  EXPECT_NE(entry->find("vexu"), std::string::npos);  // ... then the stereo boxes

  // Every sample, in decode order, with increasing decode times and its own presentation time.
  AVFormatContext* fc = nullptr;
  ASSERT_EQ(avformat_open_input(&fc, out.c_str(), nullptr, nullptr), 0);
  AVPacket* p = av_packet_alloc();
  std::vector<std::int64_t> pts, dts;
  while (av_read_frame(fc, p) >= 0) {
    pts.push_back(p->pts);
    dts.push_back(p->dts);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  const AVRational timeBase = fc->streams[0]->time_base;
  avformat_close_input(&fc);
  ASSERT_EQ(pts.size(), 5u);
  const std::int64_t frame = av_rescale_q(1, AVRational{1, 30}, timeBase);
  const std::vector<std::int64_t> decodeOrder{0, 2, 1, 4, 3};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(pts[i], decodeOrder[i] * frame) << i;
    EXPECT_LE(dts[i], pts[i]) << i;
    if (i > 0) {
      EXPECT_GT(dts[i], dts[i - 1]) << i;
    }
  }
}

TEST(MovieWriterExternalEncoder, MisuseAndEncoderFailures) {
  ScratchFolder folder;
  const auto out = folder.path / "out.mov";
  { std::ofstream(out) << "earlier movie"; }
  const PixelBuffer view = syntheticFrame(PixelFormat::BGRA8, 32, 16, 0);
  const PixelBuffer wrongSize = syntheticFrame(PixelFormat::BGRA8, 16, 16, 0);
  {
    MovieWriter writer(settingsWith(out, std::make_shared<ReorderingEncoder>(2)));
    EXPECT_THROW(writer.appendViews({view}, MediaTime{0, 600}), MediaError);            // one view of two
    EXPECT_THROW(writer.appendViews({view, wrongSize}, MediaTime{0, 600}), MediaError);  // a view of another size
    EXPECT_THROW(writer.appendFrame(view, MediaTime{0, 600}), MediaError);               // appendFrame gives one view
    EXPECT_EQ(writer.status(), WriterStatus::writing);
    writer.appendViews({view, view}, MediaTime{0, 600});
    writer.cancel();
  }
  {
    MovieWriterSettings plain = settingsWith(out, nullptr);
    MovieWriter writer(plain);
    EXPECT_THROW(writer.appendViews({view, view}, MediaTime{0, 600}), MediaError);
  }
  {
    MovieWriter writer(settingsWith(out, std::make_shared<ReorderingEncoder>(2, 2)));
    writer.appendViews({view, view}, MediaTime{0, 600});
    writer.appendViews({view, view}, MediaTime{20, 600});
    try {
      writer.appendViews({view, view}, MediaTime{40, 600});
      ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
      EXPECT_NE(std::string(e.what()).find("the test encoder gives up"), std::string::npos) << e.what();
    }
    EXPECT_EQ(writer.status(), WriterStatus::failed);
    EXPECT_THROW(writer.finish(), MediaError);
  }
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier movie");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

}  // namespace
}  // namespace qm
