#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/StagedFile.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(StagedFile, AppearsWholeOnlyOnCommit) {
  testkit::TemporaryDirectory dir;
  const fs::path target = dir.file("dump.bin");
  writeFileAtomically(target, "old");
  {
    StagedFile file(target);
    file.write("new ");
    file.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("bytes"), 5));
    EXPECT_EQ(file.bytesWritten(), 9u);
    EXPECT_EQ(readWholeFile(target), "old");  // not visible before the commit
    // Only the old file has a name (a hidden sibling where the filesystem has no unnamed files).
    EXPECT_LE(entries(dir.path()), 2u);
    file.commit();
  }
  EXPECT_EQ(readWholeFile(target), "new bytes");
  EXPECT_EQ(entries(dir.path()), 1u);

  {
    StagedFile abandoned(target);
    abandoned.write("partial");
  }
  EXPECT_EQ(readWholeFile(target), "new bytes");
  EXPECT_EQ(entries(dir.path()), 1u);

  EXPECT_THROW(StagedFile(dir.path() / "missing" / "x.bin"), std::system_error);
}

}  // namespace
}  // namespace qm
