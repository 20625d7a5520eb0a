// The settings of AppModel: the live record, its persistence and the defaults a probe applies.

#include <cmath>

#include "QuillmontApp/model/AppModel.hpp"

namespace qm {

void AppModel::setSettings(const StabSettings& settings) {
  const bool changed = !(settings_ == settings);
  settings_ = settings;
  if (changed) emit settingsChanged();
  persistSettings();
  maybeRebuildPreviewTimeline();
}

void AppModel::persistSettings() {
  if (!didLoadSettings_) return;  // the start-up load never writes back
  const std::optional<std::string> document = settings_.storedDocument();
  if (!document) return;  // a number that JSON cannot hold: the earlier document stays
  settingsStore_.write(kSettingsKey, *document);
}

void AppModel::loadSettings() {
  const std::optional<std::string> document = settingsStore_.read(kSettingsKey);
  if (!document) return;
  const std::optional<StabSettings> stored = StabSettings::fromStoredDocument(*document);
  if (!stored) return;  // unusable: the defaults stay and the document is left as it is
  setSettings(stored->correctedForStartUp());
}

void AppModel::applyDetectedDefaults() {
  if (settings_.codec == StereoVideoCodec::proRes422) return;
  StabSettings updated = settings_;
  if (std::isnan(updated.bitrateMbps) || updated.bitrateMbps < 200.0) updated.bitrateMbps = 200.0;
  setSettings(updated);
}

}  // namespace qm
