// Per-eye passthrough movies: each holds the source's packets of its range byte for byte, the
// audio its mode gives it and the telemetry with its own sample entry; bad requests are refused
// and a failed export keeps the earlier files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "VADCore/AtomicFile.hpp"
#include "VADMedia/EyeVideoExporter.hpp"
#include "VADMedia/EyeVideoExporterError.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/MVHEVCVerifier.hpp"
#include "testkit/SyntheticSceneClip.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;

struct Packet {
  std::string bytes;
  double seconds = 0;  // presentation time
  bool key = false;
};

// One stream's packets in file (decode) order, read through libavformat.
std::vector<Packet> packetsOf(const std::filesystem::path& path, int streamIndex) {
  AVFormatContext* fc = nullptr;
  EXPECT_EQ(avformat_open_input(&fc, path.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(fc, nullptr), 0);
  std::vector<Packet> out;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == streamIndex)
      out.push_back({std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size)),
                     static_cast<double>(p->pts) * av_q2d(fc->streams[streamIndex]->time_base), (p->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return out;
}

std::vector<std::string> bytesOf(const std::vector<Packet>& packets) {
  std::vector<std::string> out;
  for (const auto& p : packets) out.push_back(p.bytes);
  return out;
}

// The packets a range copy keeps of a video stream without reordering: from the key frame at
// or before the start to the last frame that starts before the end.
std::vector<std::string> rangePackets(const std::vector<Packet>& packets, double start, double end) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < packets.size(); ++i)
    if (packets[i].key && packets[i].seconds <= start + 1e-9) first = i;
  std::vector<std::string> out;
  for (std::size_t i = first; i < packets.size() && packets[i].seconds < end - 1e-9; ++i) out.push_back(packets[i].bytes);
  return out;
}

std::vector<MediaKind> kindsOf(const std::filesystem::path& movie) {
  std::vector<MediaKind> kinds;
  const MediaAsset asset = MediaAsset::open(movie);
  for (const auto& t : asset.tracks()) kinds.push_back(t.kind);
  return kinds;
}

std::filesystem::path writeScene(const ScratchFolder& folder, bool audio) {
  const auto clip = folder / (audio ? "scene.vad" : "silent.vad");
  testkit::SyntheticSceneSettings setup;
  setup.width = 48;
  setup.height = 32;
  setup.frameCount = 20;  // 30 fps, 0.667 s
  setup.keyFrameInterval = 5;
  setup.audio = audio;
  setup.orientation = [](double f) { return testkit::SceneRotation::axisAngleDeg(0, 1, 0, 3.0 * f); };
  testkit::writeSyntheticSceneClip(clip, setup);
  return clip;
}

TEST(EyeVideoExporter, EachMovieHoldsItsEyesPacketsOfTheRangeByteForByteWithTheChosenTracks) {
  ScratchFolder folder;
  const auto clip = writeScene(folder, true);
  const auto out = folder / "package" / "eyes";  // created with its parents
  // Frame 7 starts at 7/30 s, 0.55 s lies in frame 16: frames 7 ... 16, copied from the key frame
  // at 5.
  const double start = 7.0 / 30;
  const auto options = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", true, EyeVideoAudioMode::leftOnly, true, 1, 0,
                                                   start, 0.55);
  const auto report = EyeVideoExporter().exportEyes(clip, options);

  const MediaAsset source = MediaAsset::open(clip);
  EXPECT_EQ(report.inputPath, clip.string());
  for (const auto& [eye, videoIndex, audio] : {std::tuple{&report.left, 1, true}, std::tuple{&report.right, 0, false}}) {
    SCOPED_TRACE(eye->outputPath);
    const auto& track = source.track(MediaKind::video, videoIndex);
    EXPECT_EQ(eye->sourceTrackID, track.trackID);
    EXPECT_EQ(eye->width, 48.0);
    EXPECT_EQ(eye->height, 32.0);
    EXPECT_FLOAT_EQ(eye->nominalFrameRate, 30.0f);
    EXPECT_DOUBLE_EQ(eye->durationSeconds, 190.0 / 600);  // 140/600 s to 330/600 s
    EXPECT_EQ(eye->includedAudio, audio);
    EXPECT_EQ(eye->preservedMetadataTrackCount, 1);
    const std::filesystem::path movie = eye->outputPath;
    EXPECT_EQ(kindsOf(movie), audio ? (std::vector{MediaKind::video, MediaKind::audio, MediaKind::data})
                                    : (std::vector{MediaKind::video, MediaKind::data}));
    const auto expected = rangePackets(packetsOf(clip, track.streamIndex), start, 0.55);
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(bytesOf(packetsOf(movie, 0)), expected);
    const int data = audio ? 2 : 1;
    EXPECT_EQ(MediaAsset::open(movie).tracks()[static_cast<std::size_t>(data)].codecTag, "djmd");
    EXPECT_EQ(media::firstSampleEntry(movie, data), media::firstSampleEntry(clip, 3));
    if (audio) {
      EXPECT_FALSE(packetsOf(movie, 1).empty());
    }

    // The display shows exactly the range: frames 7 ... 16, starting at time zero.
    VideoFrameReader copied(movie, 0), original(clip, videoIndex, {.timeRange = MediaTimeRange{{140, 600}, {190, 600}}});
    int shown = 0;
    while (auto f = copied.next()) {
      auto s = original.next();
      ASSERT_TRUE(s);
      if (shown == 0) {
        EXPECT_EQ(f->presentationTime.value, 0);
      }
      EXPECT_EQ(std::memcmp(f->pixels.row(16), s->pixels.row(16), 48 * 4), 0) << shown;
      ++shown;
    }
    EXPECT_EQ(shown, 10);
  }
  EXPECT_EQ(EyeVideoExportReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);
  EXPECT_EQ(testkit::namesIn(out), (std::vector<std::string>{"L.mov", "R.mov"})) << "a temporary file was left";
}

