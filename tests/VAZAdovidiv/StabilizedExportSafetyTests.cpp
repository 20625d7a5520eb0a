// What a stabilized export refuses before it renders, and what it leaves behind when it fails
// or is killed: never the clip overwritten, never a half-stabilized movie reported as done,
// never a folder removed, never temporary files that pile up.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VADMedia/MediaError.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "testkit/FileContents.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Error = StabilizedSBSERPVideoExporterError;
using testkit::SceneRotation;

constexpr int kSafetyFrames = 6;

testkit::SyntheticSceneSettings smallScene() {
  testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = 48;
  scene.frameCount = kSafetyFrames;
  scene.orientation = [](double f) { return SceneRotation::axisAngleDeg(0, 1, 0, 2.0 * f); };
  scene.audio = false;
  return scene;
}

StabilizationTimeline plainStillTimeline(int samples) {
  StabilizationTimeline t;
  for (int i = 0; i < samples; ++i) {
    StabilizationFrameTransform f;
    f.frameIndex = i;
    t.samples.push_back(f);
  }
  return t;
}

StabilizedSBSERPVideoOptions options(const fs::path& in, const fs::path& out) {
  StabilizedSBSERPVideoOptions o;
  o.inputURL = in;
  o.outputURL = out;
  o.outputWidthPerEye = 32;
  o.outputHeightPerEye = 32;
  o.inputFovDeg = 180;
  o.outputFovDeg = 120;
  o.timeline = plainStillTimeline(kSafetyFrames);
  o.codec = StereoVideoCodec::hevc;
  o.averageBitrate = 1'000'000;
  o.renderBackend = StabilizedSBSERPRenderBackend::cpu;
  return o;
}

using testkit::readAll;

using testkit::namesIn;

class StabilizedExportSafety : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testkit::TemporaryDirectory;
    testkit::writeSyntheticSceneClip(folder_->file("clip.vad"), smallScene());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path clip() { return folder_->file("clip.vad"); }

  static testkit::TemporaryDirectory* folder_;
};
testkit::TemporaryDirectory* StabilizedExportSafety::folder_ = nullptr;

TEST_F(StabilizedExportSafety, AnOutputThatIsTheInputClipIsRefusedBeforeAnythingIsRead) {
  testkit::TemporaryDirectory dir;
  fs::copy_file(clip(), dir.file("clip.vad"));
  fs::create_directories(dir.file("sub"));
  fs::create_symlink(dir.file("clip.vad"), dir.file("symbolic.vad"));
  fs::create_hard_link(dir.file("clip.vad"), dir.file("hard.vad"));
  const std::string original = readAll(dir.file("clip.vad"));
  const auto namesBefore = namesIn(dir.path());

  struct Case {
    const char* name;
    fs::path output;
  };
  const Case cases[] = {
      {"the same path", dir.file("clip.vad")},
      {"a symbolic link", dir.file("symbolic.vad")},
      {"a hard link", dir.file("hard.vad")},
      {"another spelling", dir.path() / "sub" / ".." / "." / "clip.vad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options(dir.file("clip.vad"), c.output);
    bool progressed = false;
    o.progressHandler = [&](double, const std::string& m) { progressed |= m != "Preparing export"; };
    try {
      StabilizedSBSERPVideoExporter().exportVideo(o);
      ADD_FAILURE() << "the clip was exported over itself";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("is the input clip"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(progressed);
    EXPECT_EQ(readAll(dir.file("clip.vad")), original);
    EXPECT_EQ(namesIn(dir.path()), namesBefore);
  }
}

TEST_F(StabilizedExportSafety, ATimelineThatEndsBeforeTheFramesIsRefusedWithBothCounts) {
  // A clip whose telemetry was cut short gives a timeline shorter than its video. One frame
  // short is tolerated (the last frame holds the last correction); more is refused.
  struct Case {
    int samples;
    std::optional<double> start, end;
    std::optional<std::int64_t> maxFrames;
    std::string wantError;  // empty: the export succeeds
  };
  const Case cases[] = {
      {6, {}, {}, {}, ""},
      {5, {}, {}, {}, ""},
      {4, {}, {}, {}, "The stabilization timeline has 4 samples, but the export needs 6 (start frame 0 plus 6 frames)"},
      {0, {}, {}, {}, "The stabilization timeline has 0 samples, but the export needs 6 (start frame 0 plus 6 frames)"},
      {4, {}, {}, 3, ""},
      {3, 0.1, {}, {}, "The stabilization timeline has 3 samples, but the export needs 6 (start frame 3 plus 3 frames)"},
      {4, 0.1, 0.2, {}, "The stabilization timeline has 4 samples, but the export needs 6 (start frame 3 plus 3 frames)"},
      {4, 0.1, {}, 2, ""},
      {0, {}, {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples, start " << c.start.value_or(-1) << ", end "
                                    << c.end.value_or(-1) << ", max " << c.maxFrames.value_or(-1));
    testkit::TemporaryDirectory dir;
    auto o = options(clip(), dir.file("new/out.mov"));
    o.timeline = plainStillTimeline(c.samples);
    o.startSeconds = c.start;
    o.endSeconds = c.end;
    o.maxFrames = c.maxFrames;
    if (c.wantError.empty()) {
      EXPECT_NO_THROW(StabilizedSBSERPVideoExporter().exportVideo(o));
      continue;
    }
    try {
      const auto report = StabilizedSBSERPVideoExporter().exportVideo(o);
      ADD_FAILURE() << "exported " << report.writtenFrameCount << " frames with a short timeline";
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.wantError)) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir.file("new")));
  }
}

TEST_F(StabilizedExportSafety, OutputPathsThatCannotTakeTheMovieFailBeforeTheFirstFrame) {
  struct Case {
    const char* name;
    void (*prepare)(const testkit::TemporaryDirectory&);
    const char* output;
    const char* wantText;
  };
  const Case cases[] = {
      {"a folder at the output path",
       [](const testkit::TemporaryDirectory& d) {
         fs::create_directories(d.file("movie.mov"));
         std::ofstream(d.file("movie.mov/inside.txt")) << "kept";
       },
       "movie.mov", "is a folder"},
      {"a folder below a file",
       [](const testkit::TemporaryDirectory& d) { std::ofstream(d.file("file")) << "a file"; }, "file/sub/movie.mov",
       "cannot create the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TemporaryDirectory dir;
    c.prepare(dir);
    const auto before = namesIn(dir.path());
    auto o = options(clip(), dir.file(c.output));
    bool rendered = false;
    o.progressHandler = [&](double, const std::string& m) { rendered |= m.starts_with("Rendering frame"); };
    try {
      StabilizedSBSERPVideoExporter().exportVideo(o);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::writerFailed);
      EXPECT_TRUE(std::string(e.what()).starts_with("Movie writer failed: ")) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.wantText), std::string::npos) << e.what();
    }
    EXPECT_FALSE(rendered);
    EXPECT_EQ(namesIn(dir.path()), before);
  }
  // The folder at the output path is left as it was.
  testkit::TemporaryDirectory dir;
  cases[0].prepare(dir);
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(options(clip(), dir.file("movie.mov"))), Error);
  EXPECT_EQ(readAll(dir.file("movie.mov/inside.txt")), "kept");
}

