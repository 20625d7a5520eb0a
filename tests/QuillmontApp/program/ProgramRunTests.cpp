// The program itself on an X display (run under Xvfb by CTest, once per language): a user adds a
// clip by dropping it, sets in and out, queues the segment, runs the queue and finds the movie
// and its report beside the clip. Screenshots of the window at its minimum size and at
// 1920 x 1080 go to QM_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/FileListView.hpp"
#include "QuillmontApp/ui/QueueRowView.hpp"
#include "QuillmontApp/ui/QueueStatusIcon.hpp"
#include "QuillmontApp/ui/QueueView.hpp"
#include "QuillmontApp/ui/QuillmontApp.hpp"
#include "QuillmontApp/ui/RootView.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

QString language() { return prefersChinese(SystemLanguageProvider().preferredLanguages()) ? "zh" : "en"; }

template <typename T = QWidget>
T* find(QWidget* root, const char* name) {
  T* w = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void click(QWidget* root, const char* name) {
  auto* button = find<QAbstractButton>(root, name);
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  QCoreApplication::processEvents();
}

void typeInto(QWidget* root, const char* name, const QString& text) {
  QLineEdit* field = find<NumberFieldRow>(root, name)->field();
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

// A file manager's drop of `path` onto the clip list.
void dropOnto(QWidget* target, const fs::path& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  ASSERT_TRUE(drop.isAccepted());
}

void seekTo(QWidget* root, double seconds) {
  find<QSlider>(root, "timeSlider")->setValue(static_cast<int>(std::lround(seconds * 600)));
  QCoreApplication::processEvents();
}

// What the X server shows of the window.
void screenshot(QWidget* window, const QString& name) {
  QTest::qWait(300);  // let the X server show what was last painted
  const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::currentPath());
  QDir().mkpath(folder);
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
  const QString file = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, language()));
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
  std::cout << "screenshot: " << file.toStdString() << "\n";
}

TEST(Program, ExportsAQueuedSegmentBesideTheClip) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (language() == "zh") {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no font with Chinese glyphs: scripts/setup-deps installs fonts-wqy-microhei";
  }
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("scene.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);  // 1 s at 15 frames per second

  QuillmontApp program;
  program.show();
  MainWindow* window = &program.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->size(), QSize(1100, 820));
  screenshot(window, "window-minimum-empty");

  // Small eyes, so that the export is quick.
  for (CollapsibleGroup* group : window->findChildren<CollapsibleGroup*>()) group->setExpanded(true);
  typeInto(window, "widthPerEye", "96");
  typeInto(window, "heightPerEye", "96");
  EXPECT_EQ(program.model().settings().widthPerEye, 96);
  EXPECT_EQ(program.model().settings().heightPerEye, 96);
  for (CollapsibleGroup* group : window->findChildren<CollapsibleGroup*>()) group->setExpanded(false);

  dropOnto(program.window().rootView()->fileList()->list()->viewport(), clip);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.model().outPoint() > 0.9; }, 60000));
  seekTo(window, 0.8);
  click(window, "setOut");
  seekTo(window, 0.2);
  click(window, "setIn");
  EXPECT_DOUBLE_EQ(program.model().inPoint(), 0.2);
  EXPECT_DOUBLE_EQ(program.model().outPoint(), 0.8);
  click(window, "addSegment");
  ASSERT_EQ(program.model().queue().size(), 1u);
  const QueueItem job = program.model().queue()[0];

  click(window, "exportQueue");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !program.model().isBusy(); }, 300000));
  const QueueItem& finished = program.model().queue()[0];
  EXPECT_EQ(finished.status.state, QueueItem::State::done) << finished.message;
  QueueRowView* row = program.window().rootView()->queue()->row(job.id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->statusIcon()->state(), QueueItem::State::done);

  const fs::path movie = job.outputPath;
  EXPECT_EQ(movie.parent_path(), clip.parent_path());
  EXPECT_EQ(movie.filename(), "scene_follow_0p2-0p8s_stab.mov");
  EXPECT_TRUE(fs::exists(movie));
  fs::path report = movie;
  report.replace_extension("report.json");
  EXPECT_TRUE(fs::exists(report)) << report;
  EXPECT_EQ(apptest::leftEyePictures(movie).size(), 9u);  // frames 3 to 11

  screenshot(window, "window-minimum");
  // The whole screen's width: from its left edge, so that the X server has every pixel.
  window->setGeometry(0, 0, 1920, 1080);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(0, 0, 1920, 1080); }, 5000));
  window->repaint();
  screenshot(window, "window-1920x1080");
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
  // The program keeps its settings in the user's configuration folder: a fresh one per run.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
