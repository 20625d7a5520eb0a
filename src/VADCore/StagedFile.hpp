#pragma once
// A file written piece by piece that appears at its destination only when complete: the bytes
// go to a temporary sibling (makeTemporarySibling), commit() flushes it to disk and renames it
// over the destination. A StagedFile destroyed without a successful commit() removes its
// temporary file, so a failed or abandoned write leaves the previous file at the destination
// untouched and no partial file anywhere. Errors are std::system_error naming the destination.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace qm {

class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path destination);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends bytes to the temporary file.
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Flushes, closes and renames the temporary file over the destination. Called once.
  void commit();

  const std::filesystem::path& destination() const { return destination_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  std::uint64_t bytesWritten() const { return written_; }

 private:
  void discard() noexcept;

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace qm
