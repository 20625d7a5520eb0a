// The names the export jobs write: names that are not UTF-8 in their reports, and names too
// long for their folder, refused before any work.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "QuillmontApp/ExportTestScenes.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/QueueOutputNaming.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageJob.hpp"
#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "VADCore/FileNameLimit.hpp"
#include "VADCore/Json.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Job = StabilizedExportJob;

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

using apptest::firstSecond;

using testkit::namesIn;

// Linux names are any bytes: a clip, a movie and a package whose names are not UTF-8 export,
// and their reports give those names with U+FFFD for each stray byte.
TEST(JobOutputNames, NamesThatAreNotUTF8AreWrittenToReportsWithReplacementCharacters) {
  testkit::TemporaryDirectory dir;
  const fs::path clip = dir.file("clip\xff\xfe.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const std::string folder = dir.path().string() + "/";
  const std::string clipText = folder + "clip" + kReplacement + kReplacement;

  Job::runStabilizedSBSERPExport(firstSecond(), clip, dir.file("movie\xff.mov"), apptest::sceneExportSettings(),
                                 nullptr);
  const Json report = readJsonFile(dir.file("movie\xff.report.json"));
  EXPECT_EQ(report.at("inputPath"), clipText + ".vad");
  EXPECT_EQ(report.at("outputPath"), folder + "movie" + kReplacement + ".mov");

  const fs::path package = dir.file("package\xff");
  ResolvePanoMapPackageJob::run(0, 1, clip, package, apptest::sceneExportSettings(), nullptr);
  const Json stored = readJsonFile(package / "resolve_panomap_package_report.json");
  const std::string packageText = folder + "package" + kReplacement;
  EXPECT_EQ(stored.at("inputPath"), clipText + ".vad");
  EXPECT_EQ(stored.at("outputDirectory"), packageText);
  EXPECT_EQ(stored.at("leftEyePath"), packageText + "/clip" + kReplacement + kReplacement + "_left_fisheye.mov");
  EXPECT_EQ(stored.at("rightEyePath"), packageText + "/clip" + kReplacement + kReplacement + "_right_fisheye.mov");
  EXPECT_EQ(stored.at("panoMapReport").at("settingPath"), packageText + "/PanoMap1.setting");
  EXPECT_TRUE(fs::exists(package / "clip\xff\xfe_left_fisheye.mov"));
}

// A queued job whose chosen name is `name` plus `ext`, for a clip whose name makes `name`
// `length` bytes long.
QueueItem queuedWithNameOf(std::size_t length, OutputMode outputMode, const fs::path& folder) {
  QueueItem item = firstSecond();
  item.settings = apptest::sceneExportSettings();
  item.settings.outputMode = outputMode;
  const auto name = [&](const std::string& stem) {
    return QueueOutputNaming::baseName(stem + ".vad", item.settings.mode, outputMode, 0, 1);
  };
  const std::string stem(length + 1 - name("q").size(), 'q');
  item.inputPath = (folder / (stem + ".vad")).string();
  const std::string ext = QueueOutputNaming::extension(outputMode);
  item.outputPath = (folder / (name(stem) + (ext.empty() ? "" : "." + ext))).string();
  return item;
}

// A name longer than the folder takes fails the job before a frame is read, naming the file;
// nothing is written. A queued job checks the names of every name it may take: should its own
// be taken meanwhile, it takes the next free one of its sequence, up to name_1000.
TEST(JobOutputNames, NamesTheFolderCannotTakeAreRefusedBeforeAnythingIsRead) {
  testkit::TemporaryDirectory dir;
  const std::size_t limit = fileNameLimit(dir.path());
  // The eye movies add "_left_fisheye.mov" (17 bytes) to the clip's name without ".vad".
  const fs::path clip = dir.file(std::string(limit - 16, 'c') + ".vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const fs::path shortClip = dir.file("scene.vad");
  fs::copy_file(clip, shortClip);
  // Their report's name exactly as long as the folder takes, then name_1000 one byte longer.
  const QueueItem movie = queuedWithNameOf(limit - 12, OutputMode::stabilizedSbsERP, dir.path());
  const QueueItem package = queuedWithNameOf(limit - 4, OutputMode::resolvePanoMapPackage, dir.path());
  ASSERT_EQ(fs::path(movie.outputPath).replace_extension("report.json").filename().string().size(), limit);
  const QueueOutputClaim movieClaim(movie), packageClaim(package);
  // Both names were taken after they were chosen.
  std::ofstream(movie.outputPath) << "taken";
  fs::create_directory(package.outputPath);
  const std::vector<std::string> clips = namesIn(dir.path());
  const std::string tooLongForTheFolder = " is too long for its folder: should that name be taken, the job takes the "
                                          "next free one, up to ";

  std::vector<std::string> progress;
  const auto record = [&](double, const std::string& message) { progress.push_back(message); };
  const std::string movieName = std::string(limit - 4, 'm');  // ".mov" fits, ".report.json" does not
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string wantText;
    std::vector<std::string> progress;  // reported before the refusal
  };
  const Case cases[] = {
      {"the movie's report",
       [&] {
         Job::runStabilizedSBSERPExport(firstSecond(), shortClip, dir.file(movieName + ".mov"),
                                        apptest::sceneExportSettings(), record);
       },
       dir.file(movieName + ".report.json").string(),
       {}},
      {"the package's eye movies",
       [&] { ResolvePanoMapPackageJob::run(0, 1, clip, dir.file("package"), apptest::sceneExportSettings(), record); },
       (dir.file("package") / (clip.stem().string() + "_left_fisheye.mov")).string(),
       {"Preparing lossless fisheye package"}},
      {"the package's folder",
       [&] {
         ResolvePanoMapPackageJob::run(0, 1, shortClip, dir.file(std::string(limit + 1, 'p')),
                                       apptest::sceneExportSettings(), record);
       },
       dir.file(std::string(limit + 1, 'p')).string(),
       {"Preparing lossless fisheye package"}},
      {"a later name of a queued movie's report",
       [&] {
         Job::runStabilizedSBSERPExport(movie, shortClip, movie.outputPath, movie.settings, record, nullptr,
                                        &movieClaim);
       },
       movie.outputPath + tooLongForTheFolder + fs::path(movie.outputPath).stem().string() + "_1000.report.json",
       {}},
      {"a later name of a queued package",
       [&] {
         ResolvePanoMapPackageJob::run(0, 1, shortClip, package.outputPath, package.settings, record, &packageClaim);
       },
       package.outputPath + tooLongForTheFolder + fs::path(package.outputPath).filename().string() + "_1000,",
       {"Preparing lossless fisheye package"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress.clear();
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENAMETOOLONG) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.wantText), std::string::npos) << e.what();
    }
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(namesIn(dir.path()), clips);
  }
}

}  // namespace
}  // namespace qm
