// A clip cut short inside its media data, as when the card is pulled while the camera records:
// its sample tables, written first, list frames whose bytes are missing or only partly there.
// Reading, copying and still extraction use only what the file holds whole, and say so when a
// request reaches past it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "MediaTestSupport.hpp"
#include "VADMedia/EyeFrameExtractor.hpp"
#include "VADMedia/EyeVideoExporter.hpp"
#include "VADMedia/EyeVideoExporterError.hpp"
#include "VADMedia/FrameGrid.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/TrackCopier.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/FrameNumberClip.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;

constexpr int kFrames = 60;       // 30 frames per second: 2 s
constexpr int kWholeFrames = 20;  // each cut lies in the round of chunks of frame 20
const MediaTime kWholeEnd{2000, 3000};
// Tracks of the clip: 0 the right eye (mark 0), 1 the left eye (mark 1), 2 the sound, 3 the
// telemetry; each chunk one sample, written in rounds.
constexpr int kSound = 2;

struct Cut {
  const char* name;
  int track;            // the cut lies in the middle of sample 20 of this track
  int wholeEyeFrames;   // the frames each eye's track holds whole
};
// Inside a right-eye frame (the left eye's frame 20 is then wholly missing), or inside a sound
// packet after both eyes' frame 20 (the telemetry of frame 20 is then missing).
constexpr Cut kCuts[] = {{"cut-in-frame.vad", 0, kWholeFrames}, {"cut-in-sound.vad", kSound, kWholeFrames + 1}};

class CutShortClip : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    layout_ = new testkit::MovieLayout(testkit::writeFrameNumberClip(
        *folder_ / "whole.vad",
        {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 3000, .frameDuration = 100, .audioSeconds = 2.0}));
    for (const Cut& cut : kCuts) {
      std::filesystem::copy_file(*folder_ / "whole.vad", *folder_ / cut.name);
      testkit::cutInsideSample(*folder_ / cut.name, *layout_, static_cast<std::size_t>(cut.track), kWholeFrames);
    }
  }
  static void TearDownTestSuite() {
    delete layout_;
    delete folder_;
  }
  static std::filesystem::path clip(const char* name) { return *folder_ / name; }
  // The bytes of sample `index` of track `track` as the whole clip holds them.
  static std::string sourceSample(int track, std::size_t index) {
    const auto& t = layout_->tracks[static_cast<std::size_t>(track)];
    return {layout_->file.begin() + static_cast<std::ptrdiff_t>(t.sampleOffsets[index]),
            layout_->file.begin() + static_cast<std::ptrdiff_t>(t.sampleOffsets[index] + t.sampleSizes[index])};
  }

  static ScratchFolder* folder_;
  static testkit::MovieLayout* layout_;
};
ScratchFolder* CutShortClip::folder_ = nullptr;
testkit::MovieLayout* CutShortClip::layout_ = nullptr;

// The packets of one stream of a movie, in file order, as libavformat reads them.
std::vector<std::string> streamPacketBytes(const std::filesystem::path& movie, int streamIndex) {
  AVFormatContext* fc = nullptr;
  EXPECT_EQ(avformat_open_input(&fc, movie.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(fc, nullptr), 0);
  std::vector<std::string> out;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == streamIndex)
      out.emplace_back(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size));
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return out;
}

struct CutClipRead {
  std::vector<int> frames;  // the frame numbers shown, in order
  std::string error;        // what the reader threw, if it did
};

CutClipRead readNumberedFrames(const std::filesystem::path& movie, int videoIndex, int mark,
                       std::optional<MediaTimeRange> range = std::nullopt, int threads = 0) {
  CutClipRead out;
  VideoFrameReader reader(movie, videoIndex, {.timeRange = range, .threads = threads});
  try {
    while (auto f = reader.next()) {
      const testkit::FrameNumber n = testkit::readFrameNumber(f->pixels);
      EXPECT_EQ(n.mark, mark);
      out.frames.push_back(n.frame);
    }
  } catch (const MediaError& e) {
    out.error = e.what();
  }
  return out;
}

