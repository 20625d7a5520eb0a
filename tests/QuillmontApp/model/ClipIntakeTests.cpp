// Clips from testkit brought into the model: links, probes, duplicates, extensions.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <fstream>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "VADCore/PrivateTemporaryFolder.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using apptest::ClipShape;
using apptest::ClipTelemetry;
using apptest::writeClip;
using fakes::deliverPostedResults;
using fakes::inUserLanguage;
using fakes::ModelRig;

using fakes::urlOf;

const QString kDroneMessage = inUserLanguage(
    "已识别为无人机素材:自动适配四元数轴向;锁定地平线 = 锁横滚 + 俯仰跟随",
    "Drone clip detected: quaternion basis auto-adapted; Horizon Lock = roll lock + pitch follow");

TEST(ClipIntake, AVadClipIsLinkedSelectedAndProbed) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = writeClip(dir.file("clip01.vad"), {.telemetry = ClipTelemetry::drone});
  ModelRig rig;
  QSignalSpy fileChanged(rig.model.get(), &AppModel::fileChanged);
  rig.model->addDroppedURLs({urlOf(clip)});

  ASSERT_EQ(rig.model->files().size(), 1u);
  const fs::path link = privateTemporaryFolder() / "clip01-osvpreview.mp4";
  EXPECT_EQ(rig.model->preparedLinks(), std::vector<fs::path>{link});
  EXPECT_EQ(rig.model->files()[0].previewURL.toStdString(), link.string());
  EXPECT_EQ(rig.player.source, std::make_pair(link, 1));
  // Selected at once with the range 0...0; probing has not reported yet.
  EXPECT_EQ(rig.model->selectedFileID(), rig.model->files()[0].id);
  EXPECT_EQ(rig.model->outPoint(), 0.0);
  EXPECT_EQ(rig.model->files()[0].resolutionLabel(), inUserLanguage("检测中", "detecting"));

  deliverPostedResults();
  const SourceFile& f = rig.model->files()[0];
  EXPECT_NEAR(f.durationSeconds, 0.2002, 2e-3);
  EXPECT_NEAR(f.frameRate, 29.97, 1e-2);
  EXPECT_EQ(f.resolutionLabel(), "96x64") << "the left eye, video track 1";
  EXPECT_EQ(f.isDrone, true);
  EXPECT_EQ(rig.model->outPoint(), f.durationSeconds) << "the range completes after probing";
  EXPECT_EQ(rig.model->inPoint(), 0.0);
  EXPECT_EQ(rig.model->status(), kDroneMessage);
  EXPECT_EQ(fileChanged.count(), 2);  // the media probe, then the drone flag
}

TEST(ClipIntake, CameraAndSecondClipsShowNoDroneMessage) {
  testkit::TemporaryDirectory dir;
  const fs::path camera = writeClip(dir.file("camera.vad"), {.telemetry = ClipTelemetry::camera});
  const fs::path drone = writeClip(dir.file("drone.MOV"), {.telemetry = ClipTelemetry::drone, .videoTracks = 1});
  ModelRig rig;
  rig.model->addDroppedURLs({urlOf(camera), urlOf(drone)});
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), 2u);
  EXPECT_EQ(rig.model->files()[0].isDrone, false);
  EXPECT_EQ(rig.model->files()[1].isDrone, true);
  EXPECT_EQ(rig.model->files()[1].resolutionLabel(), "64x48") << "one video track: track 0";
  EXPECT_EQ(rig.model->files()[1].previewURL.toStdString(), drone.string()) << ".MOV opens without a link";
  EXPECT_EQ(rig.model->selectedFileID(), rig.model->files()[0].id);
  EXPECT_EQ(rig.model->status(), inUserLanguage("就绪", "Ready"));
}

