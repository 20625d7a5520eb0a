#pragma once
// The member names of a JSON object, for tests that check a report has exactly its keys.

#include <set>
#include <string>

#include "VADCore/Json.hpp"

namespace qm::testkit {

inline std::set<std::string> keysOf(const Json& j) {
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  return keys;
}

}  // namespace qm::testkit
