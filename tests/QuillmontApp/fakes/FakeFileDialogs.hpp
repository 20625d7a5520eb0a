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
  std::filesystem::path chooseSaveLocation(const std::string& proposedName, const std::string& message,
                                           const std::string& extension) override {
    saveRequests.push_back({proposedName, message, extension});
    if (saveAnswer.empty()) return {};
    return saveAnswerIsFolder ? saveAnswer / proposedName : saveAnswer;
  }
  std::vector<std::filesystem::path> answer;  // empty: the user cancels
  std::vector<std::string> askedExtensions;

  struct SaveRequest {
    std::string proposedName, message, extension;
  };
  std::vector<SaveRequest> saveRequests;
  // Empty: the user cancels. With saveAnswerIsFolder the proposed name is kept in that folder.
  std::filesystem::path saveAnswer;
  bool saveAnswerIsFolder = false;
};

}  // namespace qm::fakes
