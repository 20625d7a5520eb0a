// FFmpeg's own log lines never reach standard error: the lines that explain a failure end up
// in the error's text, and each thread gets only its own lines.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTestSupport.hpp"
#include "testkit/StandardErrorCapture.hpp"

namespace qm {
namespace {

// An ISO file with a file-type box and media data but no movie box.
void writeMovieWithoutIndex(const std::filesystem::path& path) {
  std::string bytes("\0\0\0\x14" "ftypisom\0\0\x02\0" "isom", 20);
  bytes += std::string("\0\0\0\x48" "mdat", 8) + std::string(64, '\x11');
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string openError(const std::filesystem::path& path) {
  try {
    MediaAsset::open(path);
  } catch (const MediaError& e) {
    return e.what();
  }
  return "no error";
}

TEST(FFmpegLog, FailureCarriesFFmpegsLinesInsteadOfPrintingThem) {
  mediatest::ScratchFolder dir;
  writeMovieWithoutIndex(dir / "damaged.mov");
  testkit::StandardErrorCapture stderrCapture;
  const std::string what = openError(dir / "damaged.mov");
  EXPECT_EQ(stderrCapture.text(), "");
  EXPECT_EQ(what, "Could not open media file " + (dir / "damaged.mov").string() +
                      ": Invalid data found when processing input (mov,mp4,m4a,3gp,3g2,mj2: moov atom not found)");
  // The lines were taken by the error: the next failure does not repeat them.
  EXPECT_EQ(openError(dir / "missing.mov"),
            "Could not open media file " + (dir / "missing.mov").string() + ": No such file or directory");
}

TEST(FFmpegLog, ConcurrentFailuresKeepTheirOwnLines) {
  mediatest::ScratchFolder dir;
  writeMovieWithoutIndex(dir / "damaged.mov");
  testkit::StandardErrorCapture stderrCapture;
  std::vector<std::string> damaged(4), missing(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) damaged[i] = openError(dir / "damaged.mov");
    });
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) missing[i] = openError(dir / "missing.mov");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stderrCapture.text(), "");
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_TRUE(damaged[i].ends_with("(mov,mp4,m4a,3gp,3g2,mj2: moov atom not found)")) << damaged[i];
    EXPECT_TRUE(missing[i].ends_with(": No such file or directory")) << missing[i];
  }
}

}  // namespace
}  // namespace qm
