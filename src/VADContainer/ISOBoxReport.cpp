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

void ISOBoxReport::appendPrettyJson(std::string& text, const std::vector<ISOBoxReport>& boxes, int indent) {
  if (boxes.empty()) {
    text += "[]";
    return;
  }
  const auto pad = [&text](int spaces) { text.append(static_cast<std::size_t>(spaces), ' '); };
  const auto key = [&](const char* name) {
    pad(indent + 4);
    text += '"';
    text += name;
    text += "\": ";
  };
  text += "[\n";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const ISOBoxReport& box = boxes[i];
    // Keys in sorted order, like the JSON writer's.
    pad(indent + 2);
    text += "{\n";
    key("children");
    appendPrettyJson(text, box.children, indent + 4);
    text += ",\n";
    key("headerSize");
    text += std::to_string(box.headerSize) + ",\n";
    key("offset");
    text += std::to_string(box.offset) + ",\n";
    key("size");
    text += std::to_string(box.size) + ",\n";
    key("type");
    text += dumpCompact(Json(box.type));
    if (box.uuid) {
      text += ",\n";
      key("uuid");
      text += dumpCompact(Json(*box.uuid));
    }
    text += '\n';
    pad(indent + 2);
    text += i + 1 < boxes.size() ? "},\n" : "}\n";
  }
  pad(indent);
  text += ']';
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