std::vector<int> frameSpan(int first, int end) {
  std::vector<int> v;
  for (int f = first; f < end; ++f) v.push_back(f);
  return v;
}

bool saysCutShort(const std::string& text) { return text.find("damaged or cut short") != std::string::npos; }

TEST_F(CutShortClip, TheClipIsWholeUpToTheFirstFrameItLacksInPicturesOrTelemetry) {
  EXPECT_EQ(MediaAsset::open(clip("whole.vad")).wholeUntil(), std::nullopt);
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    const MediaAsset asset = MediaAsset::open(clip(cut.name));
    EXPECT_EQ(asset.wholeUntil(), kWholeEnd);
    EXPECT_EQ(asset.duration(), MediaAsset::open(clip("whole.vad")).duration()) << "the duration the header gives";
    // The sound ends where its own samples do; it does not end the pictures.
    EXPECT_LT(asset.tracks()[kSound].wholeUntil, kWholeEnd);
  }
}

// A reader reads one track: its frames are whole up to that track's own cut.
TEST_F(CutShortClip, AReaderGivesTheWholeFramesAndSaysWhenItIsAskedForMore) {
  const MediaTime second{1, 1};
  struct Case {
    const char* name;
    std::optional<MediaTimeRange> range;
    int first;  // the frames read: first ... the last whole one (none for -1)
    bool cutShort;
  };
  const Case cases[] = {
      {"up to the end of the whole frames", MediaTimeRange{{0, 1}, kWholeEnd}, 0, false},
      {"the last whole frames", MediaTimeRange{{15, 30}, {5, 30}}, 15, false},
      {"a range across the cut", MediaTimeRange{{15, 30}, second}, 15, true},
      {"the whole track", std::nullopt, 0, true},
      {"a range past the cut", MediaTimeRange{second, second}, -1, true},
  };
  for (const Cut& cut : kCuts)
    for (const Case& c : cases)
      for (int eye : {0, 1}) {
        SCOPED_TRACE(std::string(cut.name) + ", " + c.name + ", eye " + std::to_string(eye));
        const CutClipRead read = readNumberedFrames(clip(cut.name), eye, eye, c.range);
        const int last = c.range && c.range->end() <= kWholeEnd ? kWholeFrames : cut.wholeEyeFrames;
        EXPECT_EQ(read.frames, c.first < 0 ? std::vector<int>{} : frameSpan(c.first, last));
        EXPECT_EQ(saysCutShort(read.error), c.cutShort) << read.error;
        if (!c.cutShort) {
          EXPECT_EQ(read.error, "");
        }
      }
}

TEST_F(CutShortClip, ACopyNeverWritesASampleTheFileDoesNotHoldWhole) {
  ScratchFolder out;
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    // Pictures past the cut: refused, nothing written.
    for (int stream : {0, 1}) {
      try {
        TrackCopier::copy({.inputPath = clip(cut.name), .outputPath = out / "eye.mov", .streamIndices = {stream},
                           .timeRange = MediaTimeRange{{0, 1}, {2, 1}}});
        ADD_FAILURE() << "stream " << stream << " was copied past the cut";
      } catch (const MediaError& e) {
        EXPECT_TRUE(saysCutShort(e.what())) << e.what();
      }
      EXPECT_FALSE(std::filesystem::exists(out / "eye.mov"));
    }
    // Up to the cut: every frame, byte for byte; the sound as far as it is whole.
    TrackCopier::copy({.inputPath = clip(cut.name), .outputPath = out / "eye.mov", .streamIndices = {0, kSound},
                       .timeRange = MediaTimeRange{{0, 1}, kWholeEnd}});
    const auto frames = streamPacketBytes(out / "eye.mov", 0);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWholeFrames));
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], sourceSample(0, i)) << "frame " << i;
    const auto sound = streamPacketBytes(out / "eye.mov", 1);
    EXPECT_FALSE(sound.empty());
    for (std::size_t i = 0; i < sound.size(); ++i) EXPECT_EQ(sound[i], sourceSample(kSound, i)) << "sound packet " << i;
    std::filesystem::remove(out / "eye.mov");
  }
}

