#pragma once
// Raised by the container inspector when the memory for a file's box tree or report cannot be
// had. The report is not written; metadata dumps finished before the failure stay, as after
// any other failure of a later step.

#include <filesystem>
#include <stdexcept>

namespace qm {

class InspectionMemoryError : public std::runtime_error {
 public:
  explicit InspectionMemoryError(std::filesystem::path input);

  std::filesystem::path input;
};

}  // namespace qm
