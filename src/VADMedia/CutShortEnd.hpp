#pragma once
// Where a copy of a range ended early because its clip is cut short: the range reached past
// the part of the file that holds whole frames (MediaAsset::wholeUntil), and the copy ends
// there, the same for both eyes.

#include <cstdint>

#include "VADCore/Json.hpp"

namespace qm {

struct CutShortEnd {
  double requestedEndSeconds = 0;      // where the range was to end
  double endSeconds = 0;               // where it ends: the end of the clip's whole frames
  std::int64_t leftOutFrameCount = 0;  // the clip's frames from there to the requested end

  bool operator==(const CutShortEnd&) const = default;

  Json toJson() const;
  // Every key is required. Throws JsonDecodeError.
  static CutShortEnd fromJson(const Json& json);
};

}  // namespace qm
