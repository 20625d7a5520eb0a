#pragma once
// Random (version 4) UUIDs in their standard 36-character text form with upper-case hex
// digits, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", as used in temporary file names.

#include <string>

namespace qm {

// Thread-safe; every call gives a new value.
std::string makeUUIDString();

}  // namespace qm
