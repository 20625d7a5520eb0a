// Reading movies: time-ranged frame reads at the range edges, audio passthrough that keeps
// every packet's bytes, track copies that can be stopped as they go, and clear errors for
// files and tracks that are not there.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"
#include "VADMedia/TrackCopier.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/SyntheticAudio.hpp"
#include "testkit/SyntheticSceneClip.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;

// Frames k = 0 ... count - 1 at k * 1001 / 30000 s, each naming its index in its picture, HEVC
// with B-frames (so decode order differs from presentation order).
void writeNumberedClip(const std::filesystem::path& path, int count) {
  MovieWriterSettings s{.outputPath = path, .codec = VideoCodec::hevc, .width = 64, .height = 48, .frameRate = {30000, 1001}};
  s.encoderPreset = "ultrafast";
  MovieWriter writer(s);
  for (int k = 0; k < count; ++k)
    writer.appendFrame(mediatest::syntheticFrame(PixelFormat::BGRA8, 64, 48, k), MediaTime{k * 1001LL, 30000});
  writer.finish();
}

std::vector<int> framesIn(const std::filesystem::path& path, MediaTimeRange range) {
  VideoFrameReader reader(path, 0, {.timeRange = range});
  std::vector<int> shown;
  while (auto f = reader.next()) {
    const int k = mediatest::frameIndexOf(f->pixels);
    shown.push_back(k);
    EXPECT_EQ(f->presentationTime, (MediaTime{k * 1001LL, 30000})) << "frame " << k;
  }
  return shown;
}

std::vector<int> sequence(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

TEST(VideoFrameReader, TimeRangeStartsWithTheFrameShowingAtItsStartAndEndsBeforeTheFrameAtItsEnd) {
  ScratchFolder folder;
  const auto clip = folder / "numbered.mov";
  writeNumberedClip(clip, 12);  // frame k shows from k * 0.0333667 s; the clip ends at 0.4004 s
  struct Case {
    const char* name;
    MediaTimeRange range;
    std::vector<int> frames;
  };
  const Case cases[] = {
      // 100/600 s = 0.1667 s lies inside frame 4 (0.1335 ... 0.1668); 160/600 s inside frame 7.
      {"both edges inside frames", {{100, 600}, {60, 600}}, sequence(4, 7)},
      // Exactly on frame 3's time: frame 2 is no longer showing; ends exactly at frame 6.
      {"edges exactly on frame times", {{3 * 1001, 30000}, {3 * 1001, 30000}}, sequence(3, 5)},
      {"one tick after a frame time", {{3 * 1001 + 1, 30000}, {1, 30000}}, {3}},
      {"one tick before a frame time", {{3 * 1001 - 1, 30000}, {2, 30000}}, {2, 3}},
      {"from zero", {{0, 600}, {40, 600}}, sequence(0, 1)},
      {"past the last frame's start", {{235, 600}, {600, 600}}, {11}},
      {"beyond the end of the clip", {{300, 600}, {60, 600}}, {}},
      {"empty", {{100, 600}, {0, 600}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(framesIn(clip, c.range), c.frames) << c.name;
}

struct SourcePacket {
  std::string data;
  std::int64_t pts = 0;
};

std::vector<SourcePacket> audioPackets(const std::filesystem::path& path) {
  AVFormatContext* fc = nullptr;
  EXPECT_EQ(avformat_open_input(&fc, path.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(fc, nullptr), 0);
  const int audio = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  EXPECT_GE(audio, 0);
  EXPECT_EQ(fc->streams[audio]->time_base.den, 48000);
  std::vector<SourcePacket> out;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == audio)
      out.push_back({std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size)), p->pts});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return out;
}

TEST(MovieWriter, AudioPassthroughKeepsEveryPacketOfTheRangeBitExactWithShiftedTimes) {
  ScratchFolder folder;
  const auto tone = folder / "tone.mov";
  testkit::writeToneMovie(tone, 1.0);
  const auto source = audioPackets(tone);
  ASSERT_GT(source.size(), 40u);

  struct Case {
    MediaTime start;
    std::optional<MediaTime> end;
  };
  // 150/600 s = 12000 ticks: inside a packet (1024 ticks each), so the overlapping one counts.
  for (const Case& c : {Case{{0, 600}, std::nullopt}, Case{{150, 600}, MediaTime{450, 600}}}) {
    const auto out = folder / "with-audio.mov";
    MovieWriterSettings s{.outputPath = out, .codec = VideoCodec::h264, .width = 32, .height = 32, .frameRate = {30, 1}};
    s.audio.push_back({.sourcePath = tone, .audioTrackIndex = 0, .sourceStart = c.start, .sourceEnd = c.end});
    MovieWriter writer(s);
    for (int k = 0; k < 30; ++k) writer.appendFrame(PixelBuffer(PixelFormat::BGRA8, 32, 32), MediaTime{k, 30});
    writer.finish();

    const std::int64_t start = c.start.converted(48000).value;
    const std::int64_t end = c.end ? c.end->converted(48000).value : INT64_MAX;
    std::vector<SourcePacket> expected;
    for (const auto& p : source)
      if (p.pts + 1024 > start && p.pts < end) expected.push_back({p.data, p.pts - start});
    const auto written = audioPackets(out);
    EXPECT_EQ(writer.writtenAudioPacketCount(), static_cast<std::int64_t>(expected.size()));
    ASSERT_EQ(written.size(), expected.size()) << "start " << start;
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(written[i].data, expected[i].data) << "packet " << i;
      EXPECT_EQ(written[i].pts, expected[i].pts) << "packet " << i;
    }
  }
}

std::string textOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error a call throws, checked for its kind and for naming the file it concerns.
template <typename F>
void expectMediaError(F&& call, MediaError::Kind kind, const std::filesystem::path& named, const char* what) {
  try {
    call();
    ADD_FAILURE() << what << ": no error";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), kind) << what << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(named.string()), std::string::npos) << what << ": " << e.what();
    EXPECT_FALSE(e.detail().empty()) << what;
  }
}

