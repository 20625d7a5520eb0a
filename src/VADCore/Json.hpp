#pragma once
// JSON reading and writing shared by every record of the program.
//
// Writing: keys equal the field names, absent optionals are left out, output is pretty
// (two spaces) with sorted keys, or compact for the settings blob. A NaN or infinite number
// anywhere in the tree makes the write fail with JsonWriteError instead of writing null.
//
// Reading is strict: a missing required key, a wrong type or an unknown enumeration value
// fails the whole decode with JsonDecodeError; unknown keys are ignored. Integer fields
// accept only integral numbers within the type's range. An optional field is absent when its
// key is missing or its value is null.
//
// A record type T takes part by providing
//     Json toJson() const;                 // or a free function  Json toJson(const T&)
//     static T fromJson(const Json& j);    // throws JsonDecodeError
// and enumerations by a pair of free functions found by argument-dependent lookup:
//     std::string_view rawValue(E);         std::optional<E> parseRawValue(std::string_view, E*);
// or, for an enumeration coded as an integer:
//     int rawValue(E);                      std::optional<E> parseRawValue(std::int64_t, E*);

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm {

using Json = nlohmann::json;

class JsonDecodeError : public std::runtime_error {
 public:
  // What was wrong: the text is not JSON at all, a number lies outside what a double or its
  // field's type holds, or the document does not have the record's shape (a missing key, a
  // value of the wrong type, an unknown enumeration value).
  enum class Reason { syntax, numberOutOfRange, shape };

  explicit JsonDecodeError(const std::string& what, Reason reason = Reason::shape, std::string key = {})
      : std::runtime_error(what), reason_(reason), key_(std::move(key)) {}

  Reason reason() const { return reason_; }
  // The key of the value at fault; empty when the text itself was refused.
  const std::string& key() const { return key_; }

 private:
  Reason reason_;
  std::string key_;
};

class JsonWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JSON number for a single-precision field: the double nearest to the float's shortest
// text, so 29.97f is written as 29.97 and reads back as the same float.
Json floatJson(float value);

// Throws JsonWriteError naming the first non-finite number's key path.
void checkFinite(const Json& json);

// Pretty text (two-space indent, sorted keys, trailing newline none). Throws JsonWriteError.
std::string dumpPretty(const Json& json);
// Compact text. Throws JsonWriteError.
std::string dumpCompact(const Json& json);

// Parses text; a syntax error (invalid UTF-8 among them) or a number too large for a double
// becomes JsonDecodeError, as does any other refusal of the parser.
Json parseJson(std::string_view text);

// Writes pretty JSON atomically (temporary file in the same folder, then rename). The parent
// folder is created first when `createParent` is set. Throws JsonWriteError before touching
// the file system when the tree holds a non-finite number.
void writeJsonFile(const std::filesystem::path& path, const Json& json, bool createParent = true);
// Reads and parses a whole JSON file; file errors are std::system_error.
Json readJsonFile(const std::filesystem::path& path);

namespace json_detail {

template <typename T, typename = void>
struct HasStaticFromJson : std::false_type {};
template <typename T>
struct HasStaticFromJson<T, std::void_t<decltype(T::fromJson(std::declval<const Json&>()))>> : std::true_type {};

template <typename T, typename = void>
struct HasMemberToJson : std::false_type {};
template <typename T>
struct HasMemberToJson<T, std::void_t<decltype(std::declval<const T&>().toJson())>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Enumerations whose rawValue() is an integer (they provide parseRawValue(std::int64_t, E*)).
template <typename E, typename = void>
struct HasIntegerRawValue : std::false_type {};
template <typename E>
struct HasIntegerRawValue<E, std::enable_if_t<std::is_integral_v<decltype(rawValue(std::declval<E>()))>>>
    : std::true_type {};

std::string describe(const Json& j);
[[noreturn]] void fail(std::string_view what, std::string_view context);
// The same for a number outside what the field's type holds.
[[noreturn]] void failOutOfRange(std::string_view what, std::string_view context);

}  // namespace json_detail

// Decodes one JSON value as T. `context` names the value in error messages.
template <typename T>
T decodeValue(const Json& j, std::string_view context = "value") {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) fail("expected a boolean, found " + describe(j), context);
    return j.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) fail("expected a number, found " + describe(j), context);
    return j.get<double>();
  } else if constexpr (std::is_same_v<T, float>) {
    if (!j.is_number()) fail("expected a number, found " + describe(j), context);
    const double d = j.get<double>();
    // The shortest text of the largest float (3.4028235e+38) lies just above it; only values
    // that round to infinity (from the midpoint 0x1.ffffffp+127 up) do not fit.
    if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp+127)
      failOutOfRange("number does not fit a 32-bit float", context);
    return static_cast<float>(d);
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        failOutOfRange("integer out of range", context);
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0) failOutOfRange("integer out of range", context);
        if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          failOutOfRange("integer out of range", context);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          failOutOfRange("integer out of range", context);
      }
      return static_cast<T>(v);
    }
    if (j.is_number_float()) {
      const double d = j.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d) fail("expected an integer, found " + describe(j), context);
      // Compare in double; the bounds below are exact powers of two or their negatives.
      const double lo = static_cast<double>(std::numeric_limits<T>::min());
      const double hiExclusive = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
      if (d < lo || d >= hiExclusive) failOutOfRange("integer out of range", context);
      return static_cast<T>(d);
    }
    fail("expected an integer, found " + describe(j), context);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) fail("expected a string, found " + describe(j), context);
    return j.get<std::string>();
  } else if constexpr (std::is_enum_v<T> && HasIntegerRawValue<T>::value) {
    // An enumeration whose raw value is an integer is written as that integer.
    const auto raw = decodeValue<std::int64_t>(j, context);
    auto parsed = parseRawValue(raw, static_cast<T*>(nullptr));
    if (!parsed) fail("unknown value " + std::to_string(raw), context);
    return *parsed;
  } else if constexpr (std::is_enum_v<T>) {
    if (!j.is_string()) fail("expected a string, found " + describe(j), context);
    const auto& s = j.get_ref<const std::string&>();
    auto parsed = parseRawValue(std::string_view(s), static_cast<T*>(nullptr));
    if (!parsed) fail("unknown value \"" + s + "\"", context);
    return *parsed;
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) fail("expected an array, found " + describe(j), context);
    T out;
    out.reserve(j.size());
    for (const auto& element : j) out.push_back(decodeValue<typename T::value_type>(element, context));
    return out;
  } else if constexpr (HasStaticFromJson<T>::value) {
    if (!j.is_object()) fail("expected an object, found " + describe(j), context);
    return T::fromJson(j);
  } else {
    static_assert(sizeof(T) == 0, "decodeValue: type not supported");
  }
}

