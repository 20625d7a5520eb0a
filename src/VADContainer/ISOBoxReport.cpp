#include "VADContainer/ISOBoxReport.hpp"

namespace qm {

ISOBoxReport::ISOBoxReport(const ISOBox& box)
    : type(box.type), offset(box.offset), size(box.size), headerSize(box.headerSize), uuid(box.uuid) {
  children.reserve(box.children.size());
  for (const ISOBox& child : box.children) children.emplace_back(child);
}

Json ISOBoxReport::toJson() const {
  Json json = Json::object();
  put(json, "type", type);
  put(json, "offset", offset);
  put(json, "size", size);
  put(json, "headerSize", headerSize);
  put(json, "uuid", uuid);
  put(json, "children", children);
  return json;
}

ISOBoxReport ISOBoxReport::fromJson(const Json& json) {
  ISOBoxReport r;
  r.type = require<std::string>(json, "type");
  r.offset = require<std::uint64_t>(json, "offset");
  r.size = require<std::uint64_t>(json, "size");
  r.headerSize = require<std::uint64_t>(json, "headerSize");
  r.uuid = optional<std::string>(json, "uuid");
  r.children = require<std::vector<ISOBoxReport>>(json, "children");
  return r;
}

}  // namespace qm