TEST_F(CutShortClip, EyeMoviesEndWithTheWholeFramesOfBothEyesAndSayWhatWasLeftOut) {
  ScratchFolder out;
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    const auto options = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", true, EyeVideoAudioMode::leftOnly,
                                                     true, 1, 0, 0.5, 2.0);
    const EyeVideoExportReport report = EyeVideoExporter().exportEyes(clip(cut.name), options);
    ASSERT_TRUE(report.cutShort);
    EXPECT_DOUBLE_EQ(report.cutShort->requestedEndSeconds, 2.0);
    EXPECT_DOUBLE_EQ(report.cutShort->endSeconds, kWholeEnd.seconds());
    EXPECT_EQ(report.cutShort->leftOutFrameCount, kFrames - kWholeFrames);
    EXPECT_EQ(EyeVideoExportReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);
    for (const auto& [movie, mark] : {std::pair{out / "L.mov", 1}, std::pair{out / "R.mov", 0}}) {
      SCOPED_TRACE(movie.filename().string());
      const CutClipRead read = readNumberedFrames(movie, 0, mark);
      EXPECT_EQ(read.frames, frameSpan(15, kWholeFrames));
      EXPECT_EQ(read.error, "");
    }
    EXPECT_DOUBLE_EQ(report.left.durationSeconds, kWholeEnd.seconds() - 0.5);

    // A range the cut does not reach is exported as from a whole clip.
    const auto inside = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", false, EyeVideoAudioMode::none, false,
                                                    1, 0, 0.1, 0.5);
    EXPECT_FALSE(EyeVideoExporter().exportEyes(clip(cut.name), inside).cutShort);

    // A range wholly past the cut holds no whole frame: refused.
    const auto past = EyeVideoExportOptions::make(out / "L2.mov", out / "R2.mov", false, EyeVideoAudioMode::none, false,
                                                  1, 0, 1.0, 2.0);
    try {
      EyeVideoExporter().exportEyes(clip(cut.name), past);
      ADD_FAILURE() << "a range past the cut was exported";
    } catch (const EyeVideoExporterError& e) {
      EXPECT_TRUE(saysCutShort(e.what())) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out / "L2.mov"));
  }
  // A whole clip says nothing of the kind.
  const auto options = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", false, EyeVideoAudioMode::none, false,
                                                   1, 0, 0.5, 2.0);
  EXPECT_FALSE(EyeVideoExporter().exportEyes(clip("whole.vad"), options).cutShort);
}

TEST_F(CutShortClip, StillsComeFromWholeFramesOnly) {
  ScratchFolder out;
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    // Frame 19 shows until the cut, which is where the clip's usable part ends.
    for (const double time : {0.66, kWholeEnd.seconds()}) {
      const auto report = EyeFrameExtractor().extractFrames(
          clip(cut.name), {.leftOutputURL = out / "L.png", .rightOutputURL = out / "R.png", .timeSeconds = time});
      EXPECT_DOUBLE_EQ(report.left.actualTimeSeconds, 19.0 / 30) << time;
      EXPECT_DOUBLE_EQ(report.right.actualTimeSeconds, 19.0 / 30) << time;
    }
    try {
      EyeFrameExtractor().extractFrames(
          clip(cut.name), {.leftOutputURL = out / "L2.png", .rightOutputURL = out / "R2.png", .timeSeconds = 1.5});
      ADD_FAILURE() << "a still was taken past the cut";
    } catch (const MediaError& e) {
      EXPECT_TRUE(saysCutShort(e.what())) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out / "L2.png"));
  }
}

