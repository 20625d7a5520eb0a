#pragma once
// Writes an ISO base media file laid out like the camera's ".vad" recording:
//
//   track 0  "vide" handler, "hvc1" entry   right eye
//   track 1  "vide" handler, "hvc1" entry   left eye
//   track 2  "soun" handler, "mp4a" entry   audio (optional)
//   track 3  "meta" handler, "djmd" entry   telemetry: one protobuf sample per video frame
//
// The telemetry comes from per-frame lists (fused quaternion, gravity, readout time, optional
// quaternion window); each list is either empty (absent in every frame) or holds one entry per
// frame. Sample k of the telemetry track carries one frame message (field 3) with frame index k
// and lasts as long as video frame k; with `framesPerSample` n, it carries the messages of
// frames k*n to k*n + n - 1 in order and lasts as long as they do. Frames listed in
// `framesWithoutTelemetry` get no message, and a sample left without messages is not written (a
// gap, as when the camera drops telemetry): the sample before each run of them lasts until the
// next written one, so the track's own sample times still show which frame each sample belongs
// to.
//
// Video and audio samples are placeholder bytes unless real ones are given: a video track takes
// encoded frames in decode order with their durations, sync samples, composition offsets and
// the sample entry's configuration box ("hvcC"); the audio track takes AAC packets and its
// AudioSpecificConfig (written as "esds"). With real samples the file opens and decodes in
// FFmpeg.
//
//   TelemetryClipContent clip;
//   clip.fusedQuaternions = {{1, 0, 0, 0}, {0.99f, 0.1f, 0, 0}};
//   clip.gravityVectors = {{0, -1, 0}, {0, -1, 0}};
//   TelemetryClipLayout layout = writeTelemetryClip(dir.file("clip.vad"), clip);
//
// telemetryClipMovie() returns the MovieContent instead, so that a test can add, drop or alter
// tracks before writing it with writeMovieFile().

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/BoxWriter.hpp"
#include "testkit/TelemetrySampleWriter.hpp"

namespace qm::testkit {

struct ClipVideoTrack {
  std::string format = "hvc1";
  std::uint16_t width = 64;   // sample entry and track header size
  std::uint16_t height = 64;
  // Boxes placed in the sample entry, e.g. {Box::leaf("hvcC", decoderConfigurationRecord)}.
  std::vector<Box> configurationBoxes;
  // Encoded frames in decode order; empty: one placeholder of `placeholderSampleSize` bytes per
  // frame of the clip.
  std::vector<Bytes> samples;
  std::uint32_t placeholderSampleSize = 16;
  std::uint32_t timescale = 0;              // 0: the clip's timescale
  std::vector<std::uint32_t> durations;     // per sample; empty: the clip's frame durations
  std::vector<std::uint32_t> syncSamples;   // 1-based; empty: no "stss" (every sample is sync)
  std::vector<std::int32_t> compositionOffsets;  // per sample; non-empty writes "ctts"
  std::uint32_t samplesPerChunk = 1;
};

struct ClipAudioTrack {
  std::uint32_t sampleRate = 48000;  // also the track's timescale
  std::uint16_t channels = 2;
  // AudioSpecificConfig; the default is AAC-LC, 48 kHz, stereo.
  Bytes audioSpecificConfig{0x11, 0x90};
  // AAC packets in order; empty: placeholder packets covering the clip's duration.
  std::vector<Bytes> packets;
  std::uint32_t placeholderPacketSize = 8;
  std::vector<std::uint32_t> durations;  // per packet; empty: `samplesPerPacket` each
  std::uint32_t samplesPerPacket = 1024;
  std::uint32_t samplesPerChunk = 1;
};

struct TelemetryClipContent {
  // Number of video frames, which is also the number of telemetry samples. 0: the size of the
  // longest non-empty per-frame list (telemetry lists, video samples, frame durations).
  std::size_t frameCount = 0;
  std::uint32_t timescale = 30000;     // video and telemetry media timescale
  std::uint32_t frameDuration = 1001;  // per frame, unless `frameDurations` is given
  std::vector<std::uint32_t> frameDurations;

  ClipVideoTrack rightEye;
  ClipVideoTrack leftEye;
  std::optional<ClipAudioTrack> audio = ClipAudioTrack{};
  bool includeTelemetry = true;

  // Per-frame telemetry: each list empty or one entry per frame.
  std::vector<std::array<float, 4>> fusedQuaternions;  // w, x, y, z
  std::vector<std::array<float, 3>> gravityVectors;    // x, y, z
  std::vector<std::uint64_t> readoutMicroseconds;
  std::vector<std::optional<TelemetryWindow>> windows;
  // Raw header time stamps; empty: the frame's start time in microseconds.
  std::vector<std::uint64_t> frameTimestamps;
  // Frames whose telemetry message is left out (0-based, any order); the first frame keeps its.
  std::vector<std::size_t> framesWithoutTelemetry;
  // Frames whose message holds no orientation: neither a fused quaternion nor a window. Its
  // other values stay, so that with a gravity or a readout time it still gives a packet.
  std::vector<std::size_t> framesWithoutOrientation;
  // Frame messages per telemetry sample (at least 1); the last sample may hold fewer.
  std::size_t framesPerSample = 1;
  // Surround the read fields with fields the reader ignores, as the camera's stream has them.
  bool withUnrelatedFields = true;
};

struct TelemetryClipLayout {
  MovieLayout movie;  // the file's bytes and where every sample lies
  std::size_t frameCount = 0;
  // Positions of the tracks among all tracks of the file.
  std::size_t rightEyeTrack = 0;
  std::size_t leftEyeTrack = 1;
  std::optional<std::size_t> audioTrack;
  std::optional<std::size_t> telemetryTrack;
};

// The telemetry frames of the clip, one per frame (frame index and time stamp filled in).
// Throws std::invalid_argument when a per-frame list has the wrong length.
std::vector<TelemetryFrame> telemetryClipFrames(const TelemetryClipContent& clip);

// A "meta"/"djmd" track holding the given sample payloads.
TrackContent telemetryTrackContent(std::vector<Bytes> samples, std::uint32_t timescale = 30000,
                             std::vector<std::uint32_t> durations = {}, std::uint32_t defaultDuration = 1001);

// The whole clip as a movie description (tracks in the order above).
// Throws std::invalid_argument when a per-frame list has the wrong length.
MovieContent telemetryClipMovie(const TelemetryClipContent& clip);

TelemetryClipLayout buildTelemetryClip(const TelemetryClipContent& clip);
TelemetryClipLayout writeTelemetryClip(const std::filesystem::path& path, const TelemetryClipContent& clip);

}  // namespace qm::testkit
