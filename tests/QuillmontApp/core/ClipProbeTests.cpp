// Probing clips written by testkit: readable links, duration, rate and size, the drone flag
// and the frame-rate probe of the jobs.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/core/AlignmentEyePictures.hpp"
#include "QuillmontApp/core/ClipMetadata.hpp"
#include "QuillmontApp/core/DroneProbe.hpp"
#include "QuillmontApp/core/FirstVideoFrameRate.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/core/ReadableClipLink.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using apptest::ClipShape;
using apptest::ClipTelemetry;
using apptest::writeClip;

TEST(ReadableClipLink, MoviesOpenDirectlyOtherClipsThroughTheirOwnLink) {
  testkit::TemporaryDirectory dir;
  for (const char* name : {"a.mp4", "b.MOV", "c.Mp4", "d.mov"})
    EXPECT_EQ(prepareReadableURL(dir.file(name)), dir.file(name)) << name;

  const fs::path clip = writeClip(dir.file("one/clip01.vad"));
  const fs::path link = prepareReadableURL(clip);
  EXPECT_EQ(link.parent_path(), privateTemporaryFolder());
  EXPECT_EQ(link.filename(), "clip01-osvpreview.mp4");
  EXPECT_TRUE(fs::equivalent(link, clip));
  EXPECT_EQ(prepareReadableURL(clip), link) << "the same clip keeps its link";

  // Another clip of the same name, and a stray file holding the next name.
  const fs::path twin = writeClip(dir.file("two/clip01.vad"));
  { std::ofstream(privateTemporaryFolder() / "clip01-2-osvpreview.mp4") << "not a link"; }
  const fs::path twinLink = prepareReadableURL(twin);
  EXPECT_NE(twinLink, link);
  EXPECT_TRUE(fs::equivalent(twinLink, twin));
  EXPECT_TRUE(fs::equivalent(link, clip)) << "the first clip's link is untouched";
  EXPECT_EQ(prepareReadableURL(twin), twinLink);

  // A relative path links to the absolute clip.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const fs::path relativeLink = prepareReadableURL("one/clip01.vad");
  fs::current_path(before);
  EXPECT_EQ(relativeLink, link);
}

TEST(ClipMetadata, ProbesDurationRateAndTheLeftEyeSize) {
  testkit::TemporaryDirectory dir;
  struct Case {
    const char* name;
    ClipShape shape;
    double duration;
    std::optional<double> rate;
    std::optional<std::int64_t> width, height;
  };
  const Case cases[] = {
      {"two.vad", {}, 0.2002, 30000.0 / 1001.0, 96, 64},
      {"left25.vad", {.leftFrameDuration = 1200}, 0.24, 25.0, 96, 64},  // the longer track
      {"one.mov", {.videoTracks = 1}, 0.2002, 30000.0 / 1001.0, 64, 48},
      {"none.mp4", {.videoTracks = 0}, 0.2002, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ClipMetadata m = loadClipMetadata(prepareReadableURL(writeClip(dir.file(c.name), c.shape)));
    ASSERT_TRUE(m.durationSeconds) << c.name;
    EXPECT_NEAR(*m.durationSeconds, c.duration, 2e-3) << c.name;
    ASSERT_EQ(m.frameRate.has_value(), c.rate.has_value()) << c.name;
    if (c.rate) {
      EXPECT_NEAR(*m.frameRate, *c.rate, 1e-3) << c.name;
    }
    EXPECT_EQ(m.widthPerEye, c.width) << c.name;
    EXPECT_EQ(m.heightPerEye, c.height) << c.name;
  }
  { std::ofstream(dir.file("notes.vad")) << "no movie"; }
  EXPECT_EQ(loadClipMetadata(dir.file("notes.vad")), ClipMetadata{});
  EXPECT_EQ(loadClipMetadata(dir.file("missing.vad")), ClipMetadata{});
}

TEST(DroneProbe, QuaternionWindowsWithoutFusedQuaternionsAreDroneFootage) {
  testkit::TemporaryDirectory dir;
  EXPECT_EQ(probeDroneMaterial(writeClip(dir.file("camera.vad"), {.telemetry = ClipTelemetry::camera})), false);
  EXPECT_EQ(probeDroneMaterial(writeClip(dir.file("drone.vad"), {.telemetry = ClipTelemetry::drone})), true);
  EXPECT_EQ(probeDroneMaterial(writeClip(dir.file("plain.mp4"), {.telemetry = ClipTelemetry::none})), false);
  EXPECT_EQ(probeDroneMaterial(dir.file("missing.vad")), std::nullopt);

  IMUExtractionReport report;
  report.tracks = {IMUTrackExtraction{.physicalQuaternionWindowCount = 3},
                   IMUTrackExtraction{.fusedQuaternionCount = 1}};
  EXPECT_FALSE(isDroneMaterial(report)) << "fused quaternions on any track make camera footage";
  report.tracks.pop_back();
  EXPECT_TRUE(isDroneMaterial(report));
}

TEST(FirstVideoFrameRate, ChosenTrackElseTheFirstElseFifty) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = writeClip(dir.file("eyes.vad"), {.leftFrameDuration = 1200});
  const float right = 30000.0f / 1001.0f;
  struct Case {
    int index;
    float rate;
  };
  for (const Case& c : {Case{1, 25.0f}, Case{0, right}, Case{2, right}, Case{-1, right}})
    EXPECT_NEAR(firstVideoFrameRate(clip, c.index), c.rate, 1e-3) << c.index;
  EXPECT_EQ(firstVideoFrameRate(writeClip(dir.file("audio-only.vad"), {.videoTracks = 0}), 1), 50.0f);
  EXPECT_THROW(firstVideoFrameRate(dir.file("missing.vad"), 1), std::exception);
}

// A clip deleted after it was added: every operation that reaches it through a readable link
// of ours names the clip the user added, never the link in the private temporary folder.
TEST(ReadableClipLink, ErrorsAboutAClipGoneAfterItWasAddedNameTheClip) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = writeClip(dir.file("D.vad"));
  (void)prepareReadableURL(clip);  // as adding it does
  fs::remove(clip);
  const StabSettings settings;
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"frame rate", [&] { (void)firstVideoFrameRate(clip, 1); }},
      {"live preview", [&] { (void)LivePreviewTimeline::build(clip, settings); }},
      {"alignment eyes", [&] { (void)extractRawEyes(clip, 0.0); }},
      {"package", [&] { (void)ResolvePanoMapPackageJob::run(0, 1, clip, dir.file("D_package"), settings, {}); }},
      {"stabilized export",
       [&] {
         const QueueItem item{.startSeconds = 0, .endSeconds = 1};
         StabilizedExportJob::runStabilizedSBSERPExport(item, clip, dir.file("D_stab.mov"), settings, {});
       }},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(clip.string()), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find(privateTemporaryFolder().string()), std::string::npos) << c.name << ": " << text;
    }
  }
}

}  // namespace
}  // namespace qm
