// The live preview's timeline in the model: the switch, the 500 ms debounce on the fake clock,
// builds on a held executor so that changes can arrive while one runs.

#include <gtest/gtest.h>

#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using apptest::ClipTelemetry;
using apptest::writeClip;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;
using namespace std::chrono_literals;

const QString kBuilding = inUserLanguage("构建实时预览…", "Building live preview…");
const QString kLive = inUserLanguage("实时稳定预览(左眼)", "Live stabilized preview (left eye)");

using fakes::urlOf;

// A model whose work waits until the test runs it, with its builds counted.
struct PreviewRig {
  fakes::DeferredExecutor* executor;
  ModelRig rig;
  int builds = 0;

  PreviewRig() : PreviewRig(std::make_unique<fakes::DeferredExecutor>()) {}
  explicit PreviewRig(std::unique_ptr<fakes::DeferredExecutor> exec) : executor(exec.get()), rig(std::move(exec)) {
    QObject::connect(model(), &AppModel::previewBuildingChanged, [this] {
      if (model()->previewBuilding()) ++builds;
    });
  }
  AppModel* model() { return rig.model.get(); }
  void add(const fs::path& clip) {
    model()->addDroppedURLs({urlOf(clip)});
    finishWork();
  }
  // Runs what workers hold, and what that posts, until nothing is left.
  void finishWork() {
    do {
      executor->runAll();
      deliverPostedResults();
    } while (!executor->pending.empty());
  }
  void change(const std::function<void(StabSettings&)>& edit) {
    StabSettings s = model()->settings();
    edit(s);
    model()->setSettings(s);
  }
  std::string keyFor(const fs::path& clip) const { return stabKey(rig.model->settings(), clip.string()); }
};

struct LivePreview : ::testing::Test {
  testkit::TemporaryDirectory dir;
  fs::path clipA = writeClip(dir.file("a.vad"));
  fs::path clipB = writeClip(dir.file("b.vad"));
};

TEST_F(LivePreview, SwitchingOnBuildsOnAWorkerAndOffDropsTheTimeline) {
  PreviewRig p;
  p.model()->toggleRealtimePreview();  // no clip: nothing, no message
  EXPECT_EQ(p.builds, 0);
  EXPECT_FALSE(p.model()->realtimePreview());
  const QString before = p.model()->status();
  EXPECT_EQ(before, inUserLanguage("就绪", "Ready"));

  p.add(clipA);
  p.model()->toggleRealtimePreview();
  EXPECT_TRUE(p.model()->previewBuilding());
  EXPECT_FALSE(p.model()->realtimePreview()) << "on only once the timeline is there";
  EXPECT_EQ(p.model()->status(), kBuilding);
  EXPECT_EQ(p.executor->pending.size(), 1u) << "the build waits on the worker; the GUI thread does not";
  p.model()->toggleRealtimePreview();  // off again while it builds
  p.model()->toggleRealtimePreview();  // and on: the running build serves
  EXPECT_EQ(p.builds, 1);
  p.finishWork();

  EXPECT_TRUE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewBuilding());
  EXPECT_EQ(p.model()->status(), kLive);
  ASSERT_TRUE(p.model()->previewTimeline());
  EXPECT_EQ(p.model()->previewTimeline()->samples.size(), 6u);
  EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipA));
  ASSERT_TRUE(p.model()->previewFrameTransform(0.1));
  EXPECT_EQ(p.model()->previewFrameTransform(0.1)->frameIndex, 3) << "0.1 s at 29.97 frames per second";
  EXPECT_EQ(p.builds, 1);

  p.model()->toggleRealtimePreview();
  EXPECT_FALSE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewTimeline());
  EXPECT_FALSE(p.model()->previewFrameTransform(0.1));
}

