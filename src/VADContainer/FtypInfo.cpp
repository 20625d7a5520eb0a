#include "VADContainer/FtypInfo.hpp"

namespace qm {

Json FtypInfo::toJson() const {
  Json json = Json::object();
  put(json, "majorBrand", majorBrand);
  put(json, "minorVersion", minorVersion);
  put(json, "compatibleBrands", compatibleBrands);
  return json;
}

FtypInfo FtypInfo::fromJson(const Json& json) {
  FtypInfo f;
  f.majorBrand = require<std::string>(json, "majorBrand");
  f.minorVersion = require<std::uint32_t>(json, "minorVersion");
  f.compatibleBrands = require<std::vector<std::string>>(json, "compatibleBrands");
  return f;
}

}  // namespace qm
