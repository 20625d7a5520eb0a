#include "OSVIMU/DJIFrameIMUPacket.hpp"

namespace qm {

Json DJIFrameIMUPacket::toJson() const {
  Json j = Json::object();
  put(j, "sampleIndex", sampleIndex);
  put(j, "sampleOffset", sampleOffset);
  put(j, "packetIndexWithinSample", packetIndexWithinSample);
  put(j, "sampleFrameMessageCount", sampleFrameMessageCount);
  put(j, "sampleTimeSeconds", sampleTimeSeconds);
  put(j, "sampleDurationSeconds", sampleDurationSeconds);
  put(j, "frameIndexCandidate", frameIndexCandidate);
  put(j, "frameTimestampRaw", frameTimestampRaw);
  put(j, "readoutTimeMicrosecondsCandidate", readoutTimeMicrosecondsCandidate);
  put(j, "fusedQuaternionCandidate", fusedQuaternionCandidate);
  put(j, "gravityCandidate", gravityCandidate);
  put(j, "physicalQuaternionWindow", physicalQuaternionWindow);
  return j;
}

DJIFrameIMUPacket DJIFrameIMUPacket::fromJson(const Json& j) {
  DJIFrameIMUPacket p;
  p.sampleIndex = require<std::int64_t>(j, "sampleIndex");
  p.sampleOffset = require<std::uint64_t>(j, "sampleOffset");
  p.packetIndexWithinSample = require<std::int64_t>(j, "packetIndexWithinSample");
  p.sampleFrameMessageCount = optional<std::int64_t>(j, "sampleFrameMessageCount");
  p.sampleTimeSeconds = optional<double>(j, "sampleTimeSeconds");
  p.sampleDurationSeconds = optional<double>(j, "sampleDurationSeconds");
  p.frameIndexCandidate = optional<std::uint64_t>(j, "frameIndexCandidate");
  p.frameTimestampRaw = optional<std::uint64_t>(j, "frameTimestampRaw");
  p.readoutTimeMicrosecondsCandidate = optional<std::uint64_t>(j, "readoutTimeMicrosecondsCandidate");
  p.fusedQuaternionCandidate = optional<QuaternionWXYZCandidate>(j, "fusedQuaternionCandidate");
  p.gravityCandidate = optional<Vector3Candidate>(j, "gravityCandidate");
  p.physicalQuaternionWindow = optional<PhysicalQuaternionWindow>(j, "physicalQuaternionWindow");
  return p;
}

}  // namespace qm
