// The player pane's live preview and alignment controls and the settings form's automatic
// alignment: their enable rules and texts, which picture shows (the live preview's renderer
// made while its timeline builds), the editor as a window-modal dialog that follows the
// model, and the status when no renderer can be made.

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>

#include "QuillmontApp/ui/AlignmentCanvas.hpp"
#include "QuillmontApp/ui/AlignmentEditorDialog.hpp"
#include "QuillmontApp/ui/LivePreviewView.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using fakes::inUserLanguage;
using uitest::WindowRig;

struct DeferredWindow {
  fakes::DeferredExecutor* executor;
  WindowRig w;
  DeferredWindow() : DeferredWindow(std::make_unique<fakes::DeferredExecutor>()) {}
  explicit DeferredWindow(std::unique_ptr<fakes::DeferredExecutor> e) : executor(e.get()), w(std::move(e)) {}
  void runWork() {
    executor->runAll();
    WindowRig::settle();
  }
};

TEST(LiveAndAlignmentControls, EnableRulesFollowSelectionAndBusyFlags) {
  testkit::TemporaryDirectory dir;
  DeferredWindow d;
  WindowRig& w = d.w;
  struct Names {
    const char* name;
  };
  const char* names[] = {"livePreview", "alignStereo", "autoStereoAlign"};
  for (const char* name : names) EXPECT_FALSE(w.get(name)->isEnabled()) << name << " without a clip";
  EXPECT_TRUE(w.get("exportLensProfile")->isEnabled());

  w.drop({uitest::urlOf(apptest::writeClip(dir.file("CAM_0001.vad"), {.frames = 30}))});
  d.runWork();
  w.model().select(w.model().files().front().id, true);
  WindowRig::settle();
  for (const char* name : names) EXPECT_TRUE(w.get(name)->isEnabled()) << name << " with a clip";

  // While the live timeline builds, only the live button is greyed.
  w.click("livePreview");
  ASSERT_TRUE(w.model().previewBuilding());
  EXPECT_FALSE(w.get("livePreview")->isEnabled());
  EXPECT_TRUE(w.get("alignStereo")->isEnabled());
  d.runWork();
  EXPECT_FALSE(w.model().previewBuilding());
  EXPECT_TRUE(w.get("livePreview")->isEnabled());

  // While the alignment runs, both alignment buttons are greyed.
  w.click("autoStereoAlign");
  ASSERT_TRUE(w.model().alignBusy());
  EXPECT_FALSE(w.get("alignStereo")->isEnabled());
  EXPECT_FALSE(w.get("autoStereoAlign")->isEnabled());
  EXPECT_TRUE(w.get("livePreview")->isEnabled());
  d.runWork();
  EXPECT_FALSE(w.model().alignBusy());
  EXPECT_TRUE(w.get("alignStereo")->isEnabled());
  EXPECT_TRUE(w.get("autoStereoAlign")->isEnabled());
}

TEST(LiveAndAlignmentControls, LiveButtonTextAndThePictureShown) {
  testkit::TemporaryDirectory dir;
  DeferredWindow d;
  WindowRig& w = d.w;
  auto* live = w.get<QPushButton>("livePreview");
  EXPECT_EQ(live->text(), inUserLanguage("实时稳定预览", "Live Stabilized"));
  EXPECT_EQ(w.get<QPushButton>("alignStereo")->text(), inUserLanguage("立体对齐…", "Align Stereo…"));
  EXPECT_EQ(w.get<QPushButton>("autoStereoAlign")->text(), inUserLanguage("自动立体对齐", "Auto Stereo Align"));

  w.drop({uitest::urlOf(apptest::writeClip(dir.file("CAM_0001.vad"), {.frames = 30}))});
  d.runWork();
  w.model().select(w.model().files().front().id, true);
  WindowRig::settle();
  LivePreviewView* view = w.preview().livePreview();
  EXPECT_FALSE(view->isVisible());
  // The renderer is made while the timeline builds, not only once the live view shows.
  QSignalSpy rendererReady(view, &LivePreviewView::rendererReady);
  w.click(live);
  ASSERT_TRUE(w.model().previewBuilding());
  // A CPU renderer is ready at once, within the click's own event processing.
  EXPECT_TRUE(!rendererReady.isEmpty() || rendererReady.wait(20000));
  EXPECT_FALSE(view->isVisible());
  d.runWork();
  ASSERT_TRUE(w.model().realtimePreview()) << w.model().status().toStdString();
  EXPECT_EQ(live->text(), inUserLanguage("实时预览:开", "Live: On"));
  EXPECT_TRUE(view->isVisible());

  // On while a clip change rebuilds: no timeline, so the player's picture, still "Live: On".
  w.drop({uitest::urlOf(apptest::writeClip(dir.file("CAM_0002.vad"), {.frames = 30}))});
  d.runWork();
  for (const SourceFile& f : w.model().files())
    if (f.inputPath.endsWith("CAM_0002.vad")) w.model().select(f.id, true);
  WindowRig::settle();
  if (!w.model().previewTimeline()) {
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(live->text(), inUserLanguage("实时预览:开", "Live: On"));
  }
  w.click(live);
  EXPECT_FALSE(w.model().realtimePreview());
  EXPECT_EQ(live->text(), inUserLanguage("实时稳定预览", "Live Stabilized"));
  EXPECT_FALSE(view->isVisible());
}

TEST(LiveAndAlignmentControls, TheEditorIsAWindowModalDialogBoundToTheModel) {
  testkit::TemporaryDirectory dir;
  DeferredWindow d;
  WindowRig& w = d.w;
  w.drop({uitest::urlOf(apptest::writeClip(dir.file("CAM_0001.vad"), {.frames = 30}))});
  d.runWork();
  w.model().select(w.model().files().front().id, true);
  WindowRig::settle();
  EXPECT_EQ(w.preview().alignmentEditor(), nullptr);
  w.click("alignStereo");
  ASSERT_TRUE(w.model().showAlignment());
  AlignmentEditorDialog* editor = w.preview().alignmentEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
  EXPECT_EQ(editor->parentWidget(), w.window.get());
  EXPECT_TRUE(editor->canvas()->busy()) << "rendering eyes";
  d.runWork();
  // The grey placeholder clip renders no usable eyes or does; either way the editor follows
  // the model: closed by the model, it is gone.
  w.model().setShowAlignment(false);
  WindowRig::settle();
  EXPECT_EQ(w.preview().alignmentEditor(), nullptr);
  // Opened again: a fresh dialog; Cancel closes it through the model.
  if (!w.model().alignBusy()) {
    w.model().setShowAlignment(true);
    WindowRig::settle();
    ASSERT_NE(w.preview().alignmentEditor(), nullptr);
    w.click(w.preview().alignmentEditor()->findChild<QPushButton*>("cancelAlignment"));
    EXPECT_FALSE(w.model().showAlignment());
    EXPECT_EQ(w.preview().alignmentEditor(), nullptr);
  }
}

TEST(LiveAndAlignmentControls, NoRendererSaysSoInTheStatusLine) {
  WindowRig w;
  emit w.preview().livePreview()->rendererUnavailable();
  EXPECT_EQ(w.model().status(), inUserLanguage("实时预览不可用：无法创建渲染器",
                                                "Live preview unavailable: no renderer could be created"));
}

}  // namespace
}  // namespace qm
