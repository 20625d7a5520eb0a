#include "VADCore/AtomicFile.hpp"

#include "VADCore/SystemErrorThrow.hpp"
#include "VADCore/TemporaryNameSuffix.hpp"
#include "VADCore/PendingFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <system_error>

namespace qm {

std::filesystem::path makeTemporarySibling(const std::filesystem::path& destination, std::string_view extension) {
  const auto folder = siblingFolder(destination);
  const std::string prefix = temporaryNamePrefix(destination, "tmp");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + randomSuffix();
    name += extension;
    auto candidate = folder / name;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) throwErrno(errno, "cannot create a temporary file in " + folder.string());
  }
  throwErrno(EEXIST, "cannot find a free temporary name in " + folder.string());
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  PendingFile pending(path);
  // Opened by its path: an unnamed file's descriptor belongs to the PendingFile.
  int fd = ::open(pending.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throwErrno(errno, "cannot open a temporary file for " + path.string());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throwErrno(err, "cannot write " + path.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throwErrno(errno, "cannot write " + path.string());
  pending.commit();
}

std::string readWholeFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno(errno, "cannot open " + path.string());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throwErrno(err, "cannot read " + path.string());
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace qm