TEST(ClipIntake, AcceptedNamesAndDuplicates) {
  testkit::TemporaryDirectory dir;
  const fs::path vad = writeClip(dir.file("a.vad"));
  const fs::path upper = writeClip(dir.file("b.MOV"), {.videoTracks = 1});
  const fs::path mp4 = writeClip(dir.file("c.Mp4"), {.videoTracks = 1});
  { std::ofstream(dir.file("notes.txt")) << "not a clip"; }
  fs::create_directories(dir.file("folder.mov"));
  ModelRig rig;
  rig.model->addDroppedURLs({urlOf(vad), urlOf(dir.file("notes.txt")), urlOf(upper), urlOf(dir.file("folder.mov")),
                             QUrl("https://example.com/clip.mp4"), urlOf(vad), urlOf(mp4)});
  rig.dialogs.answer = {vad, upper};
  rig.model->addFiles();  // already there
  EXPECT_EQ(rig.dialogs.askedExtensions, (std::vector<std::string>{"vad", "mp4", "mov"}));
  deliverPostedResults();
  std::vector<std::string> paths;
  for (const auto& f : rig.model->files()) paths.push_back(f.inputPath.toStdString());
  EXPECT_EQ(paths, (std::vector<std::string>{vad.string(), upper.string(), mp4.string()}));
  rig.dialogs.answer.clear();  // cancel
  rig.model->addFiles();
  EXPECT_EQ(rig.model->files().size(), 3u);
}

TEST(ClipIntake, ClipsNamedAlikeProbeAndLinkTheirOwnFile) {
  testkit::TemporaryDirectory dir;
  const fs::path first = writeClip(dir.file("day1/DJI_0001.vad"), {.telemetry = ClipTelemetry::camera});
  const fs::path second = writeClip(dir.file("day2/DJI_0001.vad"), {.telemetry = ClipTelemetry::drone,
                                                                     .leftWidth = 128, .leftHeight = 96,
                                                                     .leftFrameDuration = 1200});
  ModelRig rig;
  rig.model->addDroppedURLs({urlOf(first), urlOf(second)});
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), 2u);
  const SourceFile& a = rig.model->files()[0];
  const SourceFile& b = rig.model->files()[1];
  EXPECT_NE(a.previewURL, b.previewURL);
  EXPECT_TRUE(fs::equivalent(a.previewURL.toStdString(), first));
  EXPECT_TRUE(fs::equivalent(b.previewURL.toStdString(), second));
  EXPECT_EQ(a.resolutionLabel(), "96x64");
  EXPECT_EQ(b.resolutionLabel(), "128x96");
  EXPECT_NEAR(a.frameRate, 29.97, 1e-2);
  EXPECT_NEAR(b.frameRate, 25.0, 1e-3);
  EXPECT_EQ(a.isDrone, false);
  EXPECT_EQ(b.isDrone, true);
}

TEST(ClipIntake, AClipThatCannotBeLinkedIsNotAdded) {
  testkit::TemporaryDirectory dir;
  // A name longer than the file system allows cannot become a link.
  const fs::path clip = dir.file(std::string(300, 'x') + ".vad");
  ModelRig rig;
  rig.model->addDroppedURLs({urlOf(clip)});
  EXPECT_TRUE(rig.model->files().empty());
  EXPECT_TRUE(rig.model->status().startsWith(inUserLanguage("无法打开 ", "Could not open ")));
}

TEST(ClipIntake, AnUnreadableClipStaysWithItsInitialValues) {
  testkit::TemporaryDirectory dir;
  { std::ofstream(dir.file("broken.vad")) << "not a movie"; }
  ModelRig rig;
  rig.model->addDroppedURLs({urlOf(dir.file("broken.vad"))});
  deliverPostedResults();
  ASSERT_EQ(rig.model->files().size(), 1u);
  const SourceFile& f = rig.model->files()[0];
  EXPECT_EQ(f.durationSeconds, 0.0);
  EXPECT_EQ(f.frameRate, 50.0);
  EXPECT_EQ(f.widthPerEye, 0);
  EXPECT_EQ(f.heightPerEye, 0);
  EXPECT_NE(f.isDrone, true);
}

}  // namespace
}  // namespace qm
