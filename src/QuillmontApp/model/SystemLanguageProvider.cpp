#include "QuillmontApp/model/SystemLanguageProvider.hpp"

#include <QLocale>
#include <QStringList>

namespace qm {

std::vector<std::string> SystemLanguageProvider::preferredLanguages() const {
  std::vector<std::string> languages;
  for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
  return languages;
}

}  // namespace qm
