#include "QuillmontApp/core/StabSettings.hpp"

#include <algorithm>

namespace qm {

Json StabSettings::toJson() const {
  Json object = Json::object();
  visitFields(*this, [&](const char* key, const auto& field) { put(object, key, field); });
  checkFinite(object);
  return object;
}

StabSettings StabSettings::fromJson(const Json& j) {
  StabSettings settings;
  visitFields(settings, [&](const char* key, auto& field) {
    field = require<std::remove_reference_t<decltype(field)>>(j, key);
  });
  return settings;
}

std::optional<std::string> StabSettings::storedDocument() const {
  try {
    return dumpCompact(toJson());
  } catch (const JsonWriteError&) {
    return std::nullopt;
  }
}

std::optional<StabSettings> StabSettings::fromStoredDocument(std::string_view document) {
  try {
    const Json j = parseJson(document);
    if (!j.is_object()) return std::nullopt;
    return fromJson(j);
  } catch (const JsonDecodeError&) {
    return std::nullopt;
  }
}

StabSettings StabSettings::correctedForStartUp() const {
  StabSettings corrected = *this;
  corrected.alignmentPath.clear();
  if (std::find(kEyeWidths.begin(), kEyeWidths.end(), corrected.widthPerEye) == kEyeWidths.end())
    corrected.widthPerEye = 4096;
  corrected.heightPerEye = corrected.widthPerEye;
  return corrected;
}

}  // namespace qm
