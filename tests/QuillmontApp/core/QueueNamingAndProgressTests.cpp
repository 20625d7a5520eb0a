// Output names of queued segments and the progress values and phrases the queue shows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/QueueOutputNaming.hpp"
#include "QuillmontApp/core/QueueProgress.hpp"
#include "VADCore/FileNameLimit.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

// The base name is the clip's stem, the mode, and the range with one decimal written with 'p'. An
// output-specific suffix ends it. So 61.26 gives 61p3, 0.04 gives 0p0, and 3725.25 gives 3725p2.
TEST(QueueOutputNaming, NameFromClipModeRangeAndOutput) {
  struct Case {
    StabilizationMode mode;
    OutputMode output;
    double start, end;
    const char* expected;
  };
  const Case cases[] = {
      {StabilizationMode::follow, OutputMode::stabilizedSbsERP, 12.5, 20, "CAM_0001_follow_12p5-20p0s_stab"},
      {StabilizationMode::lock, OutputMode::resolvePanoMapPackage, 0, 5,
       "CAM_0001_lock_0p0-5p0s_resolve_panomap_package"},
      {StabilizationMode::off, OutputMode::stabilizedMVHEVCERP, 0.04, 61.26, "CAM_0001_off_0p0-61p3s_stab_mvhevc"},
      {StabilizationMode::follow, OutputMode::stabilizedDualFisheye, 3725.25, 3730,
       "CAM_0001_follow_3725p2-3730p0s_stab_fisheye"},
  };
  for (const Case& c : cases) {
    // The folder and the .VAD extension of the input are dropped from the name.
    EXPECT_EQ(QueueOutputNaming::baseName("/Volumes/A/CAM_0001.VAD", c.mode, c.output, c.start, c.end), c.expected);
  }
  EXPECT_EQ(QueueOutputNaming::extension(OutputMode::stabilizedSbsERP), "mov");
  // The package gets no extension, since it is written as a folder of that name.
  EXPECT_EQ(QueueOutputNaming::extension(OutputMode::resolvePanoMapPackage), "");
}