// Frames decoded in another order than shown: the cut ends what can be shown at the first
// frame the file lacks, even where later frames (in time) are whole; both eyes end there.
TEST_F(CutShortClip, ReorderedFramesEndAtTheFirstFrameTheFileLacks) {
  ScratchFolder out;
  const auto clip = out / "reordered.vad";
  const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
      clip, {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 3000, .frameDuration = 100,
             .keyFrameInterval = 12, .bFrames = 3, .openGOP = true});
  testkit::cutInsideSample(clip, layout, 0, kWholeFrames);

  const CutClipRead right = readNumberedFrames(clip, 0, 0);
  ASSERT_FALSE(right.frames.empty());
  EXPECT_EQ(right.frames, frameSpan(0, static_cast<int>(right.frames.size())));
  EXPECT_TRUE(saysCutShort(right.error)) << right.error;

  const auto options = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", false, EyeVideoAudioMode::none,
                                                   false, 1, 0, 0.0, 2.0);
  const EyeVideoExportReport report = EyeVideoExporter().exportEyes(clip, options);
  ASSERT_TRUE(report.cutShort);
  const int shown = kFrames - static_cast<int>(report.cutShort->leftOutFrameCount);
  EXPECT_GE(shown, kWholeFrames - 4) << "at most the frames a decode waits for are lost beyond the cut";
  EXPECT_LE(shown, static_cast<int>(right.frames.size()));
  for (const auto& [movie, mark] : {std::pair{out / "L.mov", 1}, std::pair{out / "R.mov", 0}}) {
    const CutClipRead read = readNumberedFrames(movie, 0, mark);
    EXPECT_EQ(read.frames, frameSpan(0, shown)) << movie.filename();
    EXPECT_EQ(read.error, "") << movie.filename();
  }
}

// A movie writer that copies the clip's sound stops at the last whole packet.
TEST_F(CutShortClip, SoundCopiedIntoANewMovieEndsAtTheLastWholePacket) {
  ScratchFolder out;
  MovieWriter writer({.outputPath = out / "movie.mov", .codec = VideoCodec::h264, .width = 32, .height = 32,
                      .frameRate = {30, 1},
                      .audio = {{.sourcePath = clip("cut-in-sound.vad"), .audioTrackIndex = 0, .sourceEnd = kWholeEnd}}});
  for (int i = 0; i < kWholeFrames; ++i)
    writer.appendFrame(mediatest::syntheticFrame(PixelFormat::BGRA8, 32, 32, i), MediaTime{i * 100, 3000});
  writer.finish();
  const auto sound = streamPacketBytes(out / "movie.mov", 1);
  EXPECT_EQ(sound.size(), 20u) << "the whole packets before the cut";
  for (std::size_t i = 0; i < sound.size(); ++i) EXPECT_EQ(sound[i], sourceSample(kSound, i)) << "sound packet " << i;
}

// A longer clip: each round of chunks holds a frame of each eye and 1024 samples of sound, so
// the sound trails the pictures in the file, by 1.8 s at sound packet 150. Past a second
// FFmpeg's demuxer reads the tracks in time order, not file order: it reaches the sound's
// missing packets while whole pictures before the cut are still to be read.
class CutShortSoundBehindThePictures : public testing::Test {
 protected:
  static constexpr int kFrames = 180;       // 30 frames per second, 6 s, with 6 s of sound
  static constexpr int kSoundCut = 150;     // the cut lies in (or just before) sound packet 150
  static constexpr int kWholeFrames = 150;  // frame 150's telemetry is missing
  static inline const MediaTime kWholeEnd{kWholeFrames, 30};
  static inline const MediaTime kSoundEnd{kSoundCut * 1024, 48000};

  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    layout_ = new testkit::MovieLayout(testkit::writeFrameNumberClip(
        *folder_ / "whole.vad",
        {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 3000, .frameDuration = 100, .audioSeconds = 6.0}));
    for (const char* name : {"in-sound-packet.vad", "at-sound-packet.vad"})
      std::filesystem::copy_file(*folder_ / "whole.vad", *folder_ / name);
    testkit::cutInsideSample(*folder_ / "in-sound-packet.vad", *layout_, kSound, kSoundCut);
    testkit::cutBeforeSample(*folder_ / "at-sound-packet.vad", *layout_, kSound, kSoundCut);
  }
  static void TearDownTestSuite() {
    delete layout_;
    delete folder_;
  }
  static std::string sourceSound(std::size_t index) {
    const auto& t = layout_->tracks[kSound];
    return {layout_->file.begin() + static_cast<std::ptrdiff_t>(t.sampleOffsets[index]),
            layout_->file.begin() + static_cast<std::ptrdiff_t>(t.sampleOffsets[index] + t.sampleSizes[index])};
  }

  static ScratchFolder* folder_;
  static testkit::MovieLayout* layout_;
};
ScratchFolder* CutShortSoundBehindThePictures::folder_ = nullptr;
testkit::MovieLayout* CutShortSoundBehindThePictures::layout_ = nullptr;

