#include "testkit/StandardErrorCapture.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qm::testkit {

StandardErrorCapture::StandardErrorCapture() {
  // An unnamed file in the temporary folder holds the text; it goes away with its descriptor.
  captureDescriptor_ = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (captureDescriptor_ < 0) {
    char name[] = "/tmp/stderr-XXXXXX";
    captureDescriptor_ = ::mkstemp(name);
    if (captureDescriptor_ < 0) throw std::system_error(errno, std::generic_category(), "cannot capture stderr");
    ::unlink(name);
  }
  std::fflush(stderr);
  savedDescriptor_ = ::dup(2);
  ::dup2(captureDescriptor_, 2);
}

StandardErrorCapture::~StandardErrorCapture() {
  std::fflush(stderr);
  ::dup2(savedDescriptor_, 2);
  ::close(savedDescriptor_);
  ::close(captureDescriptor_);
}

std::string StandardErrorCapture::text() const {
  std::fflush(stderr);
  std::string out;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(captureDescriptor_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace qm::testkit
