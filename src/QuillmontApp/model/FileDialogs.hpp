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
};

}  // namespace qm