TEST(MediaErrors, MissingFilesNonMoviesAndAbsentTracksFailClearlyAndLeaveOutputsAlone) {
  ScratchFolder folder;
  const auto clip = folder / "scene.vad";
  testkit::SyntheticSceneSettings setup;
  setup.width = setup.height = 32;
  setup.frameCount = 2;
  testkit::writeSyntheticSceneClip(clip, setup);
  const auto text = folder / "notes.vad";
  { std::ofstream(text) << "these are notes, not a movie\n"; }
  const auto missing = folder / "missing.mov";
  const auto out = folder / "out.mov";
  { std::ofstream(out) << "earlier output"; }
  const auto before = folder.names();

  using K = MediaError::Kind;
  expectMediaError([&] { MediaAsset::open(missing); }, K::openFailed, missing, "missing file");
  expectMediaError([&] { MediaAsset::open(text); }, K::openFailed, text, "not a movie");
  expectMediaError([&] { VideoFrameReader(missing, 0); }, K::openFailed, missing, "reader of a missing file");
  expectMediaError([&] { VideoFrameReader(text, 0); }, K::openFailed, text, "reader of a non-movie");
  const MediaAsset asset = MediaAsset::open(clip);
  expectMediaError([&] { asset.track(MediaKind::video, 2); }, K::trackNotFound, clip, "third video track");
  expectMediaError([&] { asset.track(MediaKind::audio, -1); }, K::trackNotFound, clip, "negative audio index");
  expectMediaError([&] { VideoFrameReader(clip, 2); }, K::trackNotFound, clip, "reader of a third video track");
  expectMediaError([&] { VideoFrameReader(clip, -1); }, K::trackNotFound, clip, "reader of index -1");

  const auto writerWithAudio = [&](const std::filesystem::path& source, int index) {
    MovieWriterSettings s{.outputPath = out, .codec = VideoCodec::h264, .width = 32, .height = 32};
    s.audio.push_back({.sourcePath = source, .audioTrackIndex = index});
    MovieWriter w(s);
  };
  expectMediaError([&] { writerWithAudio(missing, 0); }, K::openFailed, missing, "audio from a missing file");
  expectMediaError([&] { writerWithAudio(text, 0); }, K::openFailed, text, "audio from a non-movie");
  expectMediaError([&] { writerWithAudio(clip, 1); }, K::trackNotFound, clip, "second audio track");
  const auto copy = [&](const std::filesystem::path& source, std::vector<int> streams) {
    TrackCopier::copy({.inputPath = source, .outputPath = out, .streamIndices = std::move(streams)});
  };
  expectMediaError([&] { copy(missing, {0}); }, K::openFailed, missing, "copy of a missing file");
  expectMediaError([&] { copy(clip, {0, 4}); }, K::trackNotFound, clip, "copy of a fifth track");
  expectMediaError([&] { copy(clip, {-1}); }, K::trackNotFound, clip, "copy of track -1");

  EXPECT_EQ(folder.names(), before) << "a temporary file was left behind";
  EXPECT_EQ(textOf(out), "earlier output");
}

