#include "VADContainer/ContainerReport.hpp"

namespace qm {

Json ContainerReport::toJson() const {
  Json json = toJsonWithoutBoxes();
  put(json, "topLevelBoxes", topLevelBoxes);
  return json;
}

Json ContainerReport::toJsonWithoutBoxes() const {
  Json json = Json::object();
  put(json, "majorBrand", majorBrand);
  put(json, "minorVersion", minorVersion);
  put(json, "compatibleBrands", compatibleBrands);
  put(json, "movieTimescale", movieTimescale);
  put(json, "durationSeconds", durationSeconds);
  json["topLevelBoxes"] = Json::array();
  return json;
}

ContainerReport ContainerReport::fromJson(const Json& json) {
  ContainerReport c;
  c.majorBrand = optional<std::string>(json, "majorBrand");
  c.minorVersion = optional<std::uint32_t>(json, "minorVersion");
  c.compatibleBrands = require<std::vector<std::string>>(json, "compatibleBrands");
  c.movieTimescale = optional<std::uint32_t>(json, "movieTimescale");
  c.durationSeconds = optional<double>(json, "durationSeconds");
  c.topLevelBoxes = require<std::vector<ISOBoxReport>>(json, "topLevelBoxes");
  return c;
}

}  // namespace qm
