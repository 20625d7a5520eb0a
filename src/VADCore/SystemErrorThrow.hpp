#pragma once
// The one way the file helpers report a failed system call: std::system_error carrying the
// errno value and a text naming what failed.

#include <string>
#include <system_error>

namespace qm {

[[noreturn]] inline void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace qm
