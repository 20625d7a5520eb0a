#include "QuillmontApp/core/TimeString.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "VADCore/NumberText.hpp"

namespace qm {

std::string timeString(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0:00.0";
  // Whole tenths, rounded half away from zero; beyond the 64-bit range the count saturates.
  const std::int64_t tenths = roundClamped(seconds * 10.0, 0, std::numeric_limits<std::int64_t>::max(), 0);
  const std::int64_t minutes = tenths / 600;
  const std::int64_t restTenths = tenths % 600;
  const std::int64_t wholeSeconds = restTenths / 10;
  std::string text = std::to_string(minutes) + ":";
  if (wholeSeconds < 10) text += '0';
  text += std::to_string(wholeSeconds) + "." + std::to_string(restTenths % 10);
  return text;
}

}  // namespace qm
