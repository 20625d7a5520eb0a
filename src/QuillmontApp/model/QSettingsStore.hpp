#pragma once
// The settings store on QSettings: the user's configuration of the application, or a given
// INI file. Values are stored as bytes, exactly as written.

#include <QSettings>
#include <QString>
#include <memory>

#include "QuillmontApp/model/SettingsStore.hpp"

namespace qm {

class QSettingsStore final : public SettingsStore {
 public:
  // The application's own configuration (organization and application name "Quillmont").
  QSettingsStore();
  // An INI file at `path`.
  explicit QSettingsStore(const QString& path);

  std::optional<std::string> read(std::string_view key) const override;
  void write(std::string_view key, const std::string& value) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace qm
