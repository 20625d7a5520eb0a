#include "VAZAdovidiv/FusionPanoMapRotationSigns.hpp"

namespace qm {

namespace {
double sign(double value) { return value >= 0 ? 1.0 : -1.0; }
}  // namespace

FusionPanoMapRotationSigns FusionPanoMapRotationSigns::make(double x, double y, double z) { return {sign(x), sign(y), sign(z)}; }

Json FusionPanoMapRotationSigns::toJson() const {
  Json j = Json::object();
  put(j, "x", x);
  put(j, "y", y);
  put(j, "z", z);
  return j;
}

FusionPanoMapRotationSigns FusionPanoMapRotationSigns::fromJson(const Json& json) {
  return {require<double>(json, "x"), require<double>(json, "y"), require<double>(json, "z")};
}

}  // namespace qm
