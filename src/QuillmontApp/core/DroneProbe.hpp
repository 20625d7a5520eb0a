#pragma once
// Tells drone footage from camera footage by its telemetry: a drone clip carries per-frame
// quaternion windows but no fused quaternions (summed over every telemetry track).

#include <filesystem>
#include <optional>

#include "OSVIMU/IMUExtractionReport.hpp"

namespace qm {

bool isDroneMaterial(const IMUExtractionReport& report);

// Decodes the clip's telemetry (the clip itself, never its readable link). nullopt when the
// telemetry cannot be read: the answer stays undecided. Blocking; run it on a worker.
std::optional<bool> probeDroneMaterial(const std::filesystem::path& clip);

}  // namespace qm
