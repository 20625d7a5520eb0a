#pragma once
// Where the settings document lives between runs: one text value per key.

#include <optional>
#include <string>
#include <string_view>

namespace qm {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // nullopt when nothing is stored under the key.
  virtual std::optional<std::string> read(std::string_view key) const = 0;
  virtual void write(std::string_view key, const std::string& value) = 0;
};

}  // namespace qm
