#include "VADCore/NumberText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace qm {
namespace {

// Turns the scientific shortest form ("1.2345e+02") into the display form.
template <typename T>
std::string displayForm(T value, double plainLimit) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const auto ePos = sci.find('e');
  std::string mantissa = sci.substr(0, ePos);
  const int exponent = std::atoi(sci.c_str() + ePos + 1);

  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);

  const double magnitude = std::fabs(static_cast<double>(value));
  // exponent is the power of ten of the leading digit; 1e-4 (exponent -4) is still plain.
  if (exponent < -4 || magnitude > plainLimit) {
    std::string out = negative ? "-" : "";
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int absExp = exponent < 0 ? -exponent : exponent;
    if (absExp < 10) out += '0';
    out += std::to_string(absExp);
    return out;
  }

  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, intDigits);
      out += '.';
      out.append(digits, intDigits, std::string::npos);
    }
  }
  return out;
}

}  // namespace

std::string shortestText(double value) { return displayForm(value, 18014398509481984.0 /* 2^54 */); }

std::string shortestText(float value) { return displayForm(value, 33554432.0 /* 2^25 */); }

std::string fixedText(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A negative count is taken as 0 and counts past any double's exact expansion are capped;
  // the largest double has 309 integer digits, so the buffer always suffices.
  decimals = std::clamp(decimals, 0, 1100);
  std::string buf(static_cast<size_t>(decimals) + 320, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  buf.resize(static_cast<size_t>(res.ptr - buf.data()));
  return buf;
}

std::string fixedTextForDisplay(double value, int decimals) {
  std::string text = fixedText(value, decimals);
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

std::optional<std::int64_t> roundToInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::round(value);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

std::int64_t roundClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue) {
  if (std::isnan(value)) return nanValue;
  const double r = std::round(value);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(r);
}

std::int64_t truncClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue) {
  if (std::isnan(value)) return nanValue;
  const double r = std::trunc(value);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(r);
}

}  // namespace qm
