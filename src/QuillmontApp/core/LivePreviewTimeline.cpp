#include "QuillmontApp/core/LivePreviewTimeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/core/FirstVideoFrameRate.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADCore/NumberText.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"

namespace qm {

StabilizationTimeline LivePreviewTimeline::build(const std::filesystem::path& inputPath, const StabSettings& settings) {
  const float frameRate = firstVideoFrameRate(inputPath, 1);
  const IMUExtractionReport report = IMUExtractor().extract(inputPath);
  return StabilizationTimelineBuilder().build(report, frameRate, stabilizationTimelineOptions(settings));
}

std::int64_t LivePreviewTimeline::frameIndex(float frameRate, double seconds) {
  const double rate = std::isnan(frameRate) ? 1.0 : std::max(static_cast<double>(frameRate), 1.0);
  return roundClamped(seconds * rate, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), 0);
}

std::optional<StabilizationFrameTransform> LivePreviewTimeline::frameTransform(const StabilizationTimeline& timeline,
                                                                              std::int64_t frameIndex) {
  if (timeline.isPastTelemetryGap(frameIndex)) return std::nullopt;
  return timeline.transform(frameIndex);
}

std::optional<StabilizationFrameTransform> LivePreviewTimeline::transform(const StabilizationTimeline& timeline,
                                                                         double seconds) {
  return frameTransform(timeline, frameIndex(timeline.frameRate, seconds));
}

}  // namespace qm