TEST(QueueOutputNaming, TakenNamesInTheQueueAndOnDiskAreSkipped) {
  testkit::TemporaryDirectory dir;
  const auto folder = dir.path();
  const std::string name = "CAM_0001_follow_0p0-5p0s_stab";
  // A finished job still holds its output name for the queue.
  const auto job = [](const std::filesystem::path& output) {
    QueueItem item;
    item.outputPath = output.string();
    item.status = {QueueItem::State::done, {}};
    return item;
  };
  struct Case {
    const char* what;
    std::vector<std::string> queued;  // outputs of jobs in the queue
    std::vector<std::string> onDisk;  // names present in the folder
    std::string ext;
    std::string expected;
  };
  const Case cases[] = {
      {"free", {}, {}, "mov", name + ".mov"},
      {"queued once", {name + ".mov"}, {}, "mov", name + "_2.mov"},
      {"queued twice", {name + ".mov", name + "_2.mov"}, {}, "mov", name + "_3.mov"},
      {"movie on disk from an earlier run", {}, {name + ".mov"}, "mov", name + "_2.mov"},
      {"queue and disk together", {name + ".mov"}, {name + "_2.mov"}, "mov", name + "_3.mov"},
      {"package folder on disk", {}, {name}, "", name + "_2"},
      {"other names do not matter", {name + ".MOV"}, {name + ".json"}, "mov", name + ".mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TemporaryDirectory caseDir;
    std::vector<QueueItem> queue;
    for (const auto& q : c.queued) queue.push_back(job(caseDir.file(q)));
    for (const auto& d : c.onDisk) {
      // With no extension the name on disk is a package folder; otherwise it is a file. Both kinds
      // block the name.
      if (c.ext.empty())
        std::filesystem::create_directory(caseDir.file(d));
      else
        std::ofstream(caseDir.file(d)) << "earlier";
    }
    // The result is the first free name of the sequence name, name_2, name_3, and so on, in the
    // given folder. A name differing only in letter case, or with another extension, does not
    // block it.
    EXPECT_EQ(QueueOutputNaming::uniqueOutput(caseDir.path(), name, c.ext, queue), caseDir.file(c.expected));
  }

  // Every one of the 1000 names taken: the bare name, without number or extension.
  const auto allTaken = [](const std::filesystem::path&) { return true; };
  // When every candidate is refused, the result is the bare name with neither number nor
  // extension.
  EXPECT_EQ(QueueOutputNaming::uniqueOutput(folder, name, "mov", {}, allTaken), folder / name);
  std::set<std::string> asked;
  // The recorded candidates show the search stops after exactly 1000 names: the bare one and _2
  // through _1000.
  QueueOutputNaming::uniqueOutput(folder, name, "mov", {}, [&](const std::filesystem::path& p) {
    asked.insert(p.filename().string());
    return true;
  });
  EXPECT_EQ(asked.size(), 1000u);
  EXPECT_TRUE(asked.count(name + "_1000.mov"));
}

TEST(QueueOutputClaim, AJobTakesTheFirstFreeNameOfItsSequenceAndSaysWhichOne) {
  testkit::TemporaryDirectory dir;
  QueueItem item;
  item.inputPath = dir.file("CAM_0001.vad").string();
  item.endSeconds = 5;
  item.settings.outputMode = OutputMode::stabilizedSbsERP;
  const std::string name = "CAM_0001_follow_0p0-5p0s_stab";
  // The name the job was queued with is _2. It is tried first, before the sequence restarts at the
  // bare name.
  item.outputPath = dir.file(name + "_2.mov").string();
  QueueItem other;
  other.outputPath = dir.file(name + "_4.mov").string();

  // The chosen name and _3 were taken after the job was queued; the first name is free again,
  // and _4 belongs to another job of the queue.
  std::vector<std::filesystem::path> tried, told;
  // These names fail when tried, and a file is then written there, as if another program got there
  // first.
  std::set<std::string> takenOnDisk = {name + "_2.mov", name + ".mov", name + "_3.mov"};
  // The callback is told the name the job ends up with. Here that is _5, not the queued _2.
  const QueueOutputClaim claim(item, {other}, [&](const std::filesystem::path& taken) { told.push_back(taken); });
  const auto moveIfFree = [&](const std::filesystem::path& path) {
    tried.push_back(path);
    if (takenOnDisk.count(path.filename().string())) {
      std::ofstream(path) << "taken";
      return false;
    }
    return true;
  };
  // The order is _2 (queued) refused, the bare name refused, _3 refused, _4 skipped because
  // another job holds it, and _5 taken.
  EXPECT_EQ(claim.place(moveIfFree), dir.file(name + "_5.mov"));
  EXPECT_EQ(tried, (std::vector<std::filesystem::path>{dir.file(name + "_2.mov"), dir.file(name + ".mov"),
                                                       dir.file(name + "_3.mov"), dir.file(name + "_5.mov")}));
  // Told exactly once, and only with the final name.
  EXPECT_EQ(told, std::vector<std::filesystem::path>{dir.file(name + "_5.mov")});

  // A name refused with nothing at it (a name that goes with it, the movie's report say, is
  // taken) is not tried again: the next one is.
  testkit::TemporaryDirectory empty;
  QueueItem alone = item;
  alone.inputPath = empty.file("CAM_0001.vad").string();
  alone.outputPath = empty.file(name + ".mov").string();
  tried.clear();
  // Refuses only the queued name and writes nothing there, leaving the empty folder unchanged.
  const auto refuseChosen = [&](const std::filesystem::path& path) {
    tried.push_back(path);
    return path != alone.outputPath;
  };
  EXPECT_EQ(QueueOutputClaim(alone).place(refuseChosen), empty.file(name + "_2.mov"));
  // The bare name is the queued one, so it is tried once. The claim does not return to it after
  // the refusal.
  EXPECT_EQ(tried, (std::vector<std::filesystem::path>{empty.file(name + ".mov"), empty.file(name + "_2.mov")}));

  // Every name taken (the chosen one on disk, the others by jobs of the queue): the job fails
  // saying so, and nobody is told a name.
  told.clear();
  // 1000 jobs hold the bare name and _2 through _1000.mov. This includes _2, the job's own queued
  // name, so refusing that one leaves no candidate.
  std::vector<QueueItem> everyOtherName;
  for (int k = 1; k <= 1000; ++k) {
    everyOtherName.push_back(other);
    everyOtherName.back().outputPath = dir.file(name + (k == 1 ? "" : "_" + std::to_string(k)) + ".mov").string();
  }
  const QueueOutputClaim crowded(item, everyOtherName, [&](const std::filesystem::path& taken) { told.push_back(taken); });
  try {
    crowded.place([](const std::filesystem::path&) { return false; });
    ADD_FAILURE() << "placed";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("taken"), std::string::npos) << e.what();
  }
  // A failed claim tells no name.
  EXPECT_TRUE(told.empty());
}

