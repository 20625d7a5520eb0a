#include "QuillmontApp/core/JSONNumberAwareValue.hpp"

#include <cmath>
#include <stdexcept>

#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

std::string pad(int level) { return std::string(std::size_t(level > 0 ? level : 0) * 2, ' '); }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string JSONNumberAwareValue::serialized(int indent) const {
  std::string out;
  print(out, indent);
  return out;
}

void JSONNumberAwareValue::print(std::string& out, int indent) const {
  if (const auto* members = std::get_if<Object>(&value_)) {
    if (members->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members->size(); ++i) {
      if (i > 0) out += ",\n";
      out += pad(indent + 1) + "\"" + (*members)[i].first + "\" : ";
      (*members)[i].second.print(out, indent + 1);
    }
    out += "\n" + pad(indent) + "}";
  } else if (const auto* elements = std::get_if<Array>(&value_)) {
    if (elements->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < elements->size(); ++i) {
      if (i > 0) out += ",\n";
      out += pad(indent + 1);
      (*elements)[i].print(out, indent + 1);
    }
    out += "\n" + pad(indent) + "]";
  } else if (const auto* integer = std::get_if<std::int64_t>(&value_)) {
    out += std::to_string(*integer);
  } else if (const auto* number = std::get_if<double>(&value_)) {
    if (!std::isfinite(*number)) {
      throw std::invalid_argument("a lens profile cannot hold the non-finite number " + shortestText(*number));
    }
    out += shortestText(*number);
  } else if (const auto* text = std::get_if<std::string>(&value_)) {
    out += quoted(*text);
  } else {
    out += std::get<bool>(value_) ? "true" : "false";
  }
}

}  // namespace qm
