#include "QuillmontApp/core/LocalizedText.hpp"

#include <algorithm>
#include <mutex>

namespace qm {

namespace {

std::mutex& providerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const LanguageProvider>& installedProvider() {
  static std::shared_ptr<const LanguageProvider> provider;
  return provider;
}

std::shared_ptr<const LanguageProvider> currentProvider() {
  std::lock_guard lock(providerMutex());
  return installedProvider();
}

}  // namespace

void setLanguageProvider(std::shared_ptr<const LanguageProvider> provider) {
  std::lock_guard lock(providerMutex());
  installedProvider() = std::move(provider);
}

bool prefersChinese(const std::vector<std::string>& preferredLanguages) {
  if (preferredLanguages.empty()) return false;
  std::string first = preferredLanguages.front();
  std::transform(first.begin(), first.end(), first.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return first.starts_with("zh");
}

std::string localizedText(std::string_view zh, std::string_view en) {
  const auto provider = currentProvider();
  const bool chinese = provider && prefersChinese(provider->preferredLanguages());
  return std::string(chinese ? zh : en);
}

}  // namespace qm
