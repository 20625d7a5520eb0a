// Reading an audio track as 16-bit samples at a chosen rate, from a start time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "VADMedia/AudioSampleReader.hpp"
#include "VADMedia/MediaError.hpp"
#include "testkit/SyntheticAudio.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

TEST(AudioSampleReader, ReadsTheToneFromTheStartAtTheRateAskedFor) {
  testkit::TemporaryDirectory dir;
  const auto tone = dir.file("tone.mov");
  testkit::writeToneMovie(tone, 2.0);
  struct Case {
    int rate;
    int channels;
    double start;
  };
  for (const Case c : {Case{48000, 2, 0.0}, Case{44100, 1, 0.5}, Case{48000, 2, 1.2345}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.start));
    AudioSampleReader reader(tone, 0, {.sampleRate = c.rate, .channels = c.channels, .start = MediaTime::fromSeconds(c.start)});
    EXPECT_EQ(reader.track().kind, MediaKind::audio);
    std::size_t frames = 0;
    double peak = 0;
    std::optional<double> first;
    while (auto chunk = reader.next()) {
      ASSERT_EQ(chunk->samples.size() % static_cast<std::size_t>(c.channels), 0u);
      if (!first) first = chunk->startSeconds;
      EXPECT_NEAR(chunk->startSeconds, *first + static_cast<double>(frames) / c.rate, 1e-6);
      frames += chunk->samples.size() / static_cast<std::size_t>(c.channels);
      for (const std::int16_t s : chunk->samples) peak = std::max(peak, std::abs(s / 32768.0));
    }
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, MediaTime::fromSeconds(c.start).seconds(), 1.0 / c.rate);
    // Up to the end of the tone, give or take the encoder's last padded packet.
    EXPECT_NEAR(static_cast<double>(frames) / c.rate, 2.0 - c.start, 0.03);
    EXPECT_GT(peak, 0.1);
  }
}

TEST(AudioSampleReader, RefusesMissingTracksAndOutputsItCannotMake) {
  testkit::TemporaryDirectory dir;
  const auto tone = dir.file("tone.mov");
  testkit::writeToneMovie(tone, 0.2);
  try {
    AudioSampleReader reader(tone, 1);
    FAIL();
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::trackNotFound);
  }
  try {
    AudioSampleReader reader(tone, 0, {.sampleRate = 48000, .channels = 6});
    FAIL();
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::invalidArgument);
  }
}

}  // namespace
}  // namespace qm
