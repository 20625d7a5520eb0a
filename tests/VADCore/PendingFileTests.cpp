#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/FileNameLimit.hpp"
#include "VADCore/HiddenSibling.hpp"
#include "VADCore/MoveIfFree.hpp"
#include "VADCore/OutputFolder.hpp"
#include "VADCore/PendingFile.hpp"
#include "VADCore/PendingFolder.hpp"
#include "VADCore/TemporaryNameSuffix.hpp"
#include "VADCore/UTF8Text.hpp"
#include "testkit/TemporaryDirectory.hpp"
#include "testkit/FolderNames.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

using testkit::namesIn;

TEST(PendingFile, HasNoNameInTheFolderUntilCommitted) {
  testkit::TemporaryDirectory dir;
  const fs::path out = dir.file("movie.mov");
  std::ofstream(out) << "earlier";
  {
    PendingFile pending(out, ".mov");
    ASSERT_TRUE(pending.unnamed()) << "the test folder's filesystem has no unnamed files";
    std::ofstream(pending.path(), std::ios::binary | std::ios::trunc) << "new movie";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"movie.mov"});
    EXPECT_EQ(readWholeFile(pending.path()), "new movie");
  }  // abandoned
  EXPECT_EQ(readWholeFile(out), "earlier");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"movie.mov"});

  PendingFile pending(out, ".mov");
  std::ofstream(pending.path(), std::ios::binary | std::ios::trunc) << "new movie";
  pending.commit();
  EXPECT_TRUE(pending.path().empty());
  EXPECT_EQ(readWholeFile(out), "new movie");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"movie.mov"});
}

TEST(PendingFile, StaleSiblingsOfTheSameDestinationAreRemovedOthersStay) {
  // Left by writers that were killed, from a filesystem without unnamed files (or an older
  // program): hidden siblings that nobody holds. One that a live writer holds stays, as do
  // files of other destinations and names that only look alike.
  testkit::TemporaryDirectory dir;
  const std::vector<std::string> stale = {".movie.mov.tmp-0123abcd.mov", ".movie.mov.tmp-ffffffff"};
  const std::vector<std::string> kept = {".movie.mov.tmp-9999aaaa.mov",  // held below
                                         ".other.mov.tmp-0123abcd.mov", ".movie.mov.tmp-notahex1.mov",
                                         "movie.mov.tmp-0123abcd.mov", "movie.mov"};
  for (const auto& name : stale) std::ofstream(dir.file(name)) << "stale";
  for (const auto& name : kept) std::ofstream(dir.file(name)) << "kept";
  const int held = ::open(dir.file(kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  PendingFile pending(dir.file("movie.mov"), ".mov");
  ::close(held);
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir.path()), want);
}

TEST(OutputFolder, RefusesFoldersAndPathsItCannotUseAndRemovesWhatItMade) {
  testkit::TemporaryDirectory dir;
  fs::create_directories(dir.file("taken/inner"));
  std::ofstream(dir.file("file")) << "a file";
  struct Case {
    const char* name;
    const char* output;
    const char* wantText;
  };
  const Case refused[] = {
      {"a folder at the output path", "taken", "is a folder"},
      {"below a file", "file/new/out.mov", "cannot create the folder"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      OutputFolder folder(dir.file(c.output));
      ADD_FAILURE() << "accepted";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.wantText), std::string::npos) << e.what();
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"file", "taken"}));
    EXPECT_TRUE(fs::is_directory(dir.file("taken/inner")));
  }

  { OutputFolder folder(dir.file("a/b/c/out.mov")); EXPECT_TRUE(fs::is_directory(dir.file("a/b/c"))); }
  EXPECT_FALSE(fs::exists(dir.file("a")));  // not kept: removed again
  {
    OutputFolder folder(dir.file("a/b/out.mov"));
    folder.keep();
  }
  EXPECT_TRUE(fs::is_directory(dir.file("a/b")));
  // A folder that something else filled meanwhile is not removed.
  {
    OutputFolder folder(dir.file("a/x/y/out.mov"));
    std::ofstream(dir.file("a/x/note.txt")) << "someone else's";
  }
  EXPECT_TRUE(fs::exists(dir.file("a/x/note.txt")));
  EXPECT_FALSE(fs::exists(dir.file("a/x/y")));
}