TEST_F(CutShortSoundBehindThePictures, EyeMoviesWithSoundHoldEveryWholeFrameAndSayWhereTheSoundEnds) {
  struct Case {
    double start, end;
    int firstFrame, endFrame;  // the frames each movie shows
    bool framesLeftOut;        // the range reaches past the whole frames
    int firstSound, endSound;  // the sound packets the left movie holds
    bool soundEndsEarly;       // the sound's cut lies before the movies' end
  };
  const Case cases[] = {
      {0.0, 6.0, 0, kWholeFrames, true, 0, kSoundCut, true},
      {0.0, 4.5, 0, 135, false, 0, kSoundCut, true},
      {1.0, 2.0, 30, 60, false, 46, 94, false},
      {3.5, 6.0, 105, kWholeFrames, true, 0, 0, true},  // the sound ends before the range
  };
  ScratchFolder out;
  for (const char* clip : {"in-sound-packet.vad", "at-sound-packet.vad"}) {
    const MediaAsset asset = MediaAsset::open(*folder_ / clip);
    EXPECT_EQ(asset.wholeUntil(), kWholeEnd) << clip;
    EXPECT_EQ(asset.tracks()[kSound].wholeUntil, kSoundEnd) << clip;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(clip) + " from " + std::to_string(c.start) + " s to " + std::to_string(c.end) + " s");
      const auto options = EyeVideoExportOptions::make(out / "L.mov", out / "R.mov", true, EyeVideoAudioMode::leftOnly,
                                                       true, 1, 0, c.start, c.end);
      EyeVideoExportReport report;
      try {
        report = EyeVideoExporter().exportEyes(*folder_ / clip, options);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      EXPECT_EQ(report.cutShort.has_value(), c.framesLeftOut);
      if (report.cutShort) {
        EXPECT_EQ(report.cutShort->leftOutFrameCount, kFrames - kWholeFrames);
      }
      for (const auto& [movie, mark] : {std::pair{out / "L.mov", 1}, std::pair{out / "R.mov", 0}}) {
        const CutClipRead read = readNumberedFrames(movie, 0, mark);
        EXPECT_EQ(read.frames, frameSpan(c.firstFrame, c.endFrame)) << movie.filename();
        EXPECT_EQ(read.error, "") << movie.filename();
      }
      EXPECT_EQ(report.left.includedAudio, c.endSound > 0);
      EXPECT_EQ(report.left.audioEndSeconds, c.soundEndsEarly ? std::optional(kSoundEnd.seconds()) : std::nullopt);
      EXPECT_EQ(report.right.audioEndSeconds, std::nullopt) << "the right movie holds no sound";
      EXPECT_EQ(EyeVideoExportReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);
      const auto sound = streamPacketBytes(out / "L.mov", 1);
      ASSERT_EQ(sound.size(), static_cast<std::size_t>(c.endSound - c.firstSound));
      for (std::size_t i = 0; i < sound.size(); ++i)
        EXPECT_EQ(sound[i], sourceSound(static_cast<std::size_t>(c.firstSound) + i)) << "sound packet " << i;
    }
  }
}

