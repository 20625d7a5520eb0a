#pragma once
// Open panels answered by the test.

#include "QuillmontApp/model/FileDialogs.hpp"

namespace qm::fakes {

class FakeFileDialogs final : public FileDialogs {
 public:
  std::vector<std::filesystem::path> chooseFilesToOpen(const std::vector<std::string>& extensions) override {
    askedExtensions = extensions;
    return answer;
  }
  std::vector<std::filesystem::path> answer;  // empty: the user cancels
  std::vector<std::string> askedExtensions;
};

}  // namespace qm::fakes
