#pragma once
// Decodes one audio track into interleaved signed 16-bit samples at a chosen rate and channel
// count (resampled and remixed by libswresample), in presentation order, from a start time.
// The first chunk begins at the start time exactly: decoded samples before it are cut off.
//
//   AudioSampleReader reader(path, 0, {.sampleRate = 48000, .channels = 2, .start = MediaTime::fromSeconds(3.0)});
//   while (auto chunk = reader.next()) play(chunk->samples);

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaTime.hpp"

namespace qm {

struct AudioSampleReaderOptions {
  int sampleRate = 48000;
  int channels = 2;  // 1: mono, 2: stereo (front left, front right)
  MediaTime start;   // where reading begins
};

struct AudioChunk {
  std::vector<std::int16_t> samples;  // interleaved, a whole number of channel frames
  double startSeconds = 0;            // time of the first sample frame
};

class AudioSampleReader {
 public:
  // `audioTrackIndex` counts audio tracks only, zero-based, in file order. Throws MediaError:
  // openFailed, trackNotFound, decodeFailed (no decoder for the codec), invalidArgument (a
  // rate or channel count it cannot produce).
  AudioSampleReader(const std::filesystem::path& path, int audioTrackIndex, AudioSampleReaderOptions options = {});
  ~AudioSampleReader();
  AudioSampleReader(AudioSampleReader&&) noexcept;
  AudioSampleReader& operator=(AudioSampleReader&&) noexcept;

  const MediaTrackInfo& track() const;

  // The next samples, or nothing at the end of the track. A damaged packet throws
  // MediaError(decodeFailed) with FFmpeg's message.
  std::optional<AudioChunk> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
