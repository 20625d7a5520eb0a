#include "VAZAdovidiv/ClosedDoubleRange.hpp"

namespace qm {

Json ClosedDoubleRange::toJson() const {
  Json j = Json::object();
  put(j, "min", min);
  put(j, "max", max);
  return j;
}

ClosedDoubleRange ClosedDoubleRange::fromJson(const Json& json) { return {require<double>(json, "min"), require<double>(json, "max")}; }

}  // namespace qm