// A later name is looked at only once the chosen one is found taken, and is not tried when the
// folder cannot take it, or a name written with it: the claim then says so.
TEST(QueueOutputClaim, ALaterNameIsCheckedOnlyWhenItIsNeeded) {
  testkit::TemporaryDirectory dir;
  const std::size_t limit = fileNameLimit(dir.path());
  // A movie whose report's name is one byte shorter than the folder takes: name_2.mov fits,
  // name_2.report.json does not.
  const std::string stem(limit - 13 - std::string("_follow_0p0-5p0s_stab").size(), 'c');
  QueueItem item;
  item.inputPath = dir.file(stem + ".vad").string();
  item.endSeconds = 5;
  item.settings.outputMode = OutputMode::stabilizedSbsERP;
  item.outputPath = dir.file(stem + "_follow_0p0-5p0s_stab.mov").string();
  // Each candidate maps to the movie and the report written beside it, e.g. x.mov and
  // x.report.json. Every path returned must fit the folder for the candidate to be tried.
  const auto withReport = [](const std::filesystem::path& path) {
    return std::vector<std::filesystem::path>{path, std::filesystem::path(path).replace_extension("report.json")};
  };
  ASSERT_EQ(withReport(item.outputPath)[1].filename().string().size(), limit - 1);

  std::vector<std::filesystem::path> tried, told;
  const QueueOutputClaim claim(item, {}, [&](const std::filesystem::path& taken) { told.push_back(taken); });
  const auto chosenFree = [&](const std::filesystem::path& path) {
    tried.push_back(path);
    return path == item.outputPath;
  };
  // The queued name is free, so it is the only one tried and is also the one told.
  EXPECT_EQ(claim.place(chosenFree, withReport), item.outputPath);
  EXPECT_EQ(tried, std::vector<std::filesystem::path>{item.outputPath});
  EXPECT_EQ(told, std::vector<std::filesystem::path>{item.outputPath});

  // The chosen name taken: name_2's report is too long, so name_2 is not tried.
  tried.clear();
  told.clear();
  const auto chosenTaken = [&](const std::filesystem::path& path) {
    tried.push_back(path);
    return path != item.outputPath;
  };
  try {
    claim.place(chosenTaken, withReport);
    ADD_FAILURE() << "placed";
  } catch (const std::system_error& e) {
    // The failure carries ENAMETOOLONG, and its text names both the taken name and the candidate
    // that was too long.
    EXPECT_EQ(e.code().value(), ENAMETOOLONG) << e.what();
    EXPECT_NE(std::string(e.what()).find(item.outputPath + " is taken, and the next free name, " + stem +
                                         "_follow_0p0-5p0s_stab_2.mov, is too long for its folder"),
              std::string::npos)
        << e.what();
  }
  // name_2 never reaches the move, because its report's length rules it out first.
  EXPECT_EQ(tried, std::vector<std::filesystem::path>{item.outputPath});
  EXPECT_TRUE(told.empty());

  // Written alone, name_2 fits and is taken.
  tried.clear();
  // Without the related-names function only the movie name is measured. name_2.mov, at limit − 7
  // bytes, is tried second and taken.
  EXPECT_EQ(claim.place(chosenTaken), dir.file(stem + "_follow_0p0-5p0s_stab_2.mov"));
  EXPECT_EQ(tried.size(), 2u);
}