TEST(EyeVideoExporter, AudioModesMetadataChoiceAndRangeClamping) {
  ScratchFolder folder;
  const auto clip = writeScene(folder, true);
  const auto silent = writeScene(folder, false);
  using M = EyeVideoAudioMode;
  struct Case {
    std::filesystem::path input;
    bool includeAudio;
    std::optional<M> mode;
    bool metadata;
    bool leftAudio, rightAudio;
  };
  const std::vector<Case> cases = {
      {clip, false, std::nullopt, true, false, false},  {clip, true, std::nullopt, false, true, true},
      {clip, true, M::none, true, false, false},        {clip, false, M::leftOnly, false, true, false},
      {clip, false, M::rightOnly, true, false, true},   {clip, false, M::bothEyes, true, true, true},
      {silent, true, M::leftOnly, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string() + " mode " + (c.mode ? std::string(rawValue(*c.mode)) : "from includeAudio"));
    // A start before zero counts as zero and an end past the clip as its end.
    const auto options = EyeVideoExportOptions::make(folder / "L.mov", folder / "R.mov", c.includeAudio, c.mode, c.metadata, 1, 0,
                                                     -3.0, 99.0);
    const auto report = EyeVideoExporter().exportEyes(c.input, options);
    EXPECT_EQ(report.left.includedAudio, c.leftAudio);
    EXPECT_EQ(report.right.includedAudio, c.rightAudio);
    EXPECT_EQ(report.left.preservedMetadataTrackCount, c.metadata ? 1 : 0);
    EXPECT_EQ(report.right.preservedMetadataTrackCount, c.metadata ? 1 : 0);
    const double clipSeconds = MediaAsset::open(c.input).duration().seconds();
    EXPECT_DOUBLE_EQ(report.left.durationSeconds, std::round(clipSeconds * 600) / 600);
    const auto count = [](const std::filesystem::path& movie, MediaKind kind) { return MediaAsset::open(movie).trackCount(kind); };
    EXPECT_EQ(count(folder / "L.mov", MediaKind::audio), c.leftAudio ? 1 : 0);
    EXPECT_EQ(count(folder / "R.mov", MediaKind::audio), c.rightAudio ? 1 : 0);
    EXPECT_EQ(count(folder / "R.mov", MediaKind::data), c.metadata ? 1 : 0);
    EXPECT_EQ(packetsOf(folder / "L.mov", 0).size(), 20u);
  }
  for (auto mode : allEyeVideoAudioModes) EXPECT_EQ(parseRawValue(rawValue(mode), static_cast<M*>(nullptr)), mode);
}

// What ffprobe says of a movie's first video stream, as "key=value" lines.
std::string probedVideoStream(const std::filesystem::path& movie, const std::string& options) {
  return testkit::runCommand(testkit::shellQuoted(testkit::mvhevcVerifierFolder().value() / "bin" / "ffprobe") +
                             " -v error " + options + " -select_streams v:0 -of default=nw=1 " + testkit::shellQuoted(movie))
      .output;
}

std::string probedValue(const std::string& probe, const std::string& key) {
  const auto at = probe.find(key + "=");
  return at == std::string::npos ? std::string("nan") : probe.substr(at + key.size() + 1);
}

// ffprobe's count of the frames a movie's video shows, and their span in seconds.
std::pair<int, double> probedFrames(const std::filesystem::path& movie) {
  const auto probe = probedVideoStream(movie, "-count_frames -show_entries stream=nb_read_frames,duration");
  return {std::atoi(probedValue(probe, "nb_read_frames").c_str()), std::atof(probedValue(probe, "duration").c_str())};
}

