// Leaks on purpose, for the sanitizer build's test that leaks in our own code are still reported
// with the sanitizer options and suppressions the test run uses. The OpenCL platforms are loaded
// first, as in the program and the test programs, so that the runtime's dynamic thread-local
// storage is in the process when the leak check scans it, and the leak happens on a thread of
// its own, as it would in a job.
#include <cstdio>
#include <cstring>
#include <thread>

#include "ZIRUzadided/OpenCLContext.hpp"

namespace {

// Keeps the pointer out of every register and stack slot once the function returns.
[[gnu::noinline]] void leakedByOurCode() {
  auto* block = new char[4096];
  std::memset(block, 0x5a, 4096);
  std::printf("leak canary: allocated a block at %p and dropped it\n", static_cast<void*>(block));
}

}  // namespace

int main() {
  qm::OpenCLDevice::loadPlatforms();
  std::thread worker(leakedByOurCode);
  worker.join();
  return 0;
}