// A clip with open groups of pictures and B-frames, cut at each sample of its second group in
// turn. A seek finds the last key frame decoded before the start; with reordered frames it may
// be shown after the start, even after the cut: group two's random-access picture, shown at
// 1.0 s, is decoded before the frames shown just ahead of it. Every frame shown before the cut
// is whole. (The reads decode on one thread: quicker to open, and they seek the same way.)
class CutShortOpenGOPClip : public testing::Test {
 protected:
  static constexpr int kGroup = 24;  // frames per group of pictures, one second at 24 fps
  static constexpr int kFrames = 3 * kGroup;
  static inline const FrameGrid kGrid{24};

  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    const testkit::MovieLayout layout = testkit::writeFrameNumberClip(
        *folder_ / "whole.vad", {.width = 64, .height = 64, .frameCount = kFrames, .timescale = 2400,
                                 .frameDuration = 100, .keyFrameInterval = kGroup, .bFrames = 3, .openGOP = true});
    for (int sample = kGroup; sample < 2 * kGroup; ++sample) {
      std::filesystem::copy_file(*folder_ / "whole.vad", clip(sample));
      testkit::cutInsideSample(clip(sample), layout, 0, static_cast<std::size_t>(sample));
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // The clip cut inside sample `sample` (in decode order) of the right eye.
  static std::filesystem::path clip(int sample) { return *folder_ / ("cut-" + std::to_string(sample) + ".vad"); }
  // Where its whole part ends, and the frames shown before that.
  static MediaTime wholeEnd(int sample) { return MediaAsset::open(clip(sample)).wholeUntil().value(); }
  static int wholeFrames(int sample) { return static_cast<int>(kGrid.lastFrameBefore(wholeEnd(sample))) + 1; }

  static ScratchFolder* folder_;
};
ScratchFolder* CutShortOpenGOPClip::folder_ = nullptr;

TEST_F(CutShortOpenGOPClip, EveryWholeFrameBeforeTheCutIsReadAfterAnySeek) {
  for (int sample = kGroup; sample < 2 * kGroup; ++sample) {
    const MediaTime end = wholeEnd(sample);
    const int whole = wholeFrames(sample);
    for (int eye : {0, 1}) {
      SCOPED_TRACE("cut in sample " + std::to_string(sample) + ", eye " + std::to_string(eye) + ", whole up to " +
                   std::to_string(end.seconds()) + " s");
      const CutClipRead all = readNumberedFrames(clip(sample), eye, eye, std::nullopt, 1);
      EXPECT_EQ(all.frames, frameSpan(0, whole));
      EXPECT_TRUE(saysCutShort(all.error)) << all.error;
      // Ranges ending at the cut from each of the last whole frames, where a seek may find the
      // key frame shown past the cut.
      for (int first = whole - 4; first < whole; ++first) {
        const MediaTime start{first * 100, 2400};
        const CutClipRead read = readNumberedFrames(clip(sample), eye, eye, MediaTimeRange{start, end - start}, 1);
        EXPECT_EQ(read.frames, frameSpan(first, whole)) << "from frame " << first;
        EXPECT_EQ(read.error, "") << "from frame " << first;
      }
    }
  }
}

TEST_F(CutShortOpenGOPClip, TheStillJustBeforeTheCutIsTheLastWholeFrame) {
  ScratchFolder out;
  for (int sample = kGroup; sample < 2 * kGroup; ++sample) {
    const int last = wholeFrames(sample) - 1;
    const double time = (last + 0.5) / 24;
    SCOPED_TRACE("cut in sample " + std::to_string(sample) + ", still at " + std::to_string(time) + " s");
    try {
      const auto report = EyeFrameExtractor().extractFrames(
          clip(sample), {.leftOutputURL = out / "L.png", .rightOutputURL = out / "R.png", .timeSeconds = time});
      EXPECT_DOUBLE_EQ(report.left.actualTimeSeconds, last / 24.0);
      EXPECT_DOUBLE_EQ(report.right.actualTimeSeconds, last / 24.0);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
}  // namespace qm