// A required key of an object.
template <typename T>
T require(const Json& object, std::string_view key) {
  if (!object.is_object()) json_detail::fail("expected an object", key);
  auto it = object.find(key);
  if (it == object.end()) json_detail::fail("missing required key", key);
  return decodeValue<T>(*it, key);
}

// An optional key: missing or null gives nullopt.
template <typename T>
std::optional<T> optional(const Json& object, std::string_view key) {
  if (!object.is_object()) json_detail::fail("expected an object", key);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return decodeValue<T>(*it, key);
}

// Encodes one value. Records use their toJson(); enumerations their rawValue().
template <typename T>
Json encodeValue(const T& value) {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, float>) {
    return floatJson(value);
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (std::is_enum_v<T> && HasIntegerRawValue<T>::value) {
    return Json(static_cast<std::int64_t>(rawValue(value)));
  } else if constexpr (std::is_enum_v<T>) {
    return Json(std::string(rawValue(value)));
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& element : value) array.push_back(encodeValue(element));
    return array;
  } else if constexpr (HasMemberToJson<T>::value) {
    return value.toJson();
  } else {
    return toJson(value);
  }
}

// Sets object[key] to the encoded value; an absent optional leaves the key out.
template <typename T>
void put(Json& object, const char* key, const T& value) {
  if constexpr (json_detail::IsOptional<T>::value) {
    if (value) object[key] = encodeValue(*value);
  } else {
    object[key] = encodeValue(value);
  }
}

}  // namespace qm
