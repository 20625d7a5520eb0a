#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VADCore/Json.hpp"

namespace qm {

// The file-type box ("ftyp") as the inspection report gives it.
struct FtypInfo {
  std::string majorBrand;
  std::uint32_t minorVersion = 0;
  std::vector<std::string> compatibleBrands;

  bool operator==(const FtypInfo&) const = default;
  Json toJson() const;
  static FtypInfo fromJson(const Json& json);
};

}  // namespace qm
