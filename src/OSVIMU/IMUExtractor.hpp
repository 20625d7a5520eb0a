#pragma once
// Finds every "djmd" telemetry track of a recorded file, reads its samples and decodes their
// protobuf frame messages by fixed field-number paths into an IMUExtractionReport:
//
//   [3]        one frame message per occurrence
//   [3,1]      header: 1 frame index, 2 raw time stamp
//   [3,2,9]    fused quaternion, float fields 1..4 = w, x, y, z (all four or none)
//   [3,2,10]   gravity, float fields 2..4 = x, y, z (any of them)
//   [3,2,6]    readout time, varint field 1 (microseconds)
//   [3,3,2,1]  quaternion window W: 1 time stamp, 2 packet index, 3 quaternions, 4 readout (ms)
//   [3,3,3]    front index, varint field 1
//
// At every level the first field of a number is taken and later duplicates are ignored. Values
// are passed on as the camera wrote them. Each packet also carries when its sample starts in the
// track, which shows where the camera recorded no telemetry. Malformed protobuf and missing
// tracks or samples give fewer packets, never an error; a sample larger than maxSampleBytes is
// damaged telemetry and yields no packets without being read.
//
// Errors: those of ISOBoxParser, and std::system_error when the file cannot be opened or a
// sample cannot be read. No partial report is returned; the sample handle is closed on every
// exit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "OSVIMU/DJIFrameIMUPacket.hpp"
#include "OSVIMU/IMUExtractionReport.hpp"
#include "OSVIMU/PhysicalQuaternionWindow.hpp"
#include "OSVIMU/ProtoWire.hpp"
#include "VADContainer/MediaTrack.hpp"
#include "VADContainer/SampleLocator.hpp"

namespace qm {

class IMUExtractor {
 public:
  // The most one telemetry sample may occupy (64 MiB); real samples are a few kilobytes.
  static constexpr std::uint64_t maxSampleBytes = 67'108'864;

  IMUExtractor() = default;

  IMUExtractionReport extract(const std::filesystem::path& inputURL) const;

  // When a sample starts in its track and how long it lasts, in seconds.
  struct SampleTiming {
    std::optional<double> startSeconds;
    std::optional<double> durationSeconds;
  };
  // The timing of each of the first `sampleCount` samples of a track, from its time-to-sample
  // table and media timescale; none without a timescale, and none for samples the table does
  // not reach. extract() gives each packet its sample's timing.
  static std::vector<SampleTiming> sampleTimings(const MediaTrack& track, std::size_t sampleCount);
  // The packets of one sample's bytes, in frame-message order, without the sample's time. A
  // frame message that yields no packet still uses up its index, so packetIndexWithinSample may
  // have gaps; each packet tells how many frame messages the sample holds. Takes any bytes.
  static std::vector<DJIFrameIMUPacket> extractPackets(std::span<const std::uint8_t> sampleBytes,
                                                       const LocatedSample& sample);
  // One frame message; nullopt when it carries nothing but its header.
  static std::optional<DJIFrameIMUPacket> extractPacket(std::span<const std::uint8_t> frameMessage,
                                                        const LocatedSample& sample, std::int64_t packetIndex);
  // The window under a frame's first field 3 (its payload); nullopt without a complete
  // quaternion.
  static std::optional<PhysicalQuaternionWindow> extractPhysicalQuaternionWindow(
      std::span<const std::uint8_t> windowRoot);
};

}  // namespace qm
