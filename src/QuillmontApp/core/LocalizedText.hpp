#pragma once
// The bilingual text rule of every visible text: the Chinese text when the user's first
// preferred language, lower-cased, begins with "zh", otherwise the English one (also when
// there is no preferred language at all).
//
// The languages come from a provider installed once by the program (the Qt layer installs one
// that reads the system's UI languages) and are asked at every call, never cached. Without a
// provider every text is English.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class LanguageProvider {
 public:
  virtual ~LanguageProvider() = default;
  // The user's preferred languages, most preferred first ("zh-CN", "en-US", ...).
  virtual std::vector<std::string> preferredLanguages() const = 0;
};

// A provider with a fixed list.
class FixedLanguageProvider final : public LanguageProvider {
 public:
  explicit FixedLanguageProvider(std::vector<std::string> languages) : languages_(std::move(languages)) {}
  std::vector<std::string> preferredLanguages() const override { return languages_; }

 private:
  std::vector<std::string> languages_;
};

// Installs the provider that localizedText asks (nullptr: none). Thread-safe.
void setLanguageProvider(std::shared_ptr<const LanguageProvider> provider);

// The rule itself, on a given list.
bool prefersChinese(const std::vector<std::string>& preferredLanguages);

// `zh` or `en` by the installed provider's languages at the moment of the call.
std::string localizedText(std::string_view zh, std::string_view en);

}  // namespace qm
