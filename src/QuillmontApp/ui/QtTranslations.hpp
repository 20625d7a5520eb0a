#pragma once
// Qt's own texts (the buttons of standard dialogs and message boxes, the file panels) in the
// language the program's texts use: Simplified Chinese whenever localizedText chooses Chinese,
// otherwise Qt's built-in English. The translations are Qt's, from the system's Qt translations
// folder (Debian package qt6-translations-l10n).

#include <string>
#include <vector>

namespace qm::QtTranslations {

// Installs into the application (replacing what an earlier call installed) Qt's translation
// for the first of `preferredLanguages` by the localizedText rule. True when one is installed;
// false for English, and when Qt's translation files are missing (Qt's texts stay English).
bool install(const std::vector<std::string>& preferredLanguages);

}  // namespace qm::QtTranslations
