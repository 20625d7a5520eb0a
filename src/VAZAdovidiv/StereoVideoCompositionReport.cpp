#include "VAZAdovidiv/StereoVideoCompositionReport.hpp"

namespace qm {

Json StereoVideoCompositionReport::toJson() const {
  Json j = Json::object();
  put(j, "leftVideoPath", leftVideoPath);
  put(j, "rightVideoPath", rightVideoPath);
  put(j, "outputPath", outputPath);
  put(j, "layout", layout);
  put(j, "codec", codec);
  put(j, "leftWidth", leftWidth);
  put(j, "leftHeight", leftHeight);
  put(j, "rightWidth", rightWidth);
  put(j, "rightHeight", rightHeight);
  put(j, "outputWidth", outputWidth);
  put(j, "outputHeight", outputHeight);
  put(j, "renderPixelFormat", renderPixelFormat);
  put(j, "nominalFrameRate", nominalFrameRate);
  put(j, "durationSeconds", durationSeconds);
  put(j, "writtenFrameCount", writtenFrameCount);
  put(j, "requestedAlignmentSpace", requestedAlignmentSpace);
  put(j, "appliedAlignmentSpace", appliedAlignmentSpace);
  put(j, "calibrationApplied", calibrationApplied);
  put(j, "appliedAlignment", appliedAlignment);
  put(j, "note", note);
  return j;
}

StereoVideoCompositionReport StereoVideoCompositionReport::fromJson(const Json& json) {
  StereoVideoCompositionReport r;
  r.leftVideoPath = require<std::string>(json, "leftVideoPath");
  r.rightVideoPath = require<std::string>(json, "rightVideoPath");
  r.outputPath = require<std::string>(json, "outputPath");
  r.layout = require<StereoFrameLayout>(json, "layout");
  r.codec = require<StereoVideoCodec>(json, "codec");
  r.leftWidth = require<int>(json, "leftWidth");
  r.leftHeight = require<int>(json, "leftHeight");
  r.rightWidth = require<int>(json, "rightWidth");
  r.rightHeight = require<int>(json, "rightHeight");
  r.outputWidth = require<int>(json, "outputWidth");
  r.outputHeight = require<int>(json, "outputHeight");
  r.renderPixelFormat = require<std::string>(json, "renderPixelFormat");
  r.nominalFrameRate = require<float>(json, "nominalFrameRate");
  r.durationSeconds = require<double>(json, "durationSeconds");
  r.writtenFrameCount = require<std::int64_t>(json, "writtenFrameCount");
  r.requestedAlignmentSpace = optional<AlignmentSpace>(json, "requestedAlignmentSpace");
  r.appliedAlignmentSpace = optional<AlignmentSpace>(json, "appliedAlignmentSpace");
  r.calibrationApplied = require<bool>(json, "calibrationApplied");
  r.appliedAlignment = optional<ManualEyeAlignment>(json, "appliedAlignment");
  r.note = require<std::string>(json, "note");
  return r;
}

}  // namespace qm
