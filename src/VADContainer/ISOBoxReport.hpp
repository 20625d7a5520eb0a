#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VADContainer/ISOBox.hpp"
#include "VADCore/Json.hpp"

namespace qm {

// One box of the inspection report: where it lies and what it holds, without its payload.
struct ISOBoxReport {
  std::string type;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t headerSize = 0;
  std::optional<std::string> uuid;  // "uuid" boxes only, 32 lower-case hex digits
  std::vector<ISOBoxReport> children;

  ISOBoxReport() = default;
  // Copies the box and its whole subtree, dropping every payload.
  explicit ISOBoxReport(const ISOBox& box);

  bool operator==(const ISOBoxReport&) const = default;
  Json toJson() const;
  static ISOBoxReport fromJson(const Json& json);

  // Appends the list as dumpPretty would write encodeValue(boxes) nested `indent` spaces deep,
  // without building a JSON tree (which takes several times the memory of the boxes).
  static void appendPrettyJson(std::string& text, const std::vector<ISOBoxReport>& boxes, int indent);
};

}  // namespace qm
