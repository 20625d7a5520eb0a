#include "VADContainer/InspectionMemoryError.hpp"

#include <utility>

namespace qm {

InspectionMemoryError::InspectionMemoryError(std::filesystem::path inputPath)
    : std::runtime_error("There is not enough memory to inspect " + inputPath.string() +
                         "; inspect it with a lower box limit."),
      input(std::move(inputPath)) {}

}  // namespace qm
