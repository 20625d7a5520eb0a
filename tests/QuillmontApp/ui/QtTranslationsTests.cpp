// Qt's own texts follow the program's language: Chinese standard buttons for a Chinese user.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>

#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/QtTranslations.hpp"

namespace qm {
namespace {

QString standardCancelText() {
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTranslations, StandardButtonsSpeakTheProgramsLanguage) {
  // As the program starts: the system's languages (the test main installs them the same way).
  EXPECT_EQ(standardCancelText(), fakes::inUserLanguage("取消", "Cancel"));

  struct Case {
    std::vector<std::string> languages;
    bool installed;
    const char* cancel;
  };
  const Case cases[] = {
      {{"zh-CN", "en-US"}, true, "取消"},
      {{"zh-Hant-TW"}, true, "取消"},  // every Chinese user reads the program's Simplified texts
      {{"en-US", "zh-CN"}, false, "Cancel"},
      {{}, false, "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages.empty() ? std::string("none") : c.languages.front());
    EXPECT_EQ(QtTranslations::install(c.languages), c.installed);
    EXPECT_EQ(standardCancelText(), QString::fromUtf8(c.cancel));
  }
  QtTranslations::install(SystemLanguageProvider().preferredLanguages());
}

}  // namespace
}  // namespace qm
