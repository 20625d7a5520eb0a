// Probes that finish after their clip or their model is gone.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using apptest::ClipTelemetry;
using apptest::writeClip;
using fakes::deliverPostedResults;
using fakes::ModelRig;

using fakes::urlOf;

TEST(ProbeLifetime, AResultForARemovedClipIsDropped) {
  testkit::TemporaryDirectory dir;
  const fs::path drone = writeClip(dir.file("drone.vad"), {.telemetry = ClipTelemetry::drone});
  const fs::path other = writeClip(dir.file("other.vad"));
  ModelRig rig(std::make_unique<fakes::DeferredExecutor>());
  auto& probes = *static_cast<fakes::DeferredExecutor*>(rig.executor);
  rig.model->addDroppedURLs({urlOf(drone), urlOf(other)});
  ASSERT_EQ(probes.pending.size(), 2u);
  const QString statusBefore = rig.model->status();

  rig.model->removeFile(rig.model->files()[0].id);  // selected and still probing
  const SourceFile remaining = rig.model->files()[0];
  QSignalSpy fileChanged(rig.model.get(), &AppModel::fileChanged);
  probes.pending.pop_back();  // only the removed clip's probe finishes
  probes.runAll();
  deliverPostedResults();
  EXPECT_EQ(fileChanged.count(), 0);
  ASSERT_EQ(rig.model->files().size(), 1u);
  EXPECT_EQ(rig.model->files()[0], remaining);
  EXPECT_EQ(rig.model->status(), statusBefore) << "no drone message for a clip that is gone";
  EXPECT_EQ(rig.model->outPoint(), 0.0);
}

// Real worker threads: clips removed and the model destroyed while their probes run. Under
// AddressSanitizer this shows that no worker touches freed state.
TEST(ProbeLifetime, RemovingClipsAndTheModelWhileWorkersProbe) {
  testkit::TemporaryDirectory dir;
  std::vector<fs::path> clips;
  for (int i = 0; i < 6; ++i)
    clips.push_back(writeClip(dir.file("c" + std::to_string(i) + ".vad"),
                              {.telemetry = i % 2 ? ClipTelemetry::drone : ClipTelemetry::camera}));
  QList<QUrl> urls;
  for (const auto& c : clips) urls.push_back(urlOf(c));

  {
    ModelRig rig(std::make_unique<ThreadPoolExecutor>(3));
    rig.model->addDroppedURLs(urls);
    while (!rig.model->files().empty()) rig.model->removeFile(rig.model->files().back().id);
    static_cast<ThreadPoolExecutor*>(rig.executor)->waitForIdle();
    deliverPostedResults();
    EXPECT_TRUE(rig.model->files().empty());
    EXPECT_EQ(rig.model->status(), fakes::inUserLanguage("就绪", "Ready"));

    rig.model->addDroppedURLs(urls);  // added again, then the model goes while they probe
    rig.model.reset();
    deliverPostedResults();
  }
  // A model that stays sees every probe through.
  ModelRig rig(std::make_unique<ThreadPoolExecutor>(3));
  rig.model->addDroppedURLs(urls);
  static_cast<ThreadPoolExecutor*>(rig.executor)->waitForIdle();
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), clips.size());
  for (std::size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(rig.model->files()[i].isDrone, i % 2 == 1) << i;
    EXPECT_EQ(rig.model->files()[i].resolutionLabel(), "96x64") << i;
  }
}

}  // namespace
}  // namespace qm
