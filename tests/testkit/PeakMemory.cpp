#include "testkit/PeakMemory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace qm::testkit {
namespace {

// A "Vm...:   1234 kB" line of /proc/self/status, in bytes.
std::uint64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

}  // namespace

PeakMemoryProbe::PeakMemoryProbe() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";  // resets the peak resident size
  clear.close();
  if (!clear) throw std::runtime_error("cannot reset the peak resident size");
  startBytes_ = statusBytes("VmRSS");
}

std::uint64_t PeakMemoryProbe::growthBytes() const {
  const std::uint64_t peak = statusBytes("VmHWM");
  return peak > startBytes_ ? peak - startBytes_ : 0;
}

}  // namespace qm::testkit
