// The About panel, the Help alert and the copied contact address as the user sees them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>

#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/ui/AppInfo.hpp"
#include "QuillmontApp/ui/DialogPresenter.hpp"
#include "QuillmontApp/ui/MakerInfo.hpp"

namespace qm {
namespace {

using fakes::inUserLanguage;

struct Shown {
  QString text, informative;
  QStringList buttons;
};

Shown read(const QMessageBox* box) {
  Shown shown{box->text(), box->informativeText(), {}};
  for (const QAbstractButton* button : box->buttons()) shown.buttons << button->text();
  return shown;
}

// Runs a modal `operation`, reading and then dismissing the alert it shows.
Shown dismissModal(const std::function<void()>& operation) {
  Shown shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = read(box);
    box->buttons().front()->click();
  });
  operation();
  return shown;
}

TEST(DialogPresenter, HelpAlert) {
  DialogPresenter presenter;
  const Shown shown = dismissModal([&] { presenter.showHelp(); });
  EXPECT_EQ(shown.text, inUserLanguage("Quillmont 帮助", "Quillmont Help"));
  EXPECT_EQ(shown.informative, AppInfo::helpAlertText());
  EXPECT_EQ(shown.buttons, QStringList{inUserLanguage("好", "OK")});
}

TEST(DialogPresenter, CopyingTheContactAddressLeavesOnlyItOnTheClipboard) {
  QGuiApplication::clipboard()->setText("earlier text");
  DialogPresenter presenter;
  const Shown shown = dismissModal([&] { presenter.copyContactEmail(); });
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(MakerInfo::kContactEmail));
  EXPECT_EQ(shown.text, inUserLanguage("联系邮箱已复制", "Contact Email Copied"));
  EXPECT_EQ(shown.informative, QString::fromUtf8(MakerInfo::kContactEmail));
  EXPECT_EQ(shown.buttons, QStringList{inUserLanguage("好", "OK")});
}

TEST(DialogPresenter, AboutPanelIsNotModal) {
  DialogPresenter presenter;
  presenter.showAbout();  // returns at once
  QMessageBox* panel = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) panel = box;
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isModal());
  EXPECT_TRUE(panel->text().contains("Quillmont"));
  EXPECT_TRUE(panel->text().contains("0.1.0"));
  EXPECT_EQ(panel->informativeText(), AppInfo::credits());
  panel->close();
}

}  // namespace
}  // namespace qm
