// The model's tests run inside a Qt application, with the system's languages installed for
// localizedText as in the program, on Qt's offscreen platform.
//
// Started as "<program> --print-localized-choice" it prints instead what localizedText
// chooses in this process's environment ("zh" or "en"); the language tests start it with
// different LANGUAGE values, since Qt reads the environment once per process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string_view>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"

int main(int argc, char** argv) {
  // No display is needed, in CI or on a desktop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool printChoice = argc == 2 && std::string_view(argv[1]) == "--print-localized-choice";
  if (!printChoice) ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  qm::setLanguageProvider(std::make_shared<qm::SystemLanguageProvider>());
  if (printChoice) {
    std::printf("%s\n", qm::localizedText("zh", "en").c_str());
    return 0;
  }
  return RUN_ALL_TESTS();
}
