// The main window: its minimum size, the split's limits, the Help menu and its texts, and the
// fit of the left pane's texts at its narrowest.

#include <QMenu>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QScrollArea>

#include "QuillmontApp/ui/AppInfo.hpp"
#include "QuillmontApp/ui/MakerInfo.hpp"
#include "QuillmontApp/ui/SettingsForm.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using fakes::inUserLanguage;
using uitest::WindowRig;

// The user drags the split's divider so that it would sit `x` pixels from the left edge.
void dragDivider(RootView& root, int x) {
  QSplitterHandle* handle = root.handle(1);
  const QPoint grip = handle->rect().center();
  const QPoint from = handle->mapToGlobal(grip);
  const QPoint to = root.mapToGlobal(QPoint(x + grip.x(), grip.y()));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(from), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(handle, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFromGlobal(to)), QPointF(to), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(handle, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(handle->mapFromGlobal(to)), QPointF(to), Qt::LeftButton,
                      Qt::NoButton, {});
  QCoreApplication::sendEvent(handle, &release);
  WindowRig::settle();
}

TEST(MainWindow, MinimumSizeAndPaneLimits) {
  WindowRig w;
  EXPECT_EQ(w.window->minimumSize(), QSize(1100, 820));
  EXPECT_EQ(w.window->size(), QSize(1100, 820));
  w.window->resize(900, 600);  // cannot go below the minimum
  WindowRig::settle();
  EXPECT_EQ(w.window->size(), QSize(1100, 820));

  struct Case {
    int windowWidth;
    int leftWanted;
    int leftMin, leftMax;
  };
  // The user drags the divider to `leftWanted`: the left pane stays within 420...620 and the
  // right one keeps at least 620 and takes the rest.
  const Case cases[] = {{1100, 300, 420, 460}, {1100, 900, 420, 480}, {1920, 300, 420, 420},
                        {1920, 1400, 620, 620}, {1920, 500, 500, 500}, {2600, 2000, 620, 620}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << " " << c.leftWanted);
    w.window->resize(c.windowWidth, 900);
    WindowRig::settle();
    RootView& root = w.root();
    dragDivider(root, c.leftWanted);
    const int left = root.leftPane()->width();
    const int right = root.rightPane()->width();
    EXPECT_GE(left, c.leftMin);
    EXPECT_LE(left, c.leftMax);
    EXPECT_GE(left, 420);
    EXPECT_LE(left, 620);
    EXPECT_GE(right, 620);
    EXPECT_EQ(left + right + root.handleWidth(), root.width());
  }
  // Padding on the right pane only.
  EXPECT_EQ(w.root().leftPane()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(w.root().rightPane()->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
}

TEST(MainWindow, StartsWithTheLeftPaneAtItsIdealWidth) {
  WindowRig w;
  // At the window's minimum width the right pane's minimum leaves the left a little less.
  EXPECT_EQ(w.root().leftPane()->width(), std::min(480, 1100 - 620 - w.root().handleWidth()));
  EXPECT_GE(w.root().leftPane()->width(), 470);
}

TEST(MainWindow, HelpMenuItemsCallThePresenter) {
  WindowRig w;
  QMenu* help = w.window->helpMenu();
  EXPECT_EQ(help->title(), inUserLanguage("帮助", "Help"));
  struct Item {
    const char* name;
    QString text;
    int fakes::FakePresenter::*counter;
  };
  const QString name = QString::fromUtf8(MakerInfo::kName);
  const Item items[] = {
      {"showHelp", inUserLanguage("Quillmont 帮助", "Quillmont Help"), &fakes::FakePresenter::help},
      {"rightsLine", inUserLanguage("版权所有：", "Rights: ") + name, &fakes::FakePresenter::about},
      {"contactLine", inUserLanguage("联系邮箱：", "Contact: ") + "contact@example.com", &fakes::FakePresenter::copyEmail},
      {"websiteLine", inUserLanguage("官网：", "Website: ") + "www.example.com", &fakes::FakePresenter::website},
      {"showAbout", inUserLanguage("关于 Quillmont", "About Quillmont"), &fakes::FakePresenter::about},
  };
  // In this order, with a divider after the help item and before About.
  QStringList order;
  for (QAction* action : help->actions()) order << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  EXPECT_EQ(order, QStringList({"showHelp", "-", "rightsLine", "contactLine", "websiteLine", "-", "showAbout"}));
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    auto* action = help->findChild<QAction*>(QString::fromLatin1(item.name));
    if (!action)
      for (QAction* a : help->actions())
        if (a->objectName() == QLatin1String(item.name)) action = a;
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), item.text);
    const int before = w.presenter.*item.counter;
    action->trigger();
    EXPECT_EQ(w.presenter.*item.counter, before + 1);
  }
  EXPECT_EQ(w.presenter.about + w.presenter.help + w.presenter.copyEmail + w.presenter.website, 5);
}

TEST(MainWindow, AboutAndHelpTexts) {
  const QString name = QString::fromUtf8(MakerInfo::kName);
  EXPECT_TRUE(name.contains("placeholder")) << "the maker's facts are clearly placeholders";
  EXPECT_EQ(AppInfo::credits(), inUserLanguage("版权所有：", "Rights: ") + name + "\n" +
                                    inUserLanguage("联系邮箱：", "Contact: ") + "contact@example.com\n" +
                                    inUserLanguage("官网：", "Website: ") + "www.example.com");
  EXPECT_EQ(AppInfo::helpAlertTitle(), inUserLanguage("Quillmont 帮助", "Quillmont Help"));
  EXPECT_TRUE(AppInfo::helpAlertText().endsWith("\n\n" + AppInfo::credits()));
  EXPECT_TRUE(AppInfo::helpAlertText().startsWith(
      inUserLanguage("用于 DJI VAD VR180 素材的立体对齐", "Stereo alignment, stabilized preview, SBS ERP export")));
  EXPECT_EQ(AppInfo::emailCopiedTitle(), inUserLanguage("联系邮箱已复制", "Contact Email Copied"));
  EXPECT_EQ(AppInfo::okButton(), inUserLanguage("好", "OK"));
  EXPECT_STREQ(AppInfo::kVersion, "0.1.0");
}

// At its narrowest the left pane shows every text of the clip list and the settings form whole.
TEST(MainWindow, EveryLabelOfTheLeftPaneFitsAt420Pixels) {
  testkit::TemporaryDirectory dir;
  WindowRig w;
  w.addClip(apptest::writeClip(dir.file("CAM_20240101_0001.vad"), {.telemetry = apptest::ClipTelemetry::drone}));
  w.window->resize(1920, 1080);
  WindowRig::settle();
  dragDivider(w.root(), 300);
  QWidget* left = w.root().leftPane();
  ASSERT_EQ(left->width(), 420);
  for (CollapsibleGroup* group : left->findChildren<CollapsibleGroup*>()) group->setExpanded(true);
  WindowRig::settle();
  EXPECT_GT(uitest::expectLabelsFit(left), 40);
  QWidget* content = w.root().settingsForm()->scrollArea()->widget();
  EXPECT_LE(content->minimumSizeHint().width(), w.root().settingsForm()->scrollArea()->viewport()->width());
  // The right pane at its narrowest too.
  w.window->resize(1100, 820);
  WindowRig::settle();
  EXPECT_GT(uitest::expectLabelsFit(w.root().rightPane()), 5);
}

}  // namespace
}  // namespace qm
