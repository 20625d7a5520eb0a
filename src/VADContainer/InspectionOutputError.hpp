#pragma once
// Raised by the container inspector and the metadata extractor before they write anything
// when one of their output paths names the input file: writing there would replace the
// recording being inspected.

#include <filesystem>
#include <stdexcept>

namespace qm {

class InspectionOutputError : public std::runtime_error {
 public:
  enum class Kind { outputIsInput };

  InspectionOutputError(std::filesystem::path output, std::filesystem::path input);

  Kind kind = Kind::outputIsInput;
  std::filesystem::path output;
  std::filesystem::path input;
};

// Throws InspectionOutputError when `output` refers to the same file as `input`.
void refuseOutputOverInput(const std::filesystem::path& output, const std::filesystem::path& input);

}  // namespace qm
