#include "QuillmontApp/ui/QtTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <memory>

#include "QuillmontApp/core/LocalizedText.hpp"

namespace qm::QtTranslations {
namespace {

// The one translation installed, owned by the application.
QPointer<QTranslator> installed;

}  // namespace

bool install(const std::vector<std::string>& preferredLanguages) {
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  if (!prefersChinese(preferredLanguages)) return false;
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    qWarning("Qt's Chinese translation (qtbase_zh_CN.qm) is missing: standard dialogs stay in English");
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = translator.release();
  return true;
}

}  // namespace qm::QtTranslations
