// The program itself on an X display (run under Xvfb by CTest, once per language): a user adds a
// clip by dropping it, sets in and out, queues the segment, runs the queue and finds the movie
// and its report beside the clip. Screenshots of the window at its minimum size and at
// 1920 x 1080 go to QM_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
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
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/AlignmentCanvas.hpp"
#include "QuillmontApp/ui/AlignmentEditorDialog.hpp"
#include "QuillmontApp/ui/FileListView.hpp"
#include "QuillmontApp/ui/LivePreviewView.hpp"
#include "QuillmontApp/ui/PreviewView.hpp"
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

// What the X server shows of the window, painted at once with what it holds now.
void screenshot(QWidget* window, const QString& name) {
  QCoreApplication::sendPostedEvents();  // pending layouts
  window->repaint();                     // handed to the X server before the grab asks for the pixels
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(0, 0, 1920, 1080); }, 60000));
  window->repaint();
  screenshot(window, "window-1920x1080");
}

// A user stabilizes the left eye live while the clip plays, in each output mode, aligns the
// right eye by dragging it in the editor and saves, lets the program solve the alignment, and
// exports with it. Screenshots of the live preview per output mode and of the editor in both
// overlay modes with the loupe.
TEST(Program, LivePreviewAlignmentAndExportWithTheAlignment) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("scene.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);

  QuillmontApp program;
  program.show();
  MainWindow* window = &program.window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->setGeometry(0, 0, 1600, 1000);
  for (CollapsibleGroup* group : window->findChildren<CollapsibleGroup*>()) group->setExpanded(true);
  typeInto(window, "widthPerEye", "96");
  typeInto(window, "heightPerEye", "96");
  for (CollapsibleGroup* group : window->findChildren<CollapsibleGroup*>()) group->setExpanded(false);
  dropOnto(window->rootView()->fileList()->list()->viewport(), clip);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.model().outPoint() > 0.9; }, 60000));

  // The live preview, on and playing.
  PreviewView* pane = window->rootView()->preview();
  LivePreviewView* live = pane->livePreview();
  click(window, "livePreview");
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.model().realtimePreview() && program.model().previewTimeline(); },
                              60000))
      << program.model().status().toStdString();
  ASSERT_TRUE(live->isVisible());
  // In each output mode: the picture of each frame sought while paused, then, played from
  // there, the picture of the last frame, where playing stops. How many frames are rendered on
  // the way depends on the machine's speed (a slow renderer skips frames); these do not.
  auto* outputMode = find<QComboBox>(window, "outputMode");
  for (int mode = 0; mode < outputMode->count(); ++mode) {
    outputMode->setCurrentIndex(mode);
    emit outputMode->activated(mode);  // the user's pick
    const auto shows = [&](int frame) {
      return QTest::qWaitFor([&] { return live->pictureFrameIndex() == frame; }, 60000);
    };
    for (const int frame : {3, 7}) {
      seekTo(window, (frame + 0.5) / 15);
      ASSERT_TRUE(shows(frame)) << "no live picture of frame " << frame << " in mode " << mode << ": "
                                << program.model().status().toStdString();
    }
    click(window, "playPause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.model().isPlaying(); }, 60000));
    ASSERT_TRUE(shows(14)) << "no live picture of the last frame in mode " << mode;
    screenshot(window, QStringLiteral("live-preview-%1").arg(outputMode->currentData().toString()));
  }
  std::cout << "live preview renderer: " << live->backend().toStdString() << "\n";
  outputMode->setCurrentIndex(0);
  emit outputMode->activated(0);

  // The alignment editor: both eyes rendered, the loupe under the pointer, both overlays.
  seekTo(window, 0.5);
  click(window, "alignStereo");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !program.model().alignBusy(); }, 120000));
  AlignmentEditorDialog* editor = pane->alignmentEditor();
  ASSERT_NE(editor, nullptr) << program.model().status().toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  AlignmentCanvas* canvas = editor->canvas();
  const QPoint middle = canvas->rect().center();

  // Drag the right eye a quarter of the area's shorter side to the right: 5 degrees of yaw.
  const double yawBefore = program.model().alignYawDeg();
  const int quarter = static_cast<int>(canvas->side() / 4);
  // Listening from before the drag: on a slow machine the render may be back before it ends.
  QSignalSpy rerendered(&program.model(), &AppModel::alignRightImageChanged);
  QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
  QTest::mouseMove(canvas, middle + QPoint(quarter / 2, 0));
  QTest::mouseMove(canvas, middle + QPoint(quarter, 0));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(quarter, 0));
  EXPECT_NEAR(program.model().alignYawDeg() - yawBefore, quarter / canvas->side() * 20, 1e-6);
  // The right eye is rendered again 120 ms after the last change.
  ASSERT_TRUE(!rerendered.isEmpty() || rerendered.wait(60000));

  // Both overlays with the loupe under the pointer, the right eye now off the left.
  QTest::mouseMove(canvas, middle - QPoint(80, 40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->loupeShown(); }, 60000));
  auto* anaglyph = find<QCheckBox>(editor, "anaglyph");
  if (!anaglyph->isChecked()) anaglyph->click();
  screenshot(editor, "alignment-anaglyph-loupe");
  anaglyph->click();
  QTest::mouseMove(canvas, middle - QPoint(80, 40));
  screenshot(editor, "alignment-overlay-loupe");
  click(editor, "saveAlignment");
  EXPECT_FALSE(program.model().showAlignment()) << program.model().status().toStdString();
  const fs::path manual = dir.file("calibration") / "scene_alignment_fisheye.json";
  EXPECT_TRUE(fs::exists(manual));
  EXPECT_EQ(program.model().settings().alignmentPath, manual.string());

  // The automatic alignment writes its own file and points the settings to it when it solves.
  click(window, "autoStereoAlign");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !program.model().alignBusy(); }, 120000));
  std::cout << "auto alignment: " << program.model().status().toStdString() << "\n";
  const std::string alignment = program.model().settings().alignmentPath;
  EXPECT_TRUE(fs::exists(alignment)) << alignment;

  // The export takes the alignment the settings name.
  seekTo(window, 0.8);
  click(window, "setOut");
  seekTo(window, 0.2);
  click(window, "setIn");
  click(window, "addSegment");
  ASSERT_EQ(program.model().queue().size(), 1u);
  EXPECT_EQ(program.model().queue()[0].settings.alignmentPath, alignment);
  click(window, "exportQueue");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !program.model().isBusy(); }, 300000));
  const QueueItem& done = program.model().queue()[0];
  EXPECT_EQ(done.status.state, QueueItem::State::done) << done.message;
  EXPECT_TRUE(fs::exists(done.outputPath));
  screenshot(window, "after-aligned-export");
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
  // The program keeps its settings in the user's configuration folder: a fresh one per run.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  qm::AppModel::prepareProcess();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
