#include "VADMedia/AVReadableInputURL.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "VADCore/PrivateTemporaryFolder.hpp"
#include "VADCore/UUID.hpp"

namespace qm {
namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::filesystem::path AVReadableInputURL::prepare(const std::filesystem::path& input) {
  const std::string extension = lowercased(input.extension().string());
  if (extension == ".mp4" || extension == ".mov") return input;

  const std::string base = input.stem().string();
  const std::filesystem::path link = privateTemporaryFolder() / (base + "-" + makeUUIDString() + ".mp4");
  std::error_code ignored;
  std::filesystem::remove(link, ignored);
  // The link lies in another folder than the clip, so it must point at an absolute path.
  std::filesystem::create_symlink(std::filesystem::absolute(input), link);
  return link;
}

void AVReadableInputURL::cleanUp(const std::filesystem::path& input, const std::filesystem::path& prepared) noexcept {
  if (prepared == input) return;
  std::error_code ignored;
  std::filesystem::remove(prepared, ignored);
}

AVReadableInputURL::ReadableInput::ReadableInput(std::filesystem::path input)
    : input_(std::move(input)), prepared_(prepare(input_)) {}

AVReadableInputURL::ReadableInput::~ReadableInput() { cleanUp(input_, prepared_); }

}  // namespace qm
