#pragma once
// Where a queued segment's output goes: beside the clip, named
//   <clip base>_<mode word>_<start>-<end>s_<suffix>[.<extension>]
// with the range's points written as "p" (12.5...20 gives "12p5-20p0"), e.g.
//   /footage/CAM_0001_follow_12p5-20p0s_stab.mov
// A name already taken by a job in the queue or by anything on disk gets "_2", "_3", ... so
// that a new export never replaces an earlier movie.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/QueueItem.hpp"
#include "QuillmontApp/core/StabilizationMode.hpp"

namespace qm {

struct QueueOutputNaming {
  // The output's name without extension. Locale-independent.
  static std::string baseName(const std::string& inputPath, StabilizationMode mode, OutputMode outputMode,
                              double startSeconds, double endSeconds);
  // "%.1f-%.1f" of the range with every "." written as "p".
  static std::string rangeText(double startSeconds, double endSeconds);
  // "mov" for the movies, empty for the package folder.
  static std::string extension(OutputMode outputMode);
  static bool isFolder(OutputMode outputMode);

  // Tells whether something already lies at a path; the file system by default.
  using ExistsOnDisk = std::function<bool(const std::filesystem::path&)>;
  // Whether anything, a dangling link too, has that name on disk.
  static bool isOnDisk(const std::filesystem::path& path);

  // The last number a name gets (name_1000).
  static constexpr int kLastNumber = 1000;
  // The k-th name of the sequence in `folder`: name for 1, else name_k, with ".ext" when ext is
  // not empty.
  static std::filesystem::path numberedOutput(const std::filesystem::path& folder, const std::string& name,
                                              const std::string& ext, int k);

  // The first of name, name_2 ... name_1000 (with ".ext" when ext is not empty) in `folder`
  // that no job of `queue` has as its output and that does not exist on disk; none when all
  // are taken.
  static std::optional<std::filesystem::path> freeOutput(const std::filesystem::path& folder, const std::string& name,
                                                         const std::string& ext, const std::vector<QueueItem>& queue,
                                                         const ExistsOnDisk& existsOnDisk = {});
  // freeOutput(), or folder / name alone when all are taken.
  static std::filesystem::path uniqueOutput(const std::filesystem::path& folder, const std::string& name,
                                            const std::string& ext, const std::vector<QueueItem>& queue,
                                            const ExistsOnDisk& existsOnDisk = {});
};

}  // namespace qm
