// Which timeline sample corrects an exported frame, wherever the segment starts: the sample of
// the source frame the exported frame shows. Frame-numbered clips from testkit; sample i of the
// timeline has the correction angle i, so the report's largest applied angle names the sample.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VADMedia/VideoFrameReader.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "testkit/FrameNumberClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

constexpr int kNumberedFrames = 64;

// One sample per frame, sample i with the (reported, not rendered) angle i.
StabilizationTimeline numberedAngleTimeline() {
  StabilizationTimeline t;
  for (int i = 0; i < kNumberedFrames; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    f.correctionAngleDeg = i;
    t.samples.push_back(f);
  }
  return t;
}

// The number of the left-eye frame a reader starting at `startSeconds` gives first.
int firstLeftFrameFrom(const std::filesystem::path& clip, double startSeconds) {
  VideoFrameReader reader(clip, 1, {.timeRange = MediaTimeRange::fromSeconds(startSeconds, startSeconds + 1.0)});
  const auto frame = reader.next();
  return frame ? testkit::readFrameNumber(frame->pixels).frame : -1;
}

TEST(StabilizedExportFrameIndex, TheFirstFrameIsCorrectedWithTheSampleOfTheFrameShowingAtTheStart) {
  testkit::TemporaryDirectory dir;
  struct Clip {
    const char* name;
    std::uint32_t timescale, frameDuration;
  };
  const Clip clips[] = {{"30.vad", 3000, 100}, {"29.97.vad", 30000, 1001}};
  for (const Clip& c : clips)
    testkit::writeFrameNumberClip(dir.file(c.name), {.width = 64, .height = 64, .frameCount = kNumberedFrames,
                                                     .timescale = c.timescale, .frameDuration = c.frameDuration});
  struct Case {
    int clip;
    double start;
    int frame;  // the frame showing at the start
  };
  const Case cases[] = {
      {0, 1.0, 30},            // on frame 30's start
      {0, 1.01, 30},           // in its first half
      {0, 1.02, 30},           // in its second half
      {0, 0.05, 1},            // in frame 1's second half
      {1, 1001.0 / 600, 50},   // on frame 50's start (1.668333 s)
      {1, 1.01, 30},           // in frame 30's first half (it starts at 1.001 s)
      {1, 1.0, 29},            // in frame 29's second half (0.968 s to 1.001 s)
      {1, 2.0, 59},            // in frame 59's second half (1.969 s to 2.002 s)
  };
  for (const Case& c : cases) {
    const auto clip = dir.file(clips[c.clip].name);
    SCOPED_TRACE(testing::Message() << clips[c.clip].name << " from " << c.start << " s");
    ASSERT_EQ(firstLeftFrameFrom(clip, c.start), c.frame);

    StabilizedSBSERPVideoOptions o;
    o.inputURL = clip;
    o.outputURL = dir.file("out.mov");
    o.leftVideoTrackIndex = 1;
    o.rightVideoTrackIndex = 0;
    o.outputWidthPerEye = o.outputHeightPerEye = 32;
    o.inputFovDeg = 190;
    o.outputFovDeg = 180;
    o.timeline = numberedAngleTimeline();
    o.renderBackend = StabilizedSBSERPRenderBackend::cpu;
    o.includeAudio = false;
    o.startSeconds = c.start;
    o.maxFrames = 1;
    const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
    ASSERT_EQ(report.writtenFrameCount, 1);
    EXPECT_EQ(report.maxAppliedCorrectionDeg, c.frame);
  }
}

}  // namespace
}  // namespace qm
