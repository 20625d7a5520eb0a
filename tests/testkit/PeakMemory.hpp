#pragma once
// Measures how far the process's resident memory rises while a piece of code runs, for tests
// that show a reader stays within bounded memory on crafted input. Linux only: the kernel's
// peak resident size (VmHWM) is reset to the current size when the probe starts.

#include <cstdint>

namespace qm::testkit {

class PeakMemoryProbe {
 public:
  // Resets the peak and remembers the resident size at this moment.
  PeakMemoryProbe();
  // Bytes by which the peak resident size has risen above the size at the start.
  std::uint64_t growthBytes() const;

 private:
  std::uint64_t startBytes_ = 0;
};

}  // namespace qm::testkit