std::vector<std::string> packetBytesOf(const std::filesystem::path& path, int streamIndex) {
  AVFormatContext* fc = nullptr;
  EXPECT_EQ(avformat_open_input(&fc, path.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(fc, nullptr), 0);
  std::vector<std::string> out;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == streamIndex) out.emplace_back(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size));
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return out;
}

TEST(TrackCopier, CopiesOneEyeWithAudioAndTelemetryOverARangeKeepingSamplesAndEntries) {
  ScratchFolder folder;
  const auto clip = folder / "scene.vad";
  testkit::SyntheticSceneSettings setup;
  setup.width = 64;
  setup.height = 48;
  setup.frameCount = 20;
  setup.keyFrameInterval = 5;
  setup.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 3.0 * f); };
  testkit::writeSyntheticSceneClip(clip, setup);
  const auto out = folder / "left.mov";
  // 140/600 s lies inside frame 7, 340/600 s inside frame 17: frames 7 ... 16, decoded from the
  // key frame at 5.
  const auto result = TrackCopier::copy(
      {.inputPath = clip, .outputPath = out, .streamIndices = {1, 2, 3}, .timeRange = MediaTimeRange{{140, 600}, {200, 600}}});
  ASSERT_EQ(result.tracks.size(), 3u);
  for (const auto& t : result.tracks) EXPECT_TRUE(t.copied) << t.sourceStreamIndex;
  EXPECT_EQ(result.tracks[0].packetCount, 12);
  EXPECT_EQ(result.tracks[2].packetCount, 10);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"left.mov", "scene.vad"}));

  const MediaAsset asset = MediaAsset::open(out);
  ASSERT_EQ(asset.tracks().size(), 3u);
  EXPECT_EQ(asset.tracks()[0].codecTag, "hvc1");
  EXPECT_EQ(asset.tracks()[0].width, 64);
  EXPECT_EQ(asset.tracks()[1].codecTag, "mp4a");
  EXPECT_EQ(asset.tracks()[2].kind, MediaKind::data);
  EXPECT_EQ(asset.tracks()[2].codecTag, "djmd");
  EXPECT_EQ(media::firstSampleEntry(out, 2), media::firstSampleEntry(clip, 3));
  const auto telemetry = packetBytesOf(clip, 3);
  EXPECT_EQ(packetBytesOf(out, 2), std::vector<std::string>(telemetry.begin() + 7, telemetry.begin() + 17));

  // The copy starts with source frame 7 at time zero; its pictures are the source's, unchanged.
  VideoFrameReader source(clip, 1, {.timeRange = MediaTimeRange{{140, 600}, {200, 600}}});
  VideoFrameReader copied(out, 0);
  int n = 0;
  while (auto f = copied.next()) {
    auto s = source.next();
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(f->presentationTime, (MediaTime{n, 30})) << n;
    EXPECT_EQ(std::memcmp(f->pixels.row(20), s->pixels.row(20), 64 * 4), 0) << n;
    ++n;
  }
  EXPECT_EQ(n, 10);
}

