#pragma once
// The open and save panels.

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Lets the user choose any number of files with one of `extensions` (lower-case, without
  // the dot; matched in any case). The chosen paths in the panel's order; empty on cancel.
  virtual std::vector<std::filesystem::path> chooseFilesToOpen(const std::vector<std::string>& extensions) = 0;
  // Lets the user choose where to save a file, proposing `proposedName` and showing `message`;
  // only files ending in ".`extension`" are offered. Empty on cancel.
  virtual std::filesystem::path chooseSaveLocation(const std::string& proposedName, const std::string& message,
                                                   const std::string& extension) = 0;
};

}  // namespace qm
