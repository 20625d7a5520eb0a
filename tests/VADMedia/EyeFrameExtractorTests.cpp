// Eye stills: the PNG is the decoded frame showing at the requested time, turned by the track's
// display matrix; the clip's end gives the last frame; times outside the clip, bad indices and
// outputs that are the clip are refused without touching earlier files.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "VADCore/AtomicFile.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADMedia/EyeFrameExtractor.hpp"
#include "VADMedia/EyeFrameExtractorError.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/SyntheticSceneClip.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;

// Every decoded frame of one video track, in order.
std::vector<PixelBuffer> decodedFrames(const std::filesystem::path& clip, int videoTrack) {
  VideoFrameReader reader(clip, videoTrack, {.readAhead = 0});
  std::vector<PixelBuffer> frames;
  while (auto f = reader.next()) frames.push_back(f->pixels);
  return frames;
}

// Whether picture `b` is `a` with source pixel (x, y) moved to where(x, y).
template <typename Where>
bool samePixels(const PixelBuffer& a, const PixelBuffer& b, Where where) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const auto [dx, dy] = where(x, y);
      if (std::memcmp(a.row(y) + 4 * x, b.row(dy) + 4 * dx, 4) != 0) return false;
    }
  return true;
}

struct SceneClip {
  ScratchFolder folder;
  std::filesystem::path clip = folder / "scene.vad";
  SceneClip() {
    testkit::SyntheticSceneSettings setup;
    setup.width = 48;
    setup.height = 32;
    setup.frameCount = 6;  // 30 fps: frame k at k/30 s, the clip lasts 0.2 s
    setup.audio = false;
    setup.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 4.0 * f); };
    testkit::writeSyntheticSceneClip(clip, setup);
  }
};

TEST(EyeFrameExtractor, WritesTheDecodedFrameShowingAtTheTimeAndTheLastFrameAtTheClipsEnd) {
  SceneClip scene;
  const auto left = decodedFrames(scene.clip, 1), right = decodedFrames(scene.clip, 0);
  ASSERT_EQ(left.size(), 6u);
  const MediaAsset asset = MediaAsset::open(scene.clip);
  const double duration = asset.duration().seconds();
  ASSERT_NEAR(duration, 0.2, 1e-6);
  struct Case {
    double time;
    int frame;
  };
  for (const Case c : {Case{0.0, 0}, Case{0.1, 3}, Case{0.12, 3}, Case{5.0 / 30 + 0.01, 5}, Case{duration, 5}}) {
    SCOPED_TRACE("time " + std::to_string(c.time));
    const auto out = scene.folder / "stills" / "deeper";  // created with its parents
    const auto report = EyeFrameExtractor().extractFrames(scene.clip, {out / "L.png", out / "R.png", c.time, 1, 0});
    EXPECT_EQ(report.inputPath, scene.clip.string());
    EXPECT_EQ(report.requestedTimeSeconds, c.time);
    EXPECT_EQ(report.left.outputPath, (out / "L.png").string());
    EXPECT_EQ(report.left.sourceTrackID, asset.track(MediaKind::video, 1).trackID);
    EXPECT_EQ(report.right.sourceTrackID, asset.track(MediaKind::video, 0).trackID);
    for (const auto* eye : {&report.left, &report.right}) {
      EXPECT_NEAR(eye->actualTimeSeconds, c.frame / 30.0, 1e-9);
      EXPECT_EQ(eye->width, 48);
      EXPECT_EQ(eye->height, 32);
    }
    const auto same = [](int x, int y) { return std::pair{x, y}; };
    EXPECT_TRUE(samePixels(left[static_cast<std::size_t>(c.frame)], ImageFile::read(out / "L.png"), same));
    EXPECT_TRUE(samePixels(right[static_cast<std::size_t>(c.frame)], ImageFile::read(out / "R.png"), same));
    EXPECT_EQ(EyeFrameExtractionReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);
  }
  // Both indices may name one track.
  const auto both = EyeFrameExtractor().extractFrames(scene.clip, {scene.folder / "a.png", scene.folder / "b.png", 0.1, 0, 0});
  EXPECT_EQ(both.left.sourceTrackID, both.right.sourceTrackID);
  EXPECT_EQ(readWholeFile(scene.folder / "a.png"), readWholeFile(scene.folder / "b.png"));
}

