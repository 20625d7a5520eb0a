// How far a movie has come: a frame counts once the encoder has given it back and it is in the
// file. Frames the encoder still holds (its look-ahead) are not counted; endVideo() puts them
// into the file one by one and tells of each, and what the caller does on being told (a
// cancelled export) ends the write.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"

namespace qm {
namespace {

using mediatest::ScratchFolder;
using mediatest::syntheticFrame;

constexpr int kVideoEndFrames = 6;

// Gives each frame back `delay` frames after it took it, the last ones one per flush().
class DelayingEncoder : public MovieVideoEncoder {
 public:
  explicit DelayingEncoder(std::size_t delay) : delay_(delay) {}
  int viewCount() const override { return 1; }
  int reorderDepth() const override { return 0; }
  std::vector<std::uint8_t> codecConfiguration() const override { return {1, 2, 3, 4, 5, 6, 7, 8}; }
  std::vector<EncodedVideoSample> encode(const std::vector<PixelBuffer>&, std::int64_t pts) override {
    taken_.push_back(pts);
    return taken_.size() - given_ > delay_ ? giveBack() : std::vector<EncodedVideoSample>{};
  }
  std::vector<EncodedVideoSample> flush() override {
    return given_ < taken_.size() ? giveBack() : std::vector<EncodedVideoSample>{};
  }
  std::string sampleEntry() const override { return std::string("\0\0\0\x20hvc1", 8) + std::string(24, '\0'); }

 private:
  std::vector<EncodedVideoSample> giveBack() {
    const std::int64_t pts = taken_[given_++];
    return {{{0, 0, 0, 1, static_cast<std::uint8_t>(pts)}, pts, pts == 0}};
  }
  std::size_t delay_;
  std::vector<std::int64_t> taken_;
  std::size_t given_ = 0;
};

struct VideoEndCase {
  const char* name;
  int held;  // frames the encoder holds; 0: the writer's own libx265, which looks 20 frames ahead
};

MovieWriterSettings videoEndSettings(const std::filesystem::path& out, const VideoEndCase& c) {
  MovieWriterSettings s{.outputPath = out, .codec = VideoCodec::hevc, .width = 64, .height = 32, .frameRate = {30, 1}};
  if (c.held > 0) s.videoEncoder = std::make_shared<DelayingEncoder>(static_cast<std::size_t>(c.held));
  return s;
}

int framesHeld(const VideoEndCase& c) { return c.held > 0 ? c.held : kVideoEndFrames; }

void appendVideoEndFrame(MovieWriter& writer, int i) {
  writer.appendFrame(syntheticFrame(PixelFormat::BGRA8, 64, 32, i), MediaTime{i, 30});
}

const VideoEndCase kVideoEndCases[] = {{"libx265", 0}, {"an encoder two frames behind", 2}};

TEST(MovieWriterVideoEnd, FramesCountOnceTheEncoderGaveThemBackIntoTheFile) {
  for (const VideoEndCase& c : kVideoEndCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const auto out = folder / "held.mov";
    MovieWriter writer(videoEndSettings(out, c));
    const int held = framesHeld(c);
    for (int i = 0; i < kVideoEndFrames; ++i) {
      appendVideoEndFrame(writer, i);
      EXPECT_EQ(writer.videoSamplesInFile(), std::max(0, i + 1 - held)) << "after frame " << i;
    }
    EXPECT_EQ(writer.writtenFrameCount(), kVideoEndFrames);

    std::vector<std::int64_t> told, counted, want;
    writer.endVideo([&](std::int64_t inFile) {
      told.push_back(inFile);
      counted.push_back(writer.videoSamplesInFile());
    });
    for (int n = kVideoEndFrames - held + 1; n <= kVideoEndFrames; ++n) want.push_back(n);
    EXPECT_EQ(told, want);
    EXPECT_EQ(counted, told);
    EXPECT_THROW(appendVideoEndFrame(writer, kVideoEndFrames), MediaError);
    writer.finish();
    EXPECT_EQ(writer.status(), WriterStatus::completed);
    if (c.held > 0) continue;  // the test encoder's samples are not pictures
    VideoFrameReader reader(out, 0);
    int read = 0;
    while (auto frame = reader.next()) EXPECT_EQ(frame->presentationTime, (MediaTime{read++, 30}));
    EXPECT_EQ(read, kVideoEndFrames);
  }
}

TEST(MovieWriterVideoEnd, WhatTheObserverThrowsEndsTheWriteAndComesBack) {
  for (const VideoEndCase& c : kVideoEndCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    MovieWriter writer(videoEndSettings(folder / "stopped.mov", c));
    for (int i = 0; i < kVideoEndFrames; ++i) appendVideoEndFrame(writer, i);
    const std::int64_t stopAt = kVideoEndFrames - 1;
    EXPECT_THROW(writer.endVideo([&](std::int64_t inFile) {
      if (inFile == stopAt) throw std::logic_error("stopped");
    }),
                 std::logic_error);
    EXPECT_EQ(writer.status(), WriterStatus::cancelled);
    EXPECT_EQ(writer.videoSamplesInFile(), stopAt);
    EXPECT_THROW(writer.finish(), MediaError);
    EXPECT_TRUE(folder.names().empty());
  }
}

}  // namespace
}  // namespace qm
