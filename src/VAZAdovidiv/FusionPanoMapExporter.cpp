#include "VAZAdovidiv/FusionPanoMapExporter.hpp"

#include <algorithm>
#include <cmath>

#include "VADCore/AngleUnits.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VAZAdovidiv/FusionPanoMapExporterError.hpp"
#include "VAZAdovidiv/FusionSettingText.hpp"

namespace qm {
namespace {

struct EulerDeg {
  double x = 0, y = 0, z = 0;
};

// ZYX Euler angles of a unit rotation, in degrees, with the sign factors applied. At a pitch of
// +-90 degrees (the gimbal case) X is 0 and the whole remaining turn goes to Z.
EulerDeg eulerAngles(const StabilizationQuaternion& rotation, const FusionPanoMapRotationSigns& signs) {
  const StabilizationQuaternion q = rotation.normalized();
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  double s = 2 * (x * z - w * y);
  s = s >= -1 ? std::min(s, 1.0) : (std::isnan(s) ? 1.0 : -1.0);
  const double p = std::asin(s);
  double ax = 0, az = 0;
  if (std::fabs(std::cos(p)) > 1e-8) {
    ax = std::atan2(2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
    az = std::atan2(2 * (x * y + w * z), 1 - 2 * (y * y + z * z));
  } else {
    az = std::atan2(-2 * (x * y - w * z), 1 - 2 * (x * x + z * z));
  }
  return {signs.x * (ax * 180 / kPi), signs.y * (p * -180 / kPi), signs.z * (az * 180 / kPi)};
}

// `value` moved by whole turns to within 180 degrees of `previous` (a difference of exactly
// +-180 stays).
double unwrapped(double value, double previous) {
  const double over = value - previous;
  if (over > 180) value -= 360 * std::ceil((over - 180) / 360);
  const double under = value - previous;
  if (under < -180) value += 360 * std::ceil((-180 - under) / 360);
  return value;
}

ClosedDoubleRange rangeOf(const std::vector<FusionPanoMapAngleSample>& angles, double FusionPanoMapAngleSample::*axis) {
  ClosedDoubleRange r{angles.front().*axis, angles.front().*axis};
  for (const auto& a : angles) {
    if (a.*axis < r.min) r.min = a.*axis;
    if (a.*axis > r.max) r.max = a.*axis;
  }
  return r;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  writeFileAtomically(path, text);
}

}  // namespace

std::vector<FusionPanoMapAngleSample> FusionPanoMapExporter::buildAngles(const FusionPanoMapExportOptions& options) {
  const auto& timeline = options.timeline;
  // Times use at least one frame per second (a NaN rate too).
  const double rate = static_cast<double>(timeline.frameRate > 1.0f ? timeline.frameRate : 1.0f);
  std::vector<FusionPanoMapAngleSample> angles;
  for (const auto& sample : timeline.samples) {
    if (sample.frameIndex < options.sourceFrameStart) continue;
    if (options.sourceFrameEnd && sample.frameIndex > *options.sourceFrameEnd) continue;
    StabilizationQuaternion q = sample.correction.normalized();
    if (options.correctionDirection == FusionPanoMapCorrectionDirection::sourceToOutput) q = q.inverse();
    const EulerDeg e = eulerAngles(q, options.rotationSigns);
    const std::int64_t frame = sample.frameIndex - options.sourceFrameStart;
    angles.push_back({frame, static_cast<double>(frame) / rate, e.x, e.y, e.z, q});
  }
  return unwrap(std::move(angles));
}

std::vector<FusionPanoMapAngleSample> FusionPanoMapExporter::unwrap(std::vector<FusionPanoMapAngleSample> samples) {
  for (std::size_t i = 1; i < samples.size(); ++i) {
    samples[i].x = unwrapped(samples[i].x, samples[i - 1].x);
    samples[i].y = unwrapped(samples[i].y, samples[i - 1].y);
    samples[i].z = unwrapped(samples[i].z, samples[i - 1].z);
  }
  return samples;
}

std::vector<FusionPanoMapAngleSample> FusionPanoMapExporter::keyframes(const std::vector<FusionPanoMapAngleSample>& angles,
                                                                       std::int64_t keyframeStep) {
  const auto step = static_cast<std::size_t>(std::max<std::int64_t>(1, keyframeStep));
  std::vector<FusionPanoMapAngleSample> keys;
  for (std::size_t i = 0; i < angles.size(); ++i)
    if (i % step == 0 || i + 1 == angles.size()) keys.push_back(angles[i]);
  return keys;
}

FusionPanoMapExportReport FusionPanoMapExporter::exportPanoMap(const FusionPanoMapExportOptions& options) const {
  if (options.timeline.samples.empty()) throw FusionPanoMapExporterError::noTimelineSamples();
  const auto angles = buildAngles(options);
  if (angles.empty()) throw FusionPanoMapExporterError::noSamplesInRange(options.sourceFrameStart, options.sourceFrameEnd);
  const auto keys = keyframes(angles, options.keyframeStep);

  writeText(options.settingURL, FusionSettingText::buildSetting(keys, options.nodeName, options.fromProjection,
                                                                options.toProjection, options.connectMediaIn));
  if (options.csvURL) writeText(*options.csvURL, FusionSettingText::buildCSV(angles));

  FusionPanoMapExportReport report;
  report.settingPath = pathText(options.settingURL);
  if (options.csvURL) report.csvPath = pathText(*options.csvURL);
  report.nodeName = replacingInvalidUTF8(options.nodeName);
  report.frameRate = options.timeline.frameRate;
  report.sourceFrameStart = options.sourceFrameStart;
  report.sourceFrameEnd = options.sourceFrameStart + static_cast<std::int64_t>(angles.size()) - 1;
  report.keyframeStep = options.keyframeStep;
  report.writtenKeyframeCount = static_cast<std::int64_t>(keys.size());
  report.correctionDirection = options.correctionDirection;
  report.rotationSigns = options.rotationSigns;
  report.rotateXRangeDeg = rangeOf(angles, &FusionPanoMapAngleSample::x);
  report.rotateYRangeDeg = rangeOf(angles, &FusionPanoMapAngleSample::y);
  report.rotateZRangeDeg = rangeOf(angles, &FusionPanoMapAngleSample::z);
  report.note = "Fusion PanoMap export maps stabilization pitch/yaw/roll to Rotate.X/Y/Z with ZYX rotation order in Resolve. From=" +
                options.fromProjection + ", To=" + options.toProjection + ".";
  return report;
}

}  // namespace qm
