#pragma once
// A small JSON value that keeps integers and floating-point numbers apart and object members
// in the order they were given, with its own printer. Lens-profile readers tell an integer
// field (5) from a floating one (5.0) and expect a fixed key order, which a general JSON
// library does not promise.
//
// Printing (indent n, two spaces a level): containers open on their key's line, members one
// level deeper, the closing bracket on its own line at the parent's level, " : " between key
// and value; empty containers print "{}" and "[]". Doubles print as the shortest text that
// reads back to the same value, always with a point or an exponent (0.0, 63.5, 1e-05).
// Strings escape only backslash and double quote; keys are printed as they are.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

class JSONNumberAwareValue {
 public:
  using Object = std::vector<std::pair<std::string, JSONNumberAwareValue>>;
  using Array = std::vector<JSONNumberAwareValue>;

  static JSONNumberAwareValue object(Object members) { return JSONNumberAwareValue(std::move(members)); }
  static JSONNumberAwareValue array(Array elements) { return JSONNumberAwareValue(std::move(elements)); }
  static JSONNumberAwareValue integer(std::int64_t value) { return JSONNumberAwareValue(value); }
  static JSONNumberAwareValue number(double value) { return JSONNumberAwareValue(value); }
  static JSONNumberAwareValue string(std::string value) { return JSONNumberAwareValue(std::move(value)); }
  static JSONNumberAwareValue boolean(bool value) { return JSONNumberAwareValue(value); }

  // Throws std::invalid_argument when a double anywhere in the value is NaN or infinite:
  // JSON has no text for them, and a lens profile holding one would be unusable.
  std::string serialized(int indent = 0) const;

 private:
  using Storage = std::variant<Object, Array, std::int64_t, double, std::string, bool>;
  template <typename T>
  explicit JSONNumberAwareValue(T value) : value_(std::move(value)) {}
  void print(std::string& out, int indent) const;

  Storage value_;
};

}  // namespace qm
