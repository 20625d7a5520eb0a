// The real save panel: its message is text the user can read in full inside the panel, and the
// panel answers with the chosen path, or nothing when cancelled.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <functional>

#include "QuillmontApp/ui/QtFileDialogs.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

const std::string kLensProfileMessage =
    "Export the lens profile (.ilpd). Keep the {cameraID}.{uuid}.ilpd filename — DaVinci only enables files "
    "following it.";

// Runs `operation`, handing the save panel it opens to `answer`; cancels what `answer` left open.
void answerSavePanel(const std::function<void(QFileDialog*)>& answer, const std::function<void()>& operation) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(panel, nullptr);
    seen = true;
    answer(panel);
    if (panel->isVisible()) panel->reject();  // a check that stopped early leaves no panel open
  });
  operation();
  EXPECT_TRUE(seen);
}

TEST(QtFileDialogs, SavePanelShowsItsWholeMessageInsideThePanel) {
  QtFileDialogs dialogs;
  std::filesystem::path chosen = "not asked";
  answerSavePanel(
      [](QFileDialog* panel) {
        EXPECT_FALSE(panel->windowTitle().contains(QStringLiteral("DaVinci"))) << "the title stays short";
        const QString message = QString::fromStdString(kLensProfileMessage);
        const QLabel* shown = nullptr;
        for (const QLabel* label : panel->findChildren<QLabel*>())
          if (label->isVisible() && label->text() == message) shown = label;
        ASSERT_NE(shown, nullptr) << "the message is a visible text of the panel";
        EXPECT_TRUE(shown->wordWrap());
        EXPECT_LE(shown->heightForWidth(shown->width()), shown->height()) << "no line of it is cut off";
        panel->reject();
      },
      [&] { chosen = dialogs.chooseSaveLocation("vad.0f.ilpd", kLensProfileMessage, "ilpd"); });
  EXPECT_TRUE(chosen.empty());
}

TEST(QtFileDialogs, SavePanelProposesTheNameAndAnswersTheChosenPath) {
  testkit::TemporaryDirectory dir;
  const std::filesystem::path target = dir.file("vad.1a.ilpd");
  QtFileDialogs dialogs;
  std::filesystem::path chosen;
  answerSavePanel(
      [&](QFileDialog* panel) {
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(QStringLiteral("/vad.1a.ilpd")));
        panel->setDirectory(QString::fromStdString(dir.path().string()));
        panel->selectFile(QStringLiteral("vad.1a.ilpd"));
        static_cast<QDialog*>(panel)->accept();  // as the Save button does
      },
      [&] { chosen = dialogs.chooseSaveLocation("vad.1a.ilpd", kLensProfileMessage, "ilpd"); });
  EXPECT_EQ(chosen, target);
}

}  // namespace
}  // namespace qm