// Where the telemetry leaves frames without an orientation, the preview shows the clip,
// corrects the frames before with their own samples, corrects no frame from there on with
// another frame's sample, and says so in its status line: frames 30 to 59 without telemetry; or
// two frame messages in each sample, where the message of frame 41 (the second of the sample at
// 1.33 s) holds no orientation.
TEST_F(LivePreview, FramesFromATelemetryGapOnAreNotCorrectedAndTheStatusSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::size_t> framesWithoutTelemetry;
    std::size_t framesPerSample;
    std::vector<std::size_t> framesWithoutOrientation;
    const char* zh;
    const char* en;
    double lastCorrectedSeconds;
    std::int64_t lastCorrectedFrame;
    std::vector<double> uncorrectedSeconds;
  };
  std::vector<std::size_t> gap;
  for (std::size_t f = 30; f < 60; ++f) gap.push_back(f);
  const Case cases[] = {
      {"gap.vad", gap, 1, {},
       "实时稳定预览(左眼)：遥测缺少 1.00 秒至 2.00 秒的样本，1.00 秒起的帧未经稳定",
       "Live stabilized preview (left eye): the telemetry has no samples from 1.00 s to 2.00 s; "
       "frames from 1.00 s on are not stabilized",
       0.9, 27, {1.05, 2.5}},  // frame 31, in the gap; frame 75, recorded after it
      {"no_orientation.vad", {}, 2, {41},
       "实时稳定预览(左眼)：遥测 1.33 秒处的样本不含姿态，1.37 秒起的帧未经稳定",
       "Live stabilized preview (left eye): the telemetry sample at 1.33 s holds no orientation; "
       "frames from 1.37 s on are not stabilized",
       1.35, 40, {1.38}},  // frame 41
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TelemetryClipContent content = apptest::clipContent({.frames = 90});
    content.framesWithoutTelemetry = c.framesWithoutTelemetry;
    content.framesPerSample = c.framesPerSample;
    content.framesWithoutOrientation = c.framesWithoutOrientation;
    const fs::path clip = dir.file(c.name);
    testkit::writeMovieFile(clip, testkit::telemetryClipMovie(content));
    PreviewRig p;
    p.add(clip);
    p.model()->toggleRealtimePreview();
    p.finishWork();
    ASSERT_TRUE(p.model()->realtimePreview());
    EXPECT_EQ(p.model()->status(), inUserLanguage(c.zh, c.en));
    ASSERT_TRUE(p.model()->previewFrameTransform(c.lastCorrectedSeconds));
    EXPECT_EQ(p.model()->previewFrameTransform(c.lastCorrectedSeconds)->frameIndex, c.lastCorrectedFrame);
    for (const double t : c.uncorrectedSeconds) EXPECT_FALSE(p.model()->previewFrameTransform(t)) << t;
  }
}

TEST_F(LivePreview, ABurstOfChangesGivesOneBuildAfterTheLast) {
  PreviewRig p;
  p.add(clipA);
  p.model()->toggleRealtimePreview();
  p.finishWork();
  ASSERT_TRUE(p.model()->realtimePreview());

  for (double strength : {3.0, 4.0, 5.0}) {
    p.change([&](StabSettings& s) { s.strength = strength; });
    p.rig.scheduler.advance(200ms);
  }
  EXPECT_EQ(p.builds, 1);
  p.rig.scheduler.advance(299ms);  // 499 ms after the third change
  EXPECT_EQ(p.builds, 1);
  p.rig.scheduler.advance(1ms);
  EXPECT_EQ(p.builds, 2);
  EXPECT_EQ(p.model()->status(), kBuilding);
  p.finishWork();
  EXPECT_EQ(p.builds, 2);
  EXPECT_EQ(p.model()->previewTimeline()->smoothingWindowSeconds, 5.0);
  EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipA));

  // Outside the key (the codec), or back to what is shown: nothing to build.
  p.change([](StabSettings& s) { s.codec = StereoVideoCodec::h264; });
  p.change([](StabSettings& s) { s.strength = 6.0; });
  p.change([](StabSettings& s) { s.strength = 5.0; });
  p.rig.scheduler.advance(2s);
  EXPECT_EQ(p.builds, 2);
}

TEST_F(LivePreview, AChangeDuringABuildGivesOneMoreBuildWithTheNewSettings) {
  PreviewRig p;
  p.add(clipA);
  p.model()->toggleRealtimePreview();
  p.finishWork();
  p.change([](StabSettings& s) { s.strength = 3.0; });
  p.rig.scheduler.advance(500ms);
  ASSERT_TRUE(p.model()->previewBuilding());

  p.change([](StabSettings& s) { s.strength = 7.0; });
  p.rig.scheduler.advance(500ms);  // its debounce finds the build running
  EXPECT_EQ(p.builds, 2);
  p.executor->runAll();
  deliverPostedResults();  // the strength-3 build ends and sees the changed key
  EXPECT_EQ(p.builds, 3);
  EXPECT_EQ(p.model()->previewTimeline()->smoothingWindowSeconds, 3.0) << "shown until the next one is ready";
  p.finishWork();
  EXPECT_EQ(p.builds, 3);
  EXPECT_EQ(p.model()->previewTimeline()->smoothingWindowSeconds, 7.0);
  EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipA));
  EXPECT_TRUE(p.model()->realtimePreview());
}

TEST_F(LivePreview, OffDuringABuildStaysOff) {
  PreviewRig p;
  p.add(clipA);
  p.model()->toggleRealtimePreview();
  p.model()->toggleRealtimePreview();
  EXPECT_FALSE(p.model()->realtimePreview());
  p.finishWork();
  EXPECT_FALSE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewTimeline());
  EXPECT_FALSE(p.model()->previewBuilding());
  EXPECT_NE(p.model()->status(), kBuilding);

  // The same for a rebuild of a preview that was on.
  p.model()->toggleRealtimePreview();
  p.finishWork();
  p.change([](StabSettings& s) { s.strength = 3.0; });
  p.rig.scheduler.advance(500ms);
  ASSERT_TRUE(p.model()->previewBuilding());
  p.model()->toggleRealtimePreview();
  p.finishWork();
  EXPECT_FALSE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewTimeline());

  // Changes while off start nothing.
  const int builds = p.builds;
  p.change([](StabSettings& s) { s.strength = 4.0; });
  p.rig.scheduler.advance(2s);
  EXPECT_EQ(p.builds, builds);
}

