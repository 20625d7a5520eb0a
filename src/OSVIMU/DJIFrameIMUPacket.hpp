#pragma once
// What one frame message of a telemetry sample yielded. Every value of the message is the
// camera's raw candidate: no unit conversion, normalization or validation.

#include <cstdint>
#include <optional>

#include "OSVIMU/PhysicalQuaternionWindow.hpp"
#include "OSVIMU/QuaternionWXYZCandidate.hpp"
#include "OSVIMU/Vector3Candidate.hpp"
#include "VADCore/Json.hpp"

namespace qm {

struct DJIFrameIMUPacket {
  std::int64_t sampleIndex = 0;              // index of the sample within its track
  std::uint64_t sampleOffset = 0;            // absolute file offset of that sample
  std::int64_t packetIndexWithinSample = 0;  // position among all frame messages of the sample
  // How many frame messages the sample holds, those that yield no packet included; absent in
  // records that do not tell.
  std::optional<std::int64_t> sampleFrameMessageCount;
  // When the sample starts in its track (time-to-sample table over the media timescale); absent
  // when the track does not tell.
  std::optional<double> sampleTimeSeconds;
  // How long the sample lasts in its track, from the same table; absent when the track does not tell.
  std::optional<double> sampleDurationSeconds;
  std::optional<std::uint64_t> frameIndexCandidate;
  std::optional<std::uint64_t> frameTimestampRaw;
  std::optional<std::uint64_t> readoutTimeMicrosecondsCandidate;
  std::optional<QuaternionWXYZCandidate> fusedQuaternionCandidate;
  std::optional<Vector3Candidate> gravityCandidate;
  std::optional<PhysicalQuaternionWindow> physicalQuaternionWindow;

  Json toJson() const;
  static DJIFrameIMUPacket fromJson(const Json& j);
  bool operator==(const DJIFrameIMUPacket&) const = default;
};

}  // namespace qm