// The samples a movie's video stores, and how many of them decode to a picture when all are
// decoded, shown or not.
std::pair<int, int> probedStoredSamples(const std::filesystem::path& movie) {
  const auto probe = probedVideoStream(movie, "-ignore_editlist 1 -count_packets -count_frames -show_entries stream=nb_read_packets,nb_read_frames");
  return {std::atoi(probedValue(probe, "nb_read_packets").c_str()), std::atoi(probedValue(probe, "nb_read_frames").c_str())};
}

TEST(EyeVideoExporter, EachMovieShowsExactlyTheSegmentsFramesAlsoWithReorderedFrames) {
  if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  // 26 frames at 24 fps, HEVC with B-frames: a frame shown after a segment's end is stored
  // before frames shown inside it, which may refer to it.
  ScratchFolder folder;
  const auto clip = folder / "numbered.mov";
  {
    MovieWriterSettings s{.outputPath = clip, .codec = VideoCodec::hevc, .width = 64, .height = 48, .frameRate = {24, 1}};
    s.encoderPreset = "ultrafast";
    MovieWriter writer(s);
    for (int k = 0; k < 26; ++k) writer.appendFrame(mediatest::syntheticFrame(PixelFormat::BGRA8, 64, 48, k), MediaTime{k, 24});
    writer.finish();
  }
  struct Case {
    double start, end;
    int first, last;  // the frames the segment shows
  };
  std::vector<Case> cases = {{0.0, 1.0, 0, 23}, {0.125, 1.0, 3, 23}, {0.5, 0.9, 12, 21}};
  // Every end on a frame time: some of them fall between a frame kept as a reference and an
  // earlier one past the end that is left out.
  for (int end = 13; end <= 25; ++end) cases.push_back({0.5, end / 24.0, 12, end - 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " s to " << c.end << " s");
    const auto left = folder / "L.mov", right = folder / "R.mov";
    EyeVideoExporter().exportEyes(clip, EyeVideoExportOptions::make(left, right, false, std::nullopt, false, 0, 0, c.start, c.end));
    for (const auto& movie : {left, right}) {
      const auto [frames, seconds] = probedFrames(movie);
      EXPECT_EQ(frames, c.last - c.first + 1);
      EXPECT_NEAR(seconds, (c.last - c.first + 1) / 24.0, 1e-3);
      std::vector<int> shown;
      VideoFrameReader reader(movie, 0);
      while (auto f = reader.next()) shown.push_back(mediatest::frameIndexOf(f->pixels));
      std::vector<int> expected;
      for (int k = c.first; k <= c.last; ++k) expected.push_back(k);
      EXPECT_EQ(shown, expected);
    }
  }
}

TEST(EyeVideoExporter, EachMovieShowsExactlyTheSegmentsFramesOfAClipWithOpenGroupsOfPictures) {
  if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  // 24 fps, a random-access picture every 12 frames, 3 B-frames. Frame 12 is a CRA picture:
  // frame 8 is shown before it and decoded before it; its leading pictures 9, 10 and 11 are
  // decoded after it and refer to the group before it (as 21, 22 and 23 around the CRA at 24).
  ScratchFolder folder;
  const auto clip = folder / "open.vad";
  testkit::FrameNumberClipSettings setup;
  setup.width = setup.height = 64;
  setup.frameCount = 40;
  setup.keyFrameInterval = 12;
  setup.bFrames = 3;
  setup.openGOP = true;
  testkit::writeFrameNumberClip(clip, setup);
  const auto packets = packetsOf(clip, 0);
  const auto decodedAs = [&](int frame) {
    return std::find_if(packets.begin(), packets.end(), [&](const Packet& p) { return std::abs(p.seconds * 24 - frame) < 1e-6; }) -
           packets.begin();
  };
  ASSERT_LT(decodedAs(8), decodedAs(12));
  ASSERT_LT(decodedAs(12), decodedAs(9));
  ASSERT_TRUE(packets[static_cast<std::size_t>(decodedAs(12))].key);
  struct Case {
    int first, end;  // the segment shows frames first ... end - 1
  };
  // Starts before the key frame, among its leading frames, on it and just after it; ends inside
  // the next key frame's leading frames and on it.
  const std::vector<Case> cases = {{7, 22}, {8, 24}, {9, 22}, {10, 24}, {11, 22}, {12, 24}, {13, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frames " << c.first << " to " << c.end - 1);
    const auto left = folder / "L.mov", right = folder / "R.mov";
    EyeVideoExporter().exportEyes(clip, EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 1, 0, c.first / 24.0,
                                                                    c.end / 24.0));
    for (const auto& [movie, mark] : {std::pair{left, 1}, std::pair{right, 0}}) {
      SCOPED_TRACE(movie.filename().string());
      EXPECT_EQ(probedFrames(movie).first, c.end - c.first);
      // Every stored sample decodes, the ones before the segment too.
      const auto [samples, decoded] = probedStoredSamples(movie);
      EXPECT_EQ(decoded, samples);
      std::vector<int> shown, expected;
      VideoFrameReader reader(movie, 0);
      while (auto f = reader.next()) {
        const auto number = testkit::readFrameNumber(f->pixels);
        EXPECT_EQ(number.mark, mark);
        shown.push_back(number.frame);
      }
      for (int k = c.first; k < c.end; ++k) expected.push_back(k);
      EXPECT_EQ(shown, expected);
      // The telemetry, one sample per frame, still covers the segment.
      EXPECT_EQ(packetsOf(movie, 1).size(), static_cast<std::size_t>(c.end - c.first));
    }
  }
}