TEST(PendingFolder, TakesOnlyAFreeNameAndLeavesNothingWhenAbandoned) {
  testkit::TemporaryDirectory dir;
  const fs::path package = dir.file("package");
  {
    PendingFolder pending(package);
    std::ofstream(pending.path() / "a.txt") << "new";
    EXPECT_EQ(namesIn(dir.path()).size(), 1u);  // the hidden folder alone
    // Something took the name meanwhile: it stays as it is, and the folder waits.
    std::ofstream(package) << "someone else's";
    EXPECT_FALSE(pending.commitIfFree(package));
    EXPECT_EQ(readWholeFile(package), "someone else's");
    // An error that names a file in the folder names it where it was going to be.
    EXPECT_EQ(pending.shownAt("cannot write " + (pending.path() / "a.txt").string() + ": full", package),
              "cannot write " + (package / "a.txt").string() + ": full");
    ASSERT_TRUE(pending.commitIfFree(dir.file("package_2")));
    EXPECT_TRUE(pending.path().empty());
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"package", "package_2"}));
  EXPECT_EQ(readWholeFile(dir.file("package_2/a.txt")), "new");

  // Abandoned, with files in it: nothing stays.
  {
    PendingFolder pending(dir.file("other"));
    fs::create_directories(pending.path() / "inner");
    std::ofstream(pending.path() / "inner/b.txt") << "half";
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"package", "package_2"}));

  // A file moves only to a free name too.
  std::ofstream(dir.file("new.mov")) << "movie";
  EXPECT_FALSE(moveIfFree(dir.file("new.mov"), package));
  EXPECT_TRUE(moveIfFree(dir.file("new.mov"), dir.file("free.mov")));
  EXPECT_EQ(readWholeFile(package), "someone else's");
  EXPECT_EQ(readWholeFile(dir.file("free.mov")), "movie");
}

TEST(PendingFolder, StaleFoldersGoHeldOnesStayAndAnExactFolderKeepsWhatItHolds) {
  // Left by a writer that was killed: a hidden folder nobody holds, removed with what it holds
  // when the next pending folder for the same destination is made. A live writer's stays.
  testkit::TemporaryDirectory dir;
  fs::create_directories(dir.file(".pkg.tmpdir-0123abcd/inner"));
  std::ofstream(dir.file(".pkg.tmpdir-0123abcd/inner/eye.mov")) << "stale";
  fs::create_directories(dir.file(".pkg.tmpdir-9999aaaa"));
  fs::create_directories(dir.file(".other.tmpdir-0123abcd"));
  const int held = ::open(dir.file(".pkg.tmpdir-9999aaaa").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    PendingFolder pending(dir.file("pkg"));
    ::close(held);
    EXPECT_FALSE(fs::exists(dir.file(".pkg.tmpdir-0123abcd")));
    EXPECT_TRUE(fs::exists(dir.file(".pkg.tmpdir-9999aaaa")));
    EXPECT_TRUE(fs::exists(dir.file(".other.tmpdir-0123abcd")));

    // Into a folder that is there: its files of the same names are replaced, the rest stay.
    fs::create_directory(dir.file("pkg"));
    std::ofstream(dir.file("pkg/report.json")) << "old";
    std::ofstream(dir.file("pkg/note.txt")) << "the user's";
    std::ofstream(pending.path() / "report.json") << "new";
    pending.commitInto();
  }
  EXPECT_EQ(readWholeFile(dir.file("pkg/report.json")), "new");
  EXPECT_EQ(readWholeFile(dir.file("pkg/note.txt")), "the user's");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".other.tmpdir-0123abcd", ".pkg.tmpdir-9999aaaa", "pkg"}));
}

