#include "ZIRUzadided/FisheyeERPFrameReport.hpp"

namespace qm {

Json FisheyeERPFrameReport::toJson() const {
  Json j = Json::object();
  put(j, "inputPath", inputPath);
  put(j, "outputPath", outputPath);
  put(j, "outputWidth", outputWidth);
  put(j, "outputHeight", outputHeight);
  put(j, "inputFovDeg", inputFovDeg);
  put(j, "outputFovDeg", outputFovDeg);
  put(j, "invalidPixelRatio", invalidPixelRatio);
  return j;
}

FisheyeERPFrameReport FisheyeERPFrameReport::fromJson(const Json& j) {
  FisheyeERPFrameReport r;
  r.inputPath = require<std::string>(j, "inputPath");
  r.outputPath = require<std::string>(j, "outputPath");
  r.outputWidth = require<int>(j, "outputWidth");
  r.outputHeight = require<int>(j, "outputHeight");
  r.inputFovDeg = require<double>(j, "inputFovDeg");
  r.outputFovDeg = require<double>(j, "outputFovDeg");
  r.invalidPixelRatio = require<double>(j, "invalidPixelRatio");
  return r;
}

}  // namespace qm
