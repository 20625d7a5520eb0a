#include "VAZAdovidiv/FusionSettingText.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <wctype.h>
#include <locale.h>

#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

// Decodes one UTF-8 scalar at `at`, advancing it; -1 for a malformed sequence.
long nextScalar(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return -1;
  long scalar = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(at + static_cast<std::size_t>(k));
    if ((c & 0xC0) != 0x80) return -1;
    scalar = (scalar << 6) | (c & 0x3F);
  }
  static constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return -1;
  at += static_cast<std::size_t>(length);
  return scalar;
}

// The C library's Unicode character classes, from a UTF-8 locale of its own so that the
// process locale plays no part; without one, only ASCII letters and digits count.
locale_t unicodeClasses() {
  static const locale_t classes = [] {
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }();
  return classes;
}

bool isLetter(long scalar) {
  if (scalar < 0x80) return (scalar >= 'A' && scalar <= 'Z') || (scalar >= 'a' && scalar <= 'z');
  const locale_t classes = unicodeClasses();
  return classes != static_cast<locale_t>(0) && ::iswalpha_l(static_cast<wint_t>(scalar), classes) != 0;
}

// Letters and decimal digits (the C library counts the digits of other scripts as letters).
bool isLetterOrDigit(long scalar) {
  if (scalar < 0x80) return isLetter(scalar) || (scalar >= '0' && scalar <= '9');
  const locale_t classes = unicodeClasses();
  return classes != static_cast<locale_t>(0) && ::iswalnum_l(static_cast<wint_t>(scalar), classes) != 0;
}

std::string nodeKey(std::string_view name) {
  if (FusionSettingText::isFusionIdentifier(name)) return std::string(name);
  return "[\"" + FusionSettingText::escaped(name) + "\"]";
}

// "[f] = { v, LH = { .. }, RH = { .. }, Flags = { Linear = true } }" for key i of the list.
std::string keyText(const std::vector<FusionSettingText::SplineKeyframe>& keys, std::size_t i) {
  using F = FusionSettingText;
  const auto& k = keys[i];
  const double f = static_cast<double>(k.frame), v = k.value;
  std::string text = "[" + std::to_string(k.frame) + "] = { " + F::formatNumber(v);
  if (i >= 1) {
    const auto& p = keys[i - 1];
    text += ", LH = { " + F::formatNumber(f - static_cast<double>(k.frame - p.frame) / 3) + ", " +
            F::formatNumber(v - (v - p.value) / 3) + " }";
  }
  if (i + 1 < keys.size()) {
    const auto& n = keys[i + 1];
    text += ", RH = { " + F::formatNumber(static_cast<double>(n.frame - k.frame) / 3 + f) + ", " +
            F::formatNumber(v + (n.value - v) / 3) + " }";
  }
  return text + ", Flags = { Linear = true } }";
}

template <typename Member>
std::vector<FusionSettingText::SplineKeyframe> axisKeys(const std::vector<FusionPanoMapAngleSample>& samples, Member member) {
  std::vector<FusionSettingText::SplineKeyframe> keys;
  keys.reserve(samples.size());
  for (const auto& s : samples) keys.push_back({s.frame, s.*member});
  return keys;
}

}  // namespace

std::string FusionSettingText::formatNumber(double value) {
  if (!std::isfinite(value) || std::fabs(value) < 1e-12) return "0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos || text.find_first_of("eE") != std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

bool FusionSettingText::isFusionIdentifier(std::string_view name) {
  if (name.empty()) return false;
  std::size_t at = 0;
  bool first = true;
  while (at < name.size()) {
    const long scalar = nextScalar(name, at);
    if (scalar < 0) return false;
    const bool allowed = scalar == '_' || (first ? isLetter(scalar) : isLetterOrDigit(scalar));
    if (!allowed) return false;
    first = false;
  }
  return true;
}

std::string FusionSettingText::escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  return out;
}

std::string FusionSettingText::splineBlock(std::string_view name, SplineColor color, const std::vector<SplineKeyframe>& keyframes) {
  std::string keys;
  for (std::size_t i = 0; i < keyframes.size(); ++i) {
    if (i > 0) keys += ", ";
    keys += keyText(keyframes, i);
  }
  return nodeKey(name) + " = BezierSpline {\n\t\t\tSplineColor = { Red = " + std::to_string(color.red) +
         ", Green = " + std::to_string(color.green) + ", Blue = " + std::to_string(color.blue) +
         " },\n\t\t\tCtrlWZoom = false,\n\t\t\tNameSet = true,\n\t\t\tKeyFrames = { " + keys + " }\n\t\t}";
}

std::string FusionSettingText::buildSetting(const std::vector<FusionPanoMapAngleSample>& keyframes, std::string_view nodeName,
                                            std::string_view fromProjection, std::string_view toProjection, bool connectMediaIn) {
  const std::string node(nodeName);
  std::string t = "{\n\tTools = ordered() {\n\t\t";
  t += nodeKey(node);
  t += " = PanoMap {\n\t\t\tCtrlWZoom = false,\n\t\t\tInputs = {\n\t\t\t\tFrom = Input { Value = FuID { \"";
  t += escaped(fromProjection);
  t += "\" }, },\n\t\t\t\tRotation = Input { Value = 1, },\n\t\t\t\t[\"Rotate.X\"] = Input { SourceOp = \"";
  t += escaped(node + "RotateX");
  t += "\", Source = \"Value\", },\n\t\t\t\t[\"Rotate.Y\"] = Input { SourceOp = \"";
  t += escaped(node + "RotateY");
  t += "\", Source = \"Value\", },\n\t\t\t\t[\"Rotate.Z\"] = Input { SourceOp = \"";
  t += escaped(node + "RotateZ");
  t += "\", Source = \"Value\", },\n\t\t\t\tTo = Input { Value = FuID { \"";
  t += escaped(toProjection);
  t += "\" }, },";
  if (connectMediaIn) t += "\n\t\t\t\tInput = Input { SourceOp = \"MediaIn1\", Source = \"Output\", }";
  t += "\n\t\t\t},\n\t\t\tViewInfo = OperatorInfo { Pos = { 165, 49.5 } },\n\t\t\tVersion = 1\n\t\t},\n\t\t";
  t += splineBlock(node + "RotateX", {251, 0, 0}, axisKeys(keyframes, &FusionPanoMapAngleSample::x));
  t += ",\n\t\t";
  t += splineBlock(node + "RotateY", {253, 76, 0}, axisKeys(keyframes, &FusionPanoMapAngleSample::y));
  t += ",\n\t\t";
  t += splineBlock(node + "RotateZ", {255, 153, 0}, axisKeys(keyframes, &FusionPanoMapAngleSample::z));
  t += "\n\t},\n\tActiveTool = \"";
  t += escaped(node);
  t += "\"\n}";
  return t;
}

std::string FusionSettingText::buildCSV(const std::vector<FusionPanoMapAngleSample>& angles) {
  std::string csv = "frame,timeSeconds,rotateX_pitchDeg,rotateY_yawDeg,rotateZ_rollDeg,quaternionW,quaternionX,quaternionY,quaternionZ\n";
  for (const auto& a : angles) {
    csv += std::to_string(a.frame);
    for (double v : {a.time, a.x, a.y, a.z}) csv += "," + fixedText(v, 9);
    for (double v : {a.q.w, a.q.x, a.q.y, a.q.z}) csv += "," + fixedText(v, 12);
    csv += "\n";
  }
  return csv;
}

}  // namespace qm
