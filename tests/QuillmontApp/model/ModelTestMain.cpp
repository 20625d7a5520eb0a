// The model's tests run inside a Qt application, with the system's languages installed for
// localizedText as in the program, on Qt's offscreen platform.
//
// Started as "<program> --print-localized-choice" it prints instead what localizedText
// chooses in this process's environment ("zh" or "en"); the language tests start it with
// different LANGUAGE values, since Qt reads the environment once per process.
//
// Started as "<program> --print-environment-change" it starts as the program does, then uses
// OpenCL as an export and the live preview do, and prints the environment variables that use
// added (nothing when none): the first use of OpenCL happens in a fresh process only. The
// model's own tests load the OpenCL platforms at the start, as the program does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "ZIRUzadided/OpenCLContext.hpp"

extern char** environ;

namespace {

std::set<std::string> environmentEntries() {
  std::set<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.insert(*entry);
  return entries;
}

void printEnvironmentChange() {
  const std::set<std::string> before = environmentEntries();
  if (const auto device = qm::OpenCLDevice::preferred()) qm::OpenCLContext context(*device);
  for (const std::string& entry : environmentEntries())
    if (!before.contains(entry)) std::printf("%s\n", entry.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // No display is needed, in CI or on a desktop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string_view mode = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  const bool printChoice = mode == "--print-localized-choice";
  if (!printChoice) qm::AppModel::prepareProcess();
  if (mode == "--print-environment-change") {
    printEnvironmentChange();
    return 0;
  }
  if (!printChoice) ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  qm::setLanguageProvider(std::make_shared<qm::SystemLanguageProvider>());
  if (printChoice) {
    std::printf("%s\n", qm::localizedText("zh", "en").c_str());
    return 0;
  }
  return RUN_ALL_TESTS();
}