TEST(FileNameLimit, ANameLongerThanItsFolderTakesIsRefused) {
  testkit::TemporaryDirectory dir;
  const std::size_t limit = fileNameLimit(dir.path());
  EXPECT_GE(limit, 14u);
  // A folder still to be made has its nearest existing ancestor's limit.
  EXPECT_EQ(fileNameLimit(dir.file("to/be/made")), limit);
  requireFileNameFits(dir.file(std::string(limit, 'n')));
  requireFileNameFits(dir.file("to/be/made") / std::string(limit, 'n'));
  for (const fs::path& tooLong : {dir.file(std::string(limit + 1, 'n')), dir.file("made") / std::string(limit + 1, 'n')}) {
    try {
      requireFileNameFits(tooLong);
      ADD_FAILURE() << "accepted";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENAMETOOLONG);
      EXPECT_NE(std::string(e.what()).find(tooLong.string()), std::string::npos) << e.what();
    }
  }
  // Hidden temporary names beside a destination of the longest name still fit, and a name cut
  // short keeps whole UTF-8 characters ("é" is two bytes).
  const fs::path longest = dir.file(std::string(limit, 'n'));
  std::ofstream(makeTemporarySibling(longest, ".mov")) << "";
  { PendingFolder pending(longest); }
  std::string accents;
  while (accents.size() + 2 <= limit) accents += "\xC3\xA9";
  for (const std::string& name : {accents, "x" + accents}) {
    const std::string prefix = temporaryNamePrefix(dir.file(name), "tmpdir");
    EXPECT_TRUE(isValidUTF8(prefix)) << prefix;
    EXPECT_LT(prefix.size(), limit);
  }
}

// vfat and exFAT report 255 UTF-16 units of up to six bytes each (1530), yet refuse an ASCII
// name of 256 bytes: no folder takes more than 255 bytes.
TEST(FileNameLimit, NeverMoreThan255Bytes) {
  const std::pair<long, std::size_t> cases[] = {{1530, 255}, {4032, 255}, {256, 255}, {255, 255},
                                                {143, 143},   {14, 14},     {0, 255},   {-1, 255}};
  for (const auto& [reported, limit] : cases) EXPECT_EQ(fileNameLimitFromReported(reported), limit) << reported;
}

// Where the filesystem has no rename that refuses to replace, the name is taken exclusively
// first: a file or a folder moves only to a free name, never over a file or a dangling link.
TEST(MoveIfFree, WithoutANoReplaceRenameMovesOnlyToAFreeName) {
  const NoReplaceRename unsupported = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  testkit::TemporaryDirectory dir;
  std::ofstream(dir.file("taken.mov")) << "someone else's";
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.mov"));
  std::ofstream(dir.file("new.mov")) << "movie";
  fs::create_directory(dir.file("package"));
  std::ofstream(dir.file("package/a.txt")) << "new";
  struct Case {
    const char* from;
    const char* to;
    bool moved;
  };
  const Case cases[] = {
      {"new.mov", "taken.mov", false}, {"new.mov", "dangling.mov", false}, {"package", "taken.mov", false},
      {"package", "dangling.mov", false}, {"new.mov", "free.mov", true},    {"package", "package_2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(moveIfFree(dir.file(c.from), dir.file(c.to), unsupported), c.moved) << c.from << " to " << c.to;
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling.mov", "free.mov", "package_2", "taken.mov"}));
  EXPECT_EQ(readWholeFile(dir.file("taken.mov")), "someone else's");
  EXPECT_EQ(fs::read_symlink(dir.file("dangling.mov")), dir.file("nowhere"));
  EXPECT_EQ(readWholeFile(dir.file("free.mov")), "movie");
  EXPECT_EQ(readWholeFile(dir.file("package_2/a.txt")), "new");
}

// Another writer's clean-up for the same destination runs while a hidden sibling is being
// made: it never removes the sibling, which is locked from the moment it has its name. Once
// its writer lets go, it is stale.
TEST(HiddenSibling, IsNeverTakenForStaleWhileItIsMade) {
  for (const HiddenSiblingKind kind : {HiddenSiblingKind::file, HiddenSiblingKind::folder}) {
    SCOPED_TRACE(kind == HiddenSiblingKind::file ? "file" : "folder");
    testkit::TemporaryDirectory dir;
    const fs::path movie = dir.file("movie.mov");
    const auto cleanUp = [&] { removeStaleHiddenSiblings(movie, "tmp", kind); };
    const HiddenSibling sibling = makeHiddenSibling(movie, "tmp", kind, ".mov", cleanUp);
    ASSERT_TRUE(fs::exists(sibling.path)) << sibling.path;
    EXPECT_TRUE(sibling.path.filename().string().starts_with(".movie.mov.tmp-"));
    EXPECT_EQ(sibling.path.extension(), ".mov");
    const int other = ::open(sibling.path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    cleanUp();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{sibling.path.filename().string()});

    ::close(sibling.descriptor);
    cleanUp();
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
}

}  // namespace
}  // namespace qm
