#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VADContainer/ISOBoxReport.hpp"
#include "VADCore/Json.hpp"

namespace qm {

// File-level facts of the inspection report.
struct ContainerReport {
  std::optional<std::string> majorBrand;
  std::optional<std::uint32_t> minorVersion;
  std::vector<std::string> compatibleBrands;  // empty without a usable file-type box
  std::optional<std::uint32_t> movieTimescale;  // present whenever a movie header was read
  std::optional<double> durationSeconds;        // absent without a header or with timescale 0
  std::vector<ISOBoxReport> topLevelBoxes;

  bool operator==(const ContainerReport&) const = default;
  Json toJson() const;
  // toJson() with "topLevelBoxes" an empty array, whatever the boxes.
  Json toJsonWithoutBoxes() const;
  static ContainerReport fromJson(const Json& json);
};

}  // namespace qm
