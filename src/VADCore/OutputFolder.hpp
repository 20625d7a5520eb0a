#pragma once
// Makes the folder of an output file ready before anything is written, so that a path that
// cannot take the file fails at once instead of after the work: an existing folder at the
// output path itself is refused (never removed), missing folders are created, and the folder
// must accept new files. The folders made here are removed again (as long as they are empty)
// when the object goes away without keep(), so a failed write leaves no folders behind.
//
//   OutputFolder folder(outputPath);   // throws std::system_error naming the problem
//   ... write the file ...
//   folder.keep();

#include <filesystem>
#include <vector>

namespace qm {

class OutputFolder {
 public:
  explicit OutputFolder(const std::filesystem::path& outputPath);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The folders made here stay.
  void keep() { created_.clear(); }

 private:
  void removeCreated() noexcept;

  std::vector<std::filesystem::path> created_;  // outermost first
};

}  // namespace qm
