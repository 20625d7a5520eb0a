// Closing the window while an export runs: the export stops, its unfinished movie is removed,
// and nothing the worker still posts reaches a view or a model that is gone.

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/fakes/ExportHeldUntilClose.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/FolderNames.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using uitest::WindowRig;

// The export is held on its worker, once under way, until the model closes: the close always
// lands while it runs.
TEST(WindowClose, ClosingDuringAnExportLeavesNoHalfWrittenMovie) {
  testkit::TemporaryDirectory dir;
  fakes::ExportHeldUntilClose held;
  auto w = std::make_unique<WindowRig>(std::make_unique<ThreadPoolExecutor>(2), held.runner());
  w->model().setSettings(apptest::sceneExportSettings());
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  ASSERT_TRUE(w->drop({uitest::urlOf(scene)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->model().outPoint() > 0.9; }, 300000));
  w->click("addSegment");
  ASSERT_EQ(w->model().queue().size(), 1u);
  const fs::path movie = w->model().queue()[0].outputPath;
  w->click("exportQueue");
  const auto underWay = [&] {
    const QueueItem& job = w->model().queue()[0];
    return job.status.state == QueueItem::State::running && job.progress > 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(underWay, 300000)) << w->model().status().toStdString();
  EXPECT_EQ(testkit::namesIn(dir.path()).size(), 2u) << "the unfinished movie's hidden folder beside the clip";

  w->window->close();
  w.reset();  // the window, then the model: the export is cancelled and waited for
  QCoreApplication::processEvents();
  EXPECT_EQ(held.holds(), 1);
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_EQ(testkit::namesIn(dir.path()), std::vector<std::string>{"scene.vad"});
}

}  // namespace
}  // namespace qm
