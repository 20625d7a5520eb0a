#include "QuillmontApp/core/DroneProbe.hpp"

#include <cstdint>
#include <exception>

#include "OSVIMU/IMUExtractor.hpp"

namespace qm {

bool isDroneMaterial(const IMUExtractionReport& report) {
  std::int64_t fused = 0;
  std::int64_t windows = 0;
  for (const IMUTrackExtraction& track : report.tracks) {
    fused += track.fusedQuaternionCount;
    windows += track.physicalQuaternionWindowCount;
  }
  return fused == 0 && windows > 0;
}

std::optional<bool> probeDroneMaterial(const std::filesystem::path& clip) {
  try {
    return isDroneMaterial(IMUExtractor().extract(clip));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qm