TEST_F(LivePreview, AClipSwitchAndAGravityAssistChangeEachRebuild) {
  PreviewRig p;
  p.add(clipA);
  p.add(clipB);
  p.model()->toggleRealtimePreview();
  p.finishWork();
  ASSERT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipA));

  p.model()->select(p.model()->files()[1].id, true);
  EXPECT_FALSE(p.model()->previewTimeline()) << "clip a's timeline does not fit clip b";
  EXPECT_TRUE(p.model()->realtimePreview());
  p.rig.scheduler.advance(500ms);
  EXPECT_EQ(p.builds, 2);
  p.finishWork();
  EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipB));
  EXPECT_TRUE(p.model()->previewTimeline());

  // Each of the three gravity-assist values enters the key.
  const std::vector<std::function<void(StabSettings&)>> edits = {
      [](StabSettings& s) { s.gravityAssistStrength = 0.5; },
      [](StabSettings& s) { s.gravityAssistSmoothingSeconds = 2.0; },
      [](StabSettings& s) { s.gravityAssistMaxCorrectionDeg = 9.0; }};
  for (const auto& edit : edits) {
    const int builds = p.builds;
    p.change(edit);
    p.rig.scheduler.advance(500ms);
    EXPECT_EQ(p.builds, builds + 1);
    p.finishWork();
    EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipB));
  }

  // A clip switch while b's build runs: that build is dropped and a's follows.
  p.change([](StabSettings& s) { s.strength = 3.0; });
  p.rig.scheduler.advance(500ms);
  ASSERT_TRUE(p.model()->previewBuilding());
  p.model()->select(p.model()->files()[0].id, true);
  p.finishWork();
  EXPECT_FALSE(p.model()->previewTimeline()) << "b's timeline is not shown for a";
  p.rig.scheduler.advance(500ms);
  p.finishWork();
  EXPECT_EQ(p.model()->lastPreviewStabKey(), p.keyFor(clipA));
  EXPECT_TRUE(p.model()->previewTimeline());

  // No clip left: the preview goes off and its timeline with it.
  p.model()->removeFile(p.model()->files()[1].id);
  p.model()->removeFile(p.model()->files()[0].id);
  EXPECT_FALSE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewTimeline());
  EXPECT_EQ(p.model()->status(), inUserLanguage("就绪", "Ready")) << "the live preview's line goes with it";
  p.rig.scheduler.advance(2s);
  EXPECT_FALSE(p.model()->previewBuilding());
}

TEST_F(LivePreview, AFailedBuildReportsAndKeepsWhatWasShown) {
  PreviewRig p;
  const fs::path bare = writeClip(dir.file("bare.vad"), {.telemetry = ClipTelemetry::none});
  p.add(bare);
  p.model()->toggleRealtimePreview();
  p.finishWork();
  EXPECT_FALSE(p.model()->realtimePreview());
  EXPECT_FALSE(p.model()->previewTimeline());
  EXPECT_EQ(p.model()->status(), inUserLanguage("实时预览失败: ", "Live preview failed: ") +
                                     "No fused quaternion samples were decoded from DJI metadata");

  p.add(clipA);
  p.model()->select(p.model()->files()[1].id, true);
  p.model()->toggleRealtimePreview();
  p.finishWork();
  const auto shown = p.model()->previewTimeline();
  const std::string key = p.model()->lastPreviewStabKey();
  fs::remove(clipA);  // the next build cannot read it
  p.change([](StabSettings& s) { s.strength = 3.0; });
  p.rig.scheduler.advance(500ms);
  p.finishWork();
  EXPECT_TRUE(p.model()->status().startsWith(inUserLanguage("实时预览失败: ", "Live preview failed: ")));
  EXPECT_EQ(p.model()->previewTimeline(), shown);
  EXPECT_EQ(p.model()->lastPreviewStabKey(), key);
  EXPECT_TRUE(p.model()->realtimePreview());
}

TEST_F(LivePreview, TheModelGoesWhileABuildRunsOnARealWorker) {
  auto rig = std::make_unique<ModelRig>(std::make_unique<ThreadPoolExecutor>(2));
  rig->model->addDroppedURLs({urlOf(clipA)});
  rig->model->toggleRealtimePreview();
  rig.reset();  // joins the worker; its result is never delivered
  deliverPostedResults();
}

}  // namespace
}  // namespace qm
