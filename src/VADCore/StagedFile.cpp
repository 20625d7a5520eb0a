#include "VADCore/StagedFile.hpp"

#include "VADCore/SystemErrorThrow.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace qm {

StagedFile::StagedFile(std::filesystem::path destination) : pending_(std::move(destination)) {
  fd_ = ::open(pending_.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) throwErrno(errno, "cannot open a new file for " + pending_.destination().string());
}

StagedFile::~StagedFile() {
  closeDescriptor();
  if (!committed_) pending_.discard();
}

void StagedFile::closeDescriptor() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void StagedFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throwErrno(EBADF, "cannot write " + destination().string());
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "cannot write " + destination().string());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
}

void StagedFile::write(std::string_view text) {
  write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void StagedFile::commit() {
  if (fd_ < 0) throwErrno(EBADF, "cannot write " + destination().string());
  const int closeError = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  if (closeError != 0) throwErrno(closeError, "cannot write " + destination().string());
  pending_.commit();  // flushes to disk, then moves the file into place
  committed_ = true;
}

}  // namespace qm
