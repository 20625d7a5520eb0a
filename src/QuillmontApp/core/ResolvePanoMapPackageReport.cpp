#include "QuillmontApp/core/ResolvePanoMapPackageReport.hpp"

namespace qm {

Json ResolvePanoMapPackageReport::toJson() const {
  Json j = Json::object();
  put(j, "inputPath", inputPath);
  put(j, "outputDirectory", outputDirectory);
  put(j, "leftEyePath", leftEyePath);
  put(j, "rightEyePath", rightEyePath);
  put(j, "audioPath", audioPath);
  put(j, "settingPath", settingPath);
  put(j, "csvPath", csvPath);
  put(j, "timelinePath", timelinePath);
  put(j, "startSeconds", startSeconds);
  put(j, "endSeconds", endSeconds);
  put(j, "frameRate", frameRate);
  put(j, "outputMode", outputMode);
  put(j, "stabilizationMode", stabilizationMode);
  put(j, "panoMapReport", panoMapReport);
  put(j, "cutShort", cutShort);
  put(j, "audioEndSeconds", audioEndSeconds);
  put(j, "note", note);
  return j;
}

ResolvePanoMapPackageReport ResolvePanoMapPackageReport::fromJson(const Json& json) {
  ResolvePanoMapPackageReport r;
  r.inputPath = require<std::string>(json, "inputPath");
  r.outputDirectory = require<std::string>(json, "outputDirectory");
  r.leftEyePath = require<std::string>(json, "leftEyePath");
  r.rightEyePath = require<std::string>(json, "rightEyePath");
  r.audioPath = optional<std::string>(json, "audioPath");
  r.settingPath = require<std::string>(json, "settingPath");
  r.csvPath = optional<std::string>(json, "csvPath");
  r.timelinePath = require<std::string>(json, "timelinePath");
  r.startSeconds = require<double>(json, "startSeconds");
  r.endSeconds = require<double>(json, "endSeconds");
  r.frameRate = require<float>(json, "frameRate");
  r.outputMode = require<std::string>(json, "outputMode");
  r.stabilizationMode = require<std::string>(json, "stabilizationMode");
  r.panoMapReport = require<FusionPanoMapExportReport>(json, "panoMapReport");
  r.cutShort = optional<CutShortEnd>(json, "cutShort");
  r.audioEndSeconds = optional<double>(json, "audioEndSeconds");
  r.note = require<std::string>(json, "note");
  return r;
}

}  // namespace qm
