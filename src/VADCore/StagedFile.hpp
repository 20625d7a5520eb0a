#pragma once
// A file written piece by piece through write() that appears at its destination only when
// complete: a PendingFile with a descriptor for appending. commit() flushes it and moves it
// into place; a StagedFile destroyed without a successful commit() leaves nothing, so a failed
// or abandoned write keeps the previous file at the destination untouched and no partial file
// anywhere. Errors are std::system_error naming the destination.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "VADCore/PendingFile.hpp"

namespace qm {

class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path destination);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends bytes to the pending file.
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Flushes the file and moves it into place at the destination. Called once.
  void commit();

  const std::filesystem::path& destination() const { return pending_.destination(); }
  std::uint64_t bytesWritten() const { return written_; }

 private:
  void closeDescriptor() noexcept;

  PendingFile pending_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace qm