TEST(TrackCopier, RangeEndingInsideAReorderedGroupKeepsTheFramesItsPicturesReferTo) {
  // With B-frames a picture shown before the range's end can refer to one shown after it, which
  // comes earlier in decode order. Every picture of the range must decode to its own content,
  // and no other picture is shown.
  ScratchFolder folder;
  const auto clip = folder / "numbered.mov";
  writeNumberedClip(clip, 16);
  for (int end = 1; end <= 15; ++end) {
    SCOPED_TRACE("range ends at frame " + std::to_string(end));
    const auto out = folder / "copy.mov";
    TrackCopier::copy({.inputPath = clip, .outputPath = out, .streamIndices = {0},
                       .timeRange = MediaTimeRange{{0, 30000}, {end * 1001LL, 30000}}});
    VideoFrameReader reader(out, 0);
    std::vector<int> shown;
    while (auto f = reader.next()) shown.push_back(mediatest::frameIndexOf(f->pixels));
    // Frames kept only as references are stored but not shown: the range exactly.
    EXPECT_EQ(shown, sequence(0, end - 1));
  }
}

// A copy of a movie's first video track whose track header carries a 90° rotation.
void remuxRotated(const std::filesystem::path& source, const std::filesystem::path& out) {
  AVFormatContext* in = nullptr;
  ASSERT_EQ(avformat_open_input(&in, source.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVFormatContext* oc = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mov", out.c_str()), 0);
  AVStream* st = avformat_new_stream(oc, nullptr);
  ASSERT_GE(avcodec_parameters_copy(st->codecpar, in->streams[video]->codecpar), 0);
  st->time_base = in->streams[video]->time_base;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  auto* matrix = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
#pragma GCC diagnostic pop
  av_display_rotation_set(matrix, 90);
  ASSERT_GE(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(oc, nullptr), 0);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    if (p->stream_index == video) {
      p->stream_index = 0;
      av_packet_rescale_ts(p, in->streams[video]->time_base, st->time_base);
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

TEST(TrackCopier, KeepsTheDisplayMatrixAndTheAssetReportsIt) {
  ScratchFolder folder;
  testkit::SyntheticSceneSettings setup;
  setup.width = 48;
  setup.height = 32;
  setup.frameCount = 3;
  setup.audio = false;
  testkit::writeSyntheticSceneClip(folder / "scene.vad", setup);
  remuxRotated(folder / "scene.vad", folder / "rotated.mov");
  const auto copy = folder / "copy.mov";
  TrackCopier::copy({.inputPath = folder / "rotated.mov", .outputPath = copy, .streamIndices = {0}});
  for (const auto& path : {folder / "rotated.mov", copy}) {
    const MediaAsset asset = MediaAsset::open(path);
    const auto& video = asset.track(MediaKind::video, 0);
    // The natural size stays 48 x 32; the matrix turns it.
    EXPECT_EQ(video.width, 48);
    EXPECT_EQ(video.height, 32);
    const auto t = video.preferredTransform();
    EXPECT_NEAR(std::abs(t[1]), 1.0, 1e-9) << path;  // b: a quarter turn
    EXPECT_NEAR(std::abs(t[2]), 1.0, 1e-9) << path;  // c
    EXPECT_NEAR(t[0], 0.0, 1e-9) << path;
    EXPECT_NEAR(t[3], 0.0, 1e-9) << path;
  }
  EXPECT_EQ(MediaAsset::open(copy).track(MediaKind::video, 0).displayMatrix,
            MediaAsset::open(folder / "rotated.mov").track(MediaKind::video, 0).displayMatrix);
}

// A small scene clip with a key frame every 5 frames, for the copies below, and the tracks they copy.
void writeSmallSceneClip(const std::filesystem::path& path, int frames) {
  testkit::SyntheticSceneSettings setup;
  setup.width = 48;
  setup.height = 32;
  setup.frameCount = frames;
  setup.keyFrameInterval = 5;
  testkit::writeSyntheticSceneClip(path, setup);
}
const std::vector<int> kCopiedStreams{1, 2, 3};  // the left eye, the sound and the telemetry

// The packet observer hears of each packet as the copy reads it; what it throws stops the copy
// at that packet, however much is left, and leaves nothing: no movie, no temporary file, no
// folder the copy made.
TEST(TrackCopier, APacketObserverThatThrowsStopsTheCopyThereAndLeavesNothing) {
  ScratchFolder folder;
  writeSmallSceneClip(folder / "scene.vad", 20);
  std::vector<std::int64_t> heard;
  const auto whole = TrackCopier::copy({.inputPath = folder / "scene.vad",
                                        .outputPath = folder / "whole.mov",
                                        .streamIndices = kCopiedStreams,
                                        .packetObserver = [&](std::int64_t read) { heard.push_back(read); }});
  std::int64_t written = 0;
  for (const auto& t : whole.tracks) written += t.packetCount;
  ASSERT_GT(written, 40);
  // One call per packet read, counted from 1: at least the packets written.
  ASSERT_GE(heard.size(), static_cast<std::size_t>(written));
  std::vector<std::int64_t> oneByOne(heard.size());
  std::iota(oneByOne.begin(), oneByOne.end(), 1);
  EXPECT_EQ(heard, oneByOne);

  struct Stop {};
  const auto out = folder / "made" / "eye.mov";
  for (const std::int64_t stopAt : {std::int64_t{1}, std::int64_t{6}, written}) {
    SCOPED_TRACE("stopped at packet " + std::to_string(stopAt));
    std::int64_t last = 0;
    EXPECT_THROW(TrackCopier::copy({.inputPath = folder / "scene.vad",
                                    .outputPath = out,
                                    .streamIndices = kCopiedStreams,
                                    .timeRange = MediaTimeRange{{0, 30}, {19, 30}},
                                    .packetObserver =
                                        [&](std::int64_t read) {
                                          last = read;
                                          if (read == stopAt) throw Stop{};
                                        }}),
                 Stop);
    EXPECT_EQ(last, stopAt);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"scene.vad", "whole.mov"}));
  }
}

// A range near the start of a clip is copied without reading the rest of the file: the copy
// ends once every track has passed the range's end, the video after the frames that may still
// be referred to.
TEST(TrackCopier, ARangeCopyStopsReadingOnceEveryTrackIsPastTheEnd) {
  ScratchFolder folder;
  writeSmallSceneClip(folder / "scene.vad", 120);
  const auto packetsRead = [&](std::optional<MediaTimeRange> range, const char* name) {
    std::int64_t read = 0;
    TrackCopier::copy({.inputPath = folder / "scene.vad",
                       .outputPath = folder / name,
                       .streamIndices = kCopiedStreams,
                       .timeRange = range,
                       .packetObserver = [&](std::int64_t n) { read = n; }});
    return read;
  };
  const std::int64_t whole = packetsRead(std::nullopt, "whole.mov");
  const std::int64_t start = packetsRead(MediaTimeRange{{0, 30}, {10, 30}}, "start.mov");
  EXPECT_LT(start, whole / 2) << "read " << start << " of " << whole << " packets";
  const MediaAsset copied = MediaAsset::open(folder / "start.mov");
  EXPECT_NEAR(copied.track(MediaKind::video, 0).duration.seconds(), 10.0 / 30.0, 1e-6);
  EXPECT_EQ(copied.trackCount(MediaKind::audio), 1);
}

struct ReadOutcome {
  std::vector<std::pair<MediaTime, std::string>> frames;  // time and the bytes of one row
  std::optional<MediaError::Kind> error;
  bool operator==(const ReadOutcome&) const = default;
};

ReadOutcome readAll(const std::filesystem::path& path, int readAhead) {
  VideoFrameReader reader(path, 1, {.readAhead = readAhead});
  ReadOutcome out;
  try {
    while (auto f = reader.next())
      out.frames.emplace_back(f->presentationTime, std::string(reinterpret_cast<const char*>(f->pixels.row(10)), 64 * 4));
  } catch (const MediaError& e) {
    out.error = e.kind();
  }
  EXPECT_FALSE(reader.next()) << "a reader past its end or error gave another frame";
  return out;
}

TEST(VideoFrameReader, ReadingAheadGivesTheSameFramesAndErrorsInTheSameOrder) {
  ScratchFolder folder;
  testkit::SyntheticSceneSettings setup;
  setup.width = 64;
  setup.height = 48;
  setup.frameCount = 8;
  setup.audio = false;
  setup.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 5.0 * f); };
  const auto clip = folder / "scene.vad";
  testkit::writeSyntheticSceneClip(clip, setup);
  // The same clip cut off inside its media data: the last samples are missing.
  const auto cut = folder / "cut.vad";
  std::filesystem::copy_file(clip, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(clip) * 3 / 4);

  const ReadOutcome whole = readAll(clip, 0);
  EXPECT_EQ(whole.frames.size(), 8u);
  EXPECT_FALSE(whole.error);
  const ReadOutcome damaged = readAll(cut, 0);
  EXPECT_LT(damaged.frames.size(), 8u);
  EXPECT_EQ(damaged.error, MediaError::Kind::decodeFailed);
  for (int readAhead : {1, 3}) {
    EXPECT_TRUE(readAll(clip, readAhead) == whole) << readAhead;
    EXPECT_TRUE(readAll(cut, readAhead) == damaged) << readAhead;
  }
  // A reader left after its first frame, with frames decoded ahead, goes away at once.
  VideoFrameReader abandoned(clip, 0, {.readAhead = 2});
  EXPECT_TRUE(abandoned.next());
}

