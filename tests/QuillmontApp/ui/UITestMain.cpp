// The window's tests run inside a Qt Widgets application on Qt's offscreen platform, with the
// system's languages installed for localizedText and Qt's own texts as in the program; CTest
// runs every test once with LANGUAGE=en_US and once with LANGUAGE=zh_CN.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/QtTranslations.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qm::AppModel::prepareProcess();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const auto languages = std::make_shared<qm::SystemLanguageProvider>();
  qm::setLanguageProvider(languages);
  qm::QtTranslations::install(languages->preferredLanguages());
  return RUN_ALL_TESTS();
}
