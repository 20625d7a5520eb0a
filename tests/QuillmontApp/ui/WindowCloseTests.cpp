// Closing the window while an export runs: the export stops, its unfinished movie is removed,
// and nothing the worker still posts reaches a view or a model that is gone.

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using uitest::WindowRig;

TEST(WindowClose, ClosingDuringAnExportLeavesNoHalfWrittenMovie) {
  testkit::TemporaryDirectory dir;
  auto w = std::make_unique<WindowRig>(std::make_unique<ThreadPoolExecutor>(2));
  StabSettings s = apptest::sceneExportSettings();
  s.widthPerEye = s.heightPerEye = 768;  // long enough to be stopped part-way
  w->model().setSettings(s);
  const fs::path scene = dir.file("scene.vad");
  apptest::writeSceneClip(scene, apptest::shakingCamera);
  ASSERT_TRUE(w->drop({uitest::urlOf(scene)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->model().outPoint() > 0.9; }, 60000));
  w->click("addSegment");
  ASSERT_EQ(w->model().queue().size(), 1u);
  const fs::path movie = w->model().queue()[0].outputPath;
  w->click("exportQueue");
  // Closed while the export runs, once it has gone past its start: a state that lasts until
  // it ends, unlike any one progress message.
  const auto underWay = [&] {
    const QueueItem& job = w->model().queue()[0];
    return job.status.state == QueueItem::State::running && job.progress > 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(underWay, 120000)) << w->model().status().toStdString();

  w->window->close();
  w.reset();  // the window, then the model: the export is cancelled and waited for
  QCoreApplication::processEvents();
  EXPECT_FALSE(fs::exists(movie));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"scene.vad"});
}

}  // namespace
}  // namespace qm
