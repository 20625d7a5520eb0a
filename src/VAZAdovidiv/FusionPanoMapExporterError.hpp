#pragma once
// The errors of the Fusion PanoMap export. what() is the text the application shows.

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace qm {

class FusionPanoMapExporterError : public std::runtime_error {
 public:
  enum class Kind {
    noTimelineSamples,  // the timeline is empty
    noSamplesInRange,   // no timeline sample lies in the chosen source frames
  };

  static FusionPanoMapExporterError noTimelineSamples();
  static FusionPanoMapExporterError noSamplesInRange(std::int64_t sourceFrameStart, std::optional<std::int64_t> sourceFrameEnd);

  Kind kind() const { return kind_; }

 private:
  FusionPanoMapExporterError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

  Kind kind_;
};

}  // namespace qm
