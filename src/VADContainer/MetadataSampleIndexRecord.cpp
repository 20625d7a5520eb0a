#include "VADContainer/MetadataSampleIndexRecord.hpp"

namespace qm {

Json MetadataSampleIndexRecord::toJson() const {
  Json json = Json::object();
  put(json, "sampleIndex", sampleIndex);
  put(json, "inputOffset", inputOffset);
  put(json, "outputOffset", outputOffset);
  put(json, "size", size);
  return json;
}

MetadataSampleIndexRecord MetadataSampleIndexRecord::fromJson(const Json& json) {
  return {require<std::int64_t>(json, "sampleIndex"), require<std::uint64_t>(json, "inputOffset"),
          require<std::uint64_t>(json, "outputOffset"), require<std::uint32_t>(json, "size")};
}

}  // namespace qm
