// The names the export jobs write: names that are not UTF-8 in their reports, and names too
// long for their folder, refused before any work.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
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
// nothing is written.
TEST(JobOutputNames, NamesTheFolderCannotTakeAreRefusedBeforeAnythingIsRead) {
  testkit::TemporaryDirectory dir;
  const std::size_t limit = fileNameLimit(dir.path());
  // The eye movies add "_left_fisheye.mov" (17 bytes) to the clip's name without ".vad".
  const fs::path clip = dir.file(std::string(limit - 16, 'c') + ".vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const fs::path shortClip = dir.file("scene.vad");
  fs::copy_file(clip, shortClip);
  const std::vector<std::string> clips = namesIn(dir.path());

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

// A queued job is refused only for a name it is given: its later names are looked at only
// when its own is taken once its output is complete. A later name whose files the folder takes
// is taken; one it cannot take refuses the job then, saying so, and nothing of the job stays.
// (The names here are as long as the folder takes, or two bytes shorter, so that name_2 fits.)
TEST(JobOutputNames, AQueuedJobIsRefusedForALaterNameOnlyWhenItNeedsIt) {
  testkit::TemporaryDirectory clips;
  const fs::path clip = clips.file("scene.vad");
  apptest::writeSceneClip(clip, apptest::shakingCamera);
  const std::size_t limit = fileNameLimit(clips.path());
  const std::string report = ".report.json";
  struct Case {
    const char* what;
    OutputMode mode;
    std::size_t longestName;  // the movie's report, or the package folder
    bool chosenTaken;
    std::optional<std::string> placedSuffix;  // none: refused
  };
  const Case cases[] = {
      {"a movie whose report fits", OutputMode::stabilizedSbsERP, limit, false, ""},
      {"a movie whose name_2 fits", OutputMode::stabilizedSbsERP, limit - 2, true, "_2"},
      {"a movie whose name_2 does not", OutputMode::stabilizedSbsERP, limit, true, std::nullopt},
      {"a package that fits", OutputMode::resolvePanoMapPackage, limit, false, ""},
      {"a package whose name_2 fits", OutputMode::resolvePanoMapPackage, limit - 2, true, "_2"},
      {"a package whose name_2 does not", OutputMode::resolvePanoMapPackage, limit, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TemporaryDirectory dir;
    const bool movie = c.mode != OutputMode::resolvePanoMapPackage;
    const QueueItem item = queuedWithNameOf(c.longestName - (movie ? report.size() : 0), c.mode, dir.path());
    const fs::path chosen = item.outputPath;
    if (c.chosenTaken) {
      if (movie)
        std::ofstream(chosen) << "taken";
      else
        fs::create_directory(chosen);
    }
    const std::vector<std::string> before = namesIn(dir.path());
    // The sequence's name with a suffix: "name_2.mov", or "name_2" for a package.
    const auto named = [&](const std::string& suffix) {
      return chosen.parent_path() / (chosen.stem().string() + suffix + chosen.extension().string());
    };
    std::vector<fs::path> told;
    const QueueOutputClaim claim(item, {}, [&](const fs::path& taken) { told.push_back(taken); });
    const auto run = [&] {
      if (movie)
        Job::runStabilizedSBSERPExport(item, clip, chosen, item.settings, nullptr, nullptr, &claim);
      else
        ResolvePanoMapPackageJob::run(0, 1, clip, chosen, item.settings, nullptr, &claim);
    };
    if (c.placedSuffix) {
      ASSERT_NO_THROW(run());
      const fs::path placed = named(*c.placedSuffix);
      EXPECT_EQ(told, std::vector<fs::path>{placed});
      std::vector<std::string> after = before;
      after.push_back(placed.filename().string());
      if (movie) after.push_back(placed.stem().string() + report);
      std::sort(after.begin(), after.end());
      EXPECT_EQ(namesIn(dir.path()), after);
      continue;
    }
    const std::string second = named("_2").filename().string();
    const std::string tooLong = movie ? named("_2").stem().string() + report : second;
    try {
      run();
      ADD_FAILURE() << "placed under a name the folder cannot take";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENAMETOOLONG) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(
          "Cannot put the output in place: " + chosen.string() + " is taken, and the next free name, " + second +
          ", is too long for its folder: " + tooLong + " has " + std::to_string(limit + 2) + " bytes, more than the " +
          std::to_string(limit) + " a file name may have there"))
          << e.what();
    }
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(namesIn(dir.path()), before) << "something of the job stayed";
  }
}

}  // namespace
}  // namespace qm