TEST(EyeVideoExporter, RefusedRequestsAndFailedExportsKeepEarlierFiles) {
  ScratchFolder folder;
  const auto clip = writeScene(folder, false);
  const auto left = folder / "L.mov", right = folder / "R.mov";
  { std::ofstream(left) << "earlier left"; }
  { std::ofstream(right) << "earlier right"; }
  using K = EyeVideoExporterError::Kind;
  struct Case {
    EyeVideoExportOptions options;
    K kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 2, 0), K::missingVideoTrack,
       "Missing video track at zero-based index 2"},
      {EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 1, -1), K::missingVideoTrack,
       "Missing video track at zero-based index -1"},
      {EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 1, 0, 0.5, 0.2), K::exportFailed,
       "Movie export failed: the range from 0.500 s to 0.200 s is empty"},
      {EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 1, 0, 5.0), K::exportFailed,
       "Movie export failed: the range from 5.000 s to 0.667 s is empty"},
      {EyeVideoExportOptions::make(left, clip, false, std::nullopt, true, 1, 0), K::outputIsInput,
       "The output would replace the input clip: " + clip.string()},
  };
  for (const auto& c : cases) {
    try {
      EyeVideoExporter().exportEyes(clip, c.options);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const EyeVideoExporterError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_EQ(readWholeFile(left), "earlier left");
    EXPECT_EQ(readWholeFile(right), "earlier right");
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"L.mov", "R.mov", "silent.vad"}));

  // The right eye cannot be put in place (a folder with contents stands there): the finished
  // left movie stays, the folder is untouched and no temporary file is left.
  const auto blocked = folder / "blocked.mov";
  std::filesystem::create_directories(blocked / "keep");
  EXPECT_THROW(EyeVideoExporter().exportEyes(clip, EyeVideoExportOptions::make(left, blocked, false, std::nullopt, true, 1, 0)),
               EyeVideoExporterError);
  EXPECT_EQ(packetsOf(left, 0).size(), 20u);
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "keep"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"L.mov", "R.mov", "blocked.mov", "silent.vad"}));
}

// Each eye's copy tells the packet observer of every packet it reads; what the observer throws
// stops the export inside that copy, as a failure there would: the earlier file at that eye's
// path stays, nothing half-written is left, and a finished left movie stays in place.
TEST(EyeVideoExporter, APacketObserverStopsTheExportInsideEitherEyesCopy) {
  ScratchFolder folder;
  const auto clip = writeScene(folder, false);
  const auto left = folder / "L.mov", right = folder / "R.mov";
  struct Stop {};
  struct Case {
    const char* what;
    int eye;              // 0: the left copy, 1: the right copy
    std::int64_t packet;  // of that copy
    std::size_t leftPackets;  // in L.mov afterwards: 0 for the earlier file
  };
  for (const Case& c : {Case{"left eye, first packet", 0, 1, 0}, Case{"left eye, packet 12", 0, 12, 0},
                        Case{"right eye, packet 12", 1, 12, 20}}) {
    SCOPED_TRACE(c.what);
    { std::ofstream(left) << "earlier left"; }
    { std::ofstream(right) << "earlier right"; }
    int eye = -1;
    std::int64_t last = 0;
    EXPECT_THROW(EyeVideoExporter().exportEyes(clip, EyeVideoExportOptions::make(left, right, false, std::nullopt, true, 1, 0),
                                               [&](std::int64_t read) {
                                                 if (read == 1) ++eye;
                                                 last = read;
                                                 if (eye == c.eye && read == c.packet) throw Stop{};
                                               }),
                 Stop);
    EXPECT_EQ(eye, c.eye);
    EXPECT_EQ(last, c.packet);
    if (c.leftPackets == 0) {
      EXPECT_EQ(readWholeFile(left), "earlier left");
    } else {
      EXPECT_EQ(packetsOf(left, 0).size(), c.leftPackets);
    }
    EXPECT_EQ(readWholeFile(right), "earlier right");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"L.mov", "R.mov", "silent.vad"}));
  }
}

}  // namespace
}  // namespace qm
