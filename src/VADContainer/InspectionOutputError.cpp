#include "VADContainer/InspectionOutputError.hpp"

#include <utility>

#include "VADCore/FileIdentity.hpp"

namespace qm {

InspectionOutputError::InspectionOutputError(std::filesystem::path outputPath, std::filesystem::path inputPath)
    : std::runtime_error("The output " + outputPath.string() + " is the input file " + inputPath.string() +
                         "; writing it would replace the recording."),
      output(std::move(outputPath)),
      input(std::move(inputPath)) {}

void refuseOutputOverInput(const std::filesystem::path& output, const std::filesystem::path& input) {
  if (refersToSameFile(output, input)) throw InspectionOutputError(output, input);
}

}  // namespace qm
