#include "QuillmontApp/model/QSettingsStore.hpp"

#include <QByteArray>

namespace qm {

namespace {

QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

QSettingsStore::QSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Quillmont", "Quillmont")) {}

QSettingsStore::QSettingsStore(const QString& path) : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

std::optional<std::string> QSettingsStore::read(std::string_view key) const {
  const QVariant value = settings_->value(keyText(key));
  if (!value.isValid()) return std::nullopt;
  const QByteArray bytes = value.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QSettingsStore::write(std::string_view key, const std::string& value) {
  settings_->setValue(keyText(key), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
  settings_->sync();
}

}  // namespace qm