// Fractions are held in [0, 1], and NaN and infinity both become 0. The percent is rounded with
// halves going up: 0.375 gives 38%, 0.005 gives 1% and 0.004 gives 0%.
TEST(QueueProgress, FractionsAreClampedAndShownAsWholePercents) {
  struct Case {
    double in;
    double stored;
    const char* shown;
  };
  const Case cases[] = {
      {1.7, 1.0, "100%"},        {-0.2, 0.0, "0%"},
      {std::nan(""), 0.0, "0%"}, {std::numeric_limits<double>::infinity(), 0.0, "0%"},
      {0.375, 0.375, "38%"},     {0.004, 0.004, "0%"},
      {0.005, 0.005, "1%"},      {0.42, 0.42, "42%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QueueProgress::clampedFraction(c.in), c.stored);
    // The line reads "file: message N%", using the clamped fraction.
    EXPECT_EQ(QueueProgress::statusLine("CAM_0001.VAD", "Rendering stabilized frames", c.in),
              std::string("CAM_0001.VAD: Rendering stabilized frames ") + c.shown);
  }
}

class ChineseUser : public ::testing::Test {
 protected:
  // The provider is reset to null after each test, so a preferred language never leaks into later
  // tests.
  void TearDown() override { setLanguageProvider(nullptr); }
  // Installs a fixed, ordered list of preferred languages.
  static void prefer(std::vector<std::string> languages) {
    setLanguageProvider(std::make_shared<FixedLanguageProvider>(std::move(languages)));
  }
};

TEST_F(ChineseUser, KnownPhrasesAreTranslatedAndOthersPassThrough) {
  struct Case {
    const char* message;
    const char* chinese;
  };
  const Case cases[] = {
      {"Preparing export", "准备导出"},
      {"Rendering stabilized frames", "渲染稳定帧"},
      {"Calibrating rolling shutter", "校准滚动快门"},
      {"Finalizing audio/video", "封装音视频"},
      {"Export complete", "导出完成"},
      {"Preparing lossless fisheye package", "准备无损鱼眼包"},
      {"Exporting left fisheye", "导出左眼鱼眼"},
      {"Exporting right fisheye", "导出右眼鱼眼"},
      {"Exporting left/right fisheye", "导出左右眼鱼眼"},
      {"Writing PanoMap data", "写入 PanoMap 数据"},
      {"Rendering frame 7", "渲染帧 7"},
      {"Rendering frame 7/30", "渲染帧 7/30"},
      // Not known: unchanged.
      {"Rendering frame", "Rendering frame"},
      {"rendering frame 7", "rendering frame 7"},
      {"Export complete.", "Export complete."},
      {"Residual analysis (low-res proxy)", "Residual analysis (low-res proxy)"},
      {"Residual de-warp", "Residual de-warp"},
      {"Movie reader failed: boom", "Movie reader failed: boom"},
  };
  for (const Case& c : cases) {
    // The first preferred language decides. zh-Hans-CN first gives Chinese. en-GB first gives the
    // English text even with zh-CN second. Only exact known phrases are translated: other casing,
    // a trailing period or a missing frame number pass through. The frame numbers, including the
    // "7/30" form, are carried into the Chinese.
    prefer({"zh-Hans-CN", "en-US"});
    EXPECT_EQ(QueueProgress::localizedMessage(c.message), c.chinese) << c.message;
    prefer({"en-GB", "zh-CN"});
    EXPECT_EQ(QueueProgress::localizedMessage(c.message), c.message);
  }
}

// A done row says all its outcome tells: what a clip cut short kept out of the output, with
// one reason, and the name the output took when it is not the queued one.
TEST_F(ChineseUser, ADoneJobSaysWhatItsOutcomeTells) {
  // The movie name ends in .mov. The package name has no extension.
  const char* movie = "/footage/CAM_0001_follow_0p0-10p0s_stab_4.mov";
  const char* package = "/footage/CAM_0001_lock_0p0-8p3s_resolve_panomap_package_2";
  struct Case {
    std::int64_t framesLeftOut;
    std::optional<double> soundEndSeconds;
    const char* savedAs;  // none: the queued name
    std::string english, chinese;
  };
  // Parts are joined with " · ". One frame is singular. The sound end is written m:ss.d, so 5.12
  // gives 0:05.1 and 4.27 gives 0:04.3. Frames left out come before the sound end, with one shared
  // reason. The saved-as part shows only the file name.
  const Case cases[] = {
      {0, std::nullopt, nullptr, "Done", "完成"},
      {40, std::nullopt, nullptr, "Done \u00b7 40 frames left out: the clip is damaged or cut short",
       "完成 \u00b7 素材已损坏或被截断，40 帧未导出"},
      {1, std::nullopt, nullptr, "Done \u00b7 1 frame left out: the clip is damaged or cut short",
       "完成 \u00b7 素材已损坏或被截断，1 帧未导出"},
      {0, 5.12, nullptr, "Done \u00b7 the sound ends at 0:05.1: the clip is damaged or cut short",
       "完成 \u00b7 素材已损坏或被截断，声音在 0:05.1 处结束"},
      {0, std::nullopt, movie, "Done \u00b7 saved as CAM_0001_follow_0p0-10p0s_stab_4.mov",
       "完成 \u00b7 已保存为 CAM_0001_follow_0p0-10p0s_stab_4.mov"},
      {0, 5.12, movie,
       "Done \u00b7 the sound ends at 0:05.1: the clip is damaged or cut short \u00b7 saved as "
       "CAM_0001_follow_0p0-10p0s_stab_4.mov",
       "完成 \u00b7 素材已损坏或被截断，声音在 0:05.1 处结束 \u00b7 已保存为 CAM_0001_follow_0p0-10p0s_stab_4.mov"},
      {30, 4.27, package,
       "Done \u00b7 30 frames left out, the sound ends at 0:04.3: the clip is damaged or cut short \u00b7 saved as "
       "CAM_0001_lock_0p0-8p3s_resolve_panomap_package_2",
       "完成 \u00b7 素材已损坏或被截断，30 帧未导出，声音在 0:04.3 处结束 \u00b7 已保存为 "
       "CAM_0001_lock_0p0-8p3s_resolve_panomap_package_2"},
  };
  for (const Case& c : cases) {
    ExportOutcome outcome;
    outcome.framesLeftOut = c.framesLeftOut;
    outcome.soundEndSeconds = c.soundEndSeconds;
    // With no saved-as name the outcome keeps its default, and the row names no file.
    if (c.savedAs) outcome.savedAs = c.savedAs;
    prefer({"en-US"});
    EXPECT_EQ(QueueProgress::doneMessage(outcome), c.english);
    prefer({"zh-CN"});
    EXPECT_EQ(QueueProgress::doneMessage(outcome), c.chinese);
  }
}

// Two failed statuses are equal only when their texts match. Statuses of other states compare by
// state alone.
TEST(QueueItemStatus, EqualityComparesTheFailureTextOfFailedJobsOnly) {
  using S = QueueItem::Status;
  using St = QueueItem::State;
  EXPECT_EQ(S::failed("Input has no video track"), S::failed("Input has no video track"));
  EXPECT_NE(S::failed("a"), S::failed("b"));
  EXPECT_EQ((S{St::queued, {}}), (S{St::queued, {}}));
  for (St other : {St::running, St::done}) EXPECT_NE((S{St::queued, {}}), (S{other, {}}));
  // A queued status and a failed one differ by state, whatever the failure text.
  EXPECT_NE((S{St::queued, {}}), S::failed(""));
}

}  // namespace
}  // namespace qm