TEST_F(StabilizedExportSafety, AFailedExportRemovesTheFoldersItMade) {
  testkit::TemporaryDirectory dir;
  auto o = options(clip(), dir.file("made/for/it/out.mov"));
  o.progressHandler = [](double, const std::string& m) {
    if (m.starts_with("Rendering frame 2/")) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(StabilizedSBSERPVideoExporter().exportVideo(o), std::runtime_error);
  EXPECT_TRUE(namesIn(dir.path()).empty());

  // A complete export keeps them.
  o.progressHandler = nullptr;
  StabilizedSBSERPVideoExporter().exportVideo(o);
  EXPECT_EQ(namesIn(dir.file("made/for/it")), std::vector<std::string>{"out.mov"});
}

// The folder that the parent test and the re-run of this test in the child process share.
constexpr const char* kKillFolderVariable = "QM_TEST_KILLED_EXPORT_FOLDER";

TEST(StabilizedExportKilled, AKilledExportLeavesNothingThatPilesUp) {
  // The child process is a fresh run of this test program (no fork of a threaded process);
  // it finds the clip through the environment and kills itself in the middle of the export.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<testkit::TemporaryDirectory> own;
  fs::path folder;
  if (const char* given = std::getenv(kKillFolderVariable)) {
    folder = given;
  } else {
    own.emplace();
    folder = own->path();
    testkit::writeSyntheticSceneClip(folder / "clip.vad", smallScene());
    fs::create_directories(folder / "out");
    std::ofstream(folder / "out" / "movie.mov") << "earlier movie";
    ::setenv(kKillFolderVariable, folder.c_str(), 1);
  }
  const auto exportUntilKilled = [&] {
    auto o = options(folder / "clip.vad", folder / "out" / "movie.mov");
    o.progressHandler = [](double, const std::string& m) {
      if (m.starts_with("Rendering frame 4/")) ::raise(SIGKILL);
    };
    StabilizedSBSERPVideoExporter().exportVideo(o);
  };
  for (int run = 0; run < 2; ++run) EXPECT_EXIT(exportUntilKilled(), testing::KilledBySignal(SIGKILL), "");
  ::unsetenv(kKillFolderVariable);
  EXPECT_EQ(namesIn(folder / "out"), std::vector<std::string>{"movie.mov"});
  EXPECT_EQ(readAll(folder / "out" / "movie.mov"), "earlier movie");
}

}  // namespace
}  // namespace qm
