#include "VADContainer/TrackReport.hpp"

#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

// A presentation size from the track header: 16.16 values rounded half away from zero.
std::optional<std::int64_t> roundedHeaderSize(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return roundToInt64(*value);
}

// The first description that has a width or a height decides: both of its values when it has
// both, otherwise the track header's values.
void fillPictureSize(TrackReport& report, const MediaTrack& track) {
  for (const SampleDescription& description : track.sampleDescriptions) {
    if (!description.width && !description.height) continue;
    if (description.width && description.height) {
      report.width = *description.width;
      report.height = *description.height;
      return;
    }
    break;
  }
  report.width = roundedHeaderSize(track.tkhdWidth);
  report.height = roundedHeaderSize(track.tkhdHeight);
}

std::optional<double> frameRate(const TrackReport& report, const MediaTrack& track) {
  if (track.kind != TrackKind::video) return std::nullopt;
  if (report.durationSeconds && *report.durationSeconds > 0 && report.sampleCount != 0)
    return static_cast<double>(report.sampleCount) / *report.durationSeconds;
  const auto& timing = track.sampleTable.timeToSamples;
  if (!timing.empty() && track.mdhdTimescale && timing.front().sampleDelta != 0)
    return static_cast<double>(*track.mdhdTimescale) / static_cast<double>(timing.front().sampleDelta);
  return std::nullopt;
}

}  // namespace

TrackReport::TrackReport(std::int64_t index, const MediaTrack& track)
    : index(index),
      trackID(track.trackID),
      kind(track.kind),
      handlerType(track.handlerType),
      handlerName(track.handlerName),
      sampleDescriptions(track.sampleDescriptions),
      timescale(track.mdhdTimescale),
      sampleCount(track.sampleTable.sampleCount),
      chunkCount(static_cast<std::int64_t>(track.sampleTable.chunkOffsets.size())),
      warnings(track.warnings) {
  for (const SampleDescription& description : track.sampleDescriptions) formats.push_back(description.format);
  fillPictureSize(*this, track);
  if (track.mdhdDuration && track.mdhdTimescale && *track.mdhdTimescale != 0)
    durationSeconds = static_cast<double>(*track.mdhdDuration) / static_cast<double>(*track.mdhdTimescale);
  estimatedFrameRate = frameRate(*this, track);
  if (!track.sampleTable.chunkOffsets.empty()) firstChunkOffset = track.sampleTable.chunkOffsets.front();
}

Json TrackReport::toJson() const {
  Json json = Json::object();
  put(json, "index", index);
  put(json, "trackID", trackID);
  put(json, "kind", kind);
  put(json, "handlerType", handlerType);
  put(json, "handlerName", handlerName);
  put(json, "formats", formats);
  put(json, "sampleDescriptions", sampleDescriptions);
  put(json, "width", width);
  put(json, "height", height);
  put(json, "durationSeconds", durationSeconds);
  put(json, "timescale", timescale);
  put(json, "sampleCount", sampleCount);
  put(json, "estimatedFrameRate", estimatedFrameRate);
  put(json, "chunkCount", chunkCount);
  put(json, "firstChunkOffset", firstChunkOffset);
  put(json, "warnings", warnings);
  return json;
}

TrackReport TrackReport::fromJson(const Json& json) {
  TrackReport r;
  r.index = require<std::int64_t>(json, "index");
  r.trackID = optional<std::uint32_t>(json, "trackID");
  r.kind = require<TrackKind>(json, "kind");
  r.handlerType = optional<std::string>(json, "handlerType");
  r.handlerName = optional<std::string>(json, "handlerName");
  r.formats = require<std::vector<std::string>>(json, "formats");
  r.sampleDescriptions = require<std::vector<SampleDescription>>(json, "sampleDescriptions");
  r.width = optional<std::int64_t>(json, "width");
  r.height = optional<std::int64_t>(json, "height");
  r.durationSeconds = optional<double>(json, "durationSeconds");
  r.timescale = optional<std::uint32_t>(json, "timescale");
  r.sampleCount = require<std::uint32_t>(json, "sampleCount");
  r.estimatedFrameRate = optional<double>(json, "estimatedFrameRate");
  r.chunkCount = require<std::int64_t>(json, "chunkCount");
  r.firstChunkOffset = optional<std::uint64_t>(json, "firstChunkOffset");
  r.warnings = require<std::vector<std::string>>(json, "warnings");
  return r;
}

}  // namespace qm
