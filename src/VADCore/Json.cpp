#include "VADCore/Json.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <system_error>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/NumberText.hpp"

namespace qm {
namespace json_detail {

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a number (" + shortestText(j.get<double>()) + ")";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    default: return "an unsupported value";
  }
}

namespace {

[[noreturn]] void failFor(JsonDecodeError::Reason reason, std::string_view what, std::string_view context) {
  throw JsonDecodeError("JSON decode failed at \"" + std::string(context) + "\": " + std::string(what), reason,
                        std::string(context));
}

}  // namespace

void fail(std::string_view what, std::string_view context) {
  failFor(JsonDecodeError::Reason::shape, what, context);
}

void failOutOfRange(std::string_view what, std::string_view context) {
  failFor(JsonDecodeError::Reason::numberOutOfRange, what, context);
}

}  // namespace json_detail

Json floatJson(float value) {
  if (!std::isfinite(value)) return Json(static_cast<double>(value));  // refused when written
  const std::string text = shortestText(value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return Json(d);
}

namespace {

void checkFiniteAt(const Json& json, std::string& path) {
  if (json.is_number_float()) {
    if (!std::isfinite(json.get<double>()))
      throw JsonWriteError("cannot write a non-finite number (" + shortestText(json.get<double>()) + ") at \"" +
                           (path.empty() ? std::string("/") : path) + "\"");
  } else if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it) {
      const size_t mark = path.size();
      path += '/';
      path += it.key();
      checkFiniteAt(*it, path);
      path.resize(mark);
    }
  } else if (json.is_array()) {
    for (size_t i = 0; i < json.size(); ++i) {
      const size_t mark = path.size();
      path += '/';
      path += std::to_string(i);
      checkFiniteAt(json[i], path);
      path.resize(mark);
    }
  }
}

}  // namespace

void checkFinite(const Json& json) {
  std::string path;
  checkFiniteAt(json, path);
}

namespace {

std::string dumpChecked(const Json& json, int indent) {
  checkFinite(json);
  try {
    return json.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::type_error& e) {
    // Strings that are not valid UTF-8 (a file name from a non-UTF-8 file system, say).
    throw JsonWriteError(std::string("cannot write JSON: ") + e.what());
  }
}

}  // namespace

std::string dumpPretty(const Json& json) { return dumpChecked(json, 2); }

std::string dumpCompact(const Json& json) { return dumpChecked(json, -1); }

Json parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw JsonDecodeError(std::string("JSON syntax error: ") + e.what(), JsonDecodeError::Reason::syntax);
  } catch (const Json::out_of_range& e) {
    // A number too large for a double (1e999).
    throw JsonDecodeError(std::string("JSON number out of range: ") + e.what(),
                          JsonDecodeError::Reason::numberOutOfRange);
  } catch (const Json::exception& e) {
    throw JsonDecodeError(std::string("JSON error: ") + e.what(), JsonDecodeError::Reason::syntax);
  }
}

void writeJsonFile(const std::filesystem::path& path, const Json& json, bool createParent) {
  const std::string text = dumpPretty(json);
  if (createParent && path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  writeFileAtomically(path, text);
}

Json readJsonFile(const std::filesystem::path& path) { return parseJson(readWholeFile(path)); }

}  // namespace qm
