#include "QuillmontApp/core/OutputMode.hpp"

#include "QuillmontApp/core/LocalizedText.hpp"

namespace qm {

std::string_view rawValue(OutputMode mode) {
  switch (mode) {
    case OutputMode::stabilizedSbsERP:
      return "stabilizedSbsERP";
    case OutputMode::stabilizedMVHEVCERP:
      return "stabilizedMVHEVCERP";
    case OutputMode::stabilizedDualFisheye:
      return "stabilizedDualFisheye";
    case OutputMode::resolvePanoMapPackage:
      return "resolvePanoMapPackage";
  }
  return {};
}

std::optional<OutputMode> parseRawValue(std::string_view text, OutputMode*) {
  for (OutputMode mode : kAllOutputModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

std::string label(OutputMode mode) {
  switch (mode) {
    case OutputMode::stabilizedSbsERP:
      return localizedText("稳定 SBS ERP", "Stabilized SBS ERP");
    case OutputMode::stabilizedMVHEVCERP:
      return localizedText("稳定 MV-HEVC ERP", "Stabilized MV-HEVC ERP");
    case OutputMode::stabilizedDualFisheye:
      return localizedText("稳定 双圆周鱼眼", "Stabilized Dual Fisheye");
    case OutputMode::resolvePanoMapPackage:
      return localizedText("无损鱼眼 + PanoMap", "Lossless Fisheye + PanoMap");
  }
  return {};
}

}  // namespace qm
