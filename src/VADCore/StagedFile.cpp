#include "VADCore/StagedFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "VADCore/AtomicFile.hpp"

namespace qm {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  temporary_ = makeTemporarySibling(destination_);
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    throwErrno(error, "cannot open " + temporary_.string());
  }
}

StagedFile::~StagedFile() {
  if (!committed_) discard();
}

void StagedFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
}

void StagedFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throwErrno(EBADF, "cannot write " + destination_.string());
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "cannot write " + destination_.string());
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
  if (fd_ < 0) throwErrno(EBADF, "cannot write " + destination_.string());
  // Close even when the flush fails, so that no descriptor leaks.
  const int syncError = ::fsync(fd_) != 0 ? errno : 0;
  const int closeError = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  if (syncError != 0 || closeError != 0)
    throwErrno(syncError != 0 ? syncError : closeError, "cannot write " + destination_.string());
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
    throwErrno(errno, "cannot move the new file into place at " + destination_.string());
  committed_ = true;
}

}  // namespace qm
