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
#include "VADCore/OutputFolder.hpp"
#include "VADCore/PendingFile.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

}  // namespace
}  // namespace qm
