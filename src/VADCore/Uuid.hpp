#pragma once
// Random (version 4) UUIDs in their usual text form, upper-case hexadecimal with hyphens:
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". Temporary names and lens profiles use them.

#include <string>

namespace qm {

std::string newUUIDString();

}  // namespace qm
