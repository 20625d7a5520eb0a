#pragma once
// The user's preferred languages as the system tells Qt (LANGUAGE, then LC_ALL, LC_MESSAGES
// and LANG on Linux), asked at every call.

#include "QuillmontApp/core/LocalizedText.hpp"

namespace qm {

class SystemLanguageProvider final : public LanguageProvider {
 public:
  std::vector<std::string> preferredLanguages() const override;
};

}  // namespace qm
