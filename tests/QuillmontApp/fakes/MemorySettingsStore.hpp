#pragma once
// A settings store in memory that counts its writes.

#include <map>
#include <string>

#include "QuillmontApp/model/SettingsStore.hpp"

namespace qm::fakes {

class MemorySettingsStore final : public SettingsStore {
 public:
  std::optional<std::string> read(std::string_view key) const override {
    const auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void write(std::string_view key, const std::string& value) override {
    values[std::string(key)] = value;
    ++writeCount;
  }

  std::map<std::string, std::string> values;
  int writeCount = 0;
};

}  // namespace qm::fakes