// Frames come from a pool of recycled pictures: frames the caller still holds, while the reader
// decodes ahead, keep their own pictures.
TEST(VideoFrameReader, FramesHeldAcrossReadsKeepTheirPictures) {
  ScratchFolder folder;
  const auto clip = folder / "numbered.mov";
  writeNumberedClip(clip, 12);
  for (int readAhead : {0, 1, 3}) {
    VideoFrameReader reader(clip, 0, {.readAhead = readAhead});
    std::vector<VideoFrame> held;
    while (auto f = reader.next()) {
      held.push_back(std::move(*f));
      if (held.size() == 4) held.erase(held.begin());  // released in the middle of the stream
    }
    ASSERT_EQ(held.size(), 3u);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(mediatest::frameIndexOf(held[i].pixels), 9 + static_cast<int>(i));
  }
  VideoFrameReader reader(clip, 0);
  std::vector<VideoFrame> all;
  while (auto f = reader.next()) all.push_back(std::move(*f));
  ASSERT_EQ(all.size(), 12u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(mediatest::frameIndexOf(all[static_cast<std::size_t>(k)].pixels), k);
}

double meanGreen(const PixelBuffer& b) {
  double sum = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      float rgba[4];
      b.readRGBA(x, y, rgba);
      sum += rgba[1];
    }
  return sum / (b.width() * b.height());
}

TEST(VideoFrameReader, ScalesToTheAskedSizeInTheConversion) {
  ScratchFolder folder;
  const auto clip = folder / "numbered.mov";
  writeNumberedClip(clip, 3);
  VideoFrameReader full(clip, 0);
  VideoFrameReader half(clip, 0, {.outputWidth = 32, .outputHeight = 24});
  for (int k = 0; k < 3; ++k) {
    const auto a = full.next();
    const auto b = half.next();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->pixels.width(), 32);
    EXPECT_EQ(b->pixels.height(), 24);
    EXPECT_EQ(b->presentationTime, a->presentationTime);
    EXPECT_NEAR(meanGreen(b->pixels), meanGreen(a->pixels), 0.01);
  }
  EXPECT_THROW(VideoFrameReader(clip, 0, {.outputWidth = 32}), std::invalid_argument);
}

}  // namespace
}  // namespace qm
