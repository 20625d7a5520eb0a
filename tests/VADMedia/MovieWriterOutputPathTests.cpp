// The writer's output path: never one of the files the movie is made from, never an existing
// folder, and refused before anything is created.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "testkit/SyntheticAudio.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using mediatest::ScratchFolder;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MovieWriterOutputPath, ASourceOfTheMovieIsNeverTheOutput) {
  ScratchFolder folder;
  testkit::writeToneMovie(folder / "tone.mov", 0.2);
  fs::create_directories(folder / "sub");
  fs::create_symlink(folder / "tone.mov", folder / "symbolic.mov");
  fs::create_hard_link(folder / "tone.mov", folder / "hard.mov");
  const std::string original = readAll(folder / "tone.mov");
  const auto namesBefore = folder.names();

  struct Case {
    const char* name;
    fs::path output;
    bool asAudio;  // the source is an audio passthrough, else one of sourcePaths
  };
  const Case cases[] = {
      {"same path", folder / "tone.mov", false},
      {"symbolic link", folder / "symbolic.mov", false},
      {"hard link", folder / "hard.mov", false},
      {"another spelling", folder.path / "sub" / ".." / "tone.mov", false},
      {"audio source", folder / "tone.mov", true},
      {"audio source through a link", folder / "symbolic.mov", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovieWriterSettings s{.outputPath = c.output, .width = 32, .height = 32};
    if (c.asAudio)
      s.audio.push_back({.sourcePath = folder / "tone.mov"});
    else
      s.sourcePaths.push_back(folder / "tone.mov");
    try {
      MovieWriter writer(s);
      ADD_FAILURE() << "a writer over its own source was made";
    } catch (const MediaError& e) {
      EXPECT_EQ(e.kind(), MediaError::Kind::invalidArgument);
      EXPECT_NE(std::string(e.what()).find("it is the source file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readAll(folder / "tone.mov"), original);
    EXPECT_EQ(folder.names(), namesBefore);
  }
}

TEST(MovieWriterOutputPath, AFolderAtTheOutputPathIsRefusedAndKept) {
  ScratchFolder folder;
  fs::create_directories(folder / "movie.mov" / "inner");
  try {
    MovieWriter writer(MovieWriterSettings{.outputPath = folder / "movie.mov", .width = 32, .height = 32});
    ADD_FAILURE() << "a writer over a folder was made";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::writeFailed);
    EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(folder / "movie.mov" / "inner"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"movie.mov"});
}

}  // namespace
}  // namespace qm