TEST(EyeFrameExtractor, RefusesTimesOutsideTheClipBadIndicesAndTheClipAsOutputKeepingEarlierFiles) {
  SceneClip scene;
  const auto left = scene.folder / "L.png", right = scene.folder / "R.png";
  { std::ofstream(left) << "earlier left"; }
  { std::ofstream(right) << "earlier right"; }
  const auto clipBytes = readWholeFile(scene.clip);
  using K = EyeFrameExtractorError::Kind;
  struct Case {
    EyeFrameExtractionOptions options;
    K kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{left, right, 0.25, 1, 0}, K::timeOutsideClip, "Requested time 0.25 s lies outside the clip, which lasts 0.2 s"},
      {{left, right, -0.5, 1, 0}, K::timeOutsideClip, "Requested time -0.5 s lies outside the clip, which lasts 0.2 s"},
      {{left, right, std::nan(""), 1, 0}, K::timeOutsideClip, "Requested time nan s lies outside the clip, which lasts 0.2 s"},
      {{left, right, 0.0, 2, 5}, K::missingVideoTrack, "Missing video track at zero-based index 2"},
      {{left, right, 0.0, 1, -1}, K::missingVideoTrack, "Missing video track at zero-based index -1"},
      {{left, scene.clip, 0.0, 1, 0}, K::outputIsInput, "The output would replace the input clip: " + scene.clip.string()},
  };
  for (const auto& c : cases) {
    try {
      EyeFrameExtractor().extractFrames(scene.clip, c.options);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const EyeFrameExtractorError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_EQ(readWholeFile(left), "earlier left");
  EXPECT_EQ(readWholeFile(right), "earlier right");
  EXPECT_EQ(readWholeFile(scene.clip), clipBytes);
  EXPECT_EQ(scene.folder.names(), (std::vector<std::string>{"L.png", "R.png", "scene.vad"}));
}

// A copy of a clip's first video track whose track header carries the matrix (a, b, c, d).
void remuxWithMatrix(const std::filesystem::path& source, const std::filesystem::path& out, std::array<int, 4> abcd) {
  AVFormatContext* in = nullptr;
  ASSERT_EQ(avformat_open_input(&in, source.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  AVFormatContext* oc = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mov", out.c_str()), 0);
  AVStream* st = avformat_new_stream(oc, nullptr);
  ASSERT_GE(avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar), 0);
  st->time_base = in->streams[0]->time_base;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  auto* m = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
#pragma GCC diagnostic pop
  const std::int32_t values[9] = {abcd[0] * 65536, abcd[1] * 65536, 0, abcd[2] * 65536, abcd[3] * 65536, 0, 0, 0, 1 << 30};
  std::memcpy(m, values, sizeof values);
  ASSERT_GE(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(oc, nullptr), 0);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    if (p->stream_index == 0) {
      av_packet_rescale_ts(p, in->streams[0]->time_base, st->time_base);
      EXPECT_GE(av_interleaved_write_frame(oc, p), 0);
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  EXPECT_GE(av_write_trailer(oc), 0);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  avformat_close_input(&in);
}

TEST(EyeFrameExtractor, AppliesTheTracksDisplayMatrix) {
  SceneClip scene;
  const int w = 48, h = 32;
  const auto frames = decodedFrames(scene.clip, 0);
  struct Case {
    std::string name;
    std::array<int, 4> abcd;
    int width, height;
    std::function<std::pair<int, int>(int, int)> where;
  };
  const std::vector<Case> cases = {
      // A point (x, y) is shown at (a x + c y, b x + d y), moved to start at the origin.
      {"quarter turn clockwise", {0, 1, -1, 0}, h, w, [&](int x, int y) { return std::pair{h - 1 - y, x}; }},
      {"quarter turn anticlockwise", {0, -1, 1, 0}, h, w, [&](int x, int y) { return std::pair{y, w - 1 - x}; }},
      {"half turn", {-1, 0, 0, -1}, w, h, [&](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }},
      {"mirrored left to right", {-1, 0, 0, 1}, w, h, [&](int x, int y) { return std::pair{w - 1 - x, y}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto movie = scene.folder / "turned.mov";
    remuxWithMatrix(scene.clip, movie, c.abcd);
    const auto report = EyeFrameExtractor().extractFrames(movie, {scene.folder / "L.png", scene.folder / "R.png", 0.1, 0, 0});
    EXPECT_EQ(report.left.width, c.width);
    EXPECT_EQ(report.left.height, c.height);
    const PixelBuffer still = ImageFile::read(scene.folder / "L.png");
    ASSERT_EQ(still.width(), c.width);
    ASSERT_EQ(still.height(), c.height);
    EXPECT_TRUE(samePixels(frames[3], still, c.where));
  }
}

}  // namespace
}  // namespace qm
