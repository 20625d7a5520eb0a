#include "VADContainer/MetadataExtractor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "VADContainer/InspectionOutputError.hpp"
#include "VADContainer/MetadataSampleIndexRecord.hpp"
#include "VADContainer/SampleLocator.hpp"
#include "VADCore/StagedFile.hpp"
#include "VADCore/UTF8Text.hpp"

namespace qm {
namespace {

constexpr std::size_t kIndexFlushBytes = 1 << 16;

bool namesCameraMetadata(const std::string& printableText) {
  const std::string text = lowercasePrintableText(printableText);
  for (std::string_view marker : {"cam meta", "cam dbgi", "dvtm"})
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

// The input, read with positioned reads and closed when the call ends.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "cannot read the attributes of " + path.string());
    }
    size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  std::uint64_t size() const { return size_; }
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fills `buffer` from `at` as far as the file goes; returns the bytes read (fewer, or none,
  // at the end of the file).
  std::size_t read(std::uint64_t at, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      const std::uint64_t position = at + filled;
      if (position < at || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t n = ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(position));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot read " + path_.string());
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    return filled;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The ".samples.json" index, written row by row in the same pretty, key-sorted form as the
// JSON writer gives a whole array.
class IndexWriter {
 public:
  explicit IndexWriter(std::filesystem::path path) : file_(std::move(path)) {
    text_.reserve(kIndexFlushBytes + 256);
    text_ = "[";
  }

  // Appends without allocating (the text's capacity is kept across flushes), so that memory
  // stays flat however many rows a table claims.
  void append(const MetadataSampleIndexRecord& row) {
    text_ += rows_ == 0 ? "\n" : ",\n";
    text_ += "  {\n    \"inputOffset\": ";
    appendNumber(row.inputOffset);
    text_ += ",\n    \"outputOffset\": ";
    appendNumber(row.outputOffset);
    text_ += ",\n    \"sampleIndex\": ";
    appendNumber(row.sampleIndex);
    text_ += ",\n    \"size\": ";
    appendNumber(row.size);
    text_ += "\n  }";
    ++rows_;
    if (text_.size() >= kIndexFlushBytes) flush();
  }

  void finish() {
    text_ += rows_ == 0 ? "]" : "\n]";
    flush();
    file_.commit();
  }

 private:
  template <typename Integer>
  void appendNumber(Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
  }

  void flush() {
    file_.write(text_);
    text_.clear();
  }

  StagedFile file_;
  std::string text_;
  std::uint64_t rows_ = 0;
};

struct TrackFiles {
  std::filesystem::path dump;
  std::filesystem::path index;
};

TrackFiles trackFiles(const std::filesystem::path& folder, std::size_t position, const MediaTrack& track) {
  const std::string base = MetadataExtractor::baseName(position, track);
  return {folder / (base + ".bin"), folder / (base + ".samples.json")};
}

// Copies one track's samples into its dump and index. Returns nothing when no sample is
// located; then no file is made.
std::optional<ExtractedMetadataFile> dumpTrack(const InputFile& input, std::uint64_t inputSize,
                                               std::size_t position, const MediaTrack& track,
                                               const TrackFiles& files, std::optional<std::int64_t> sampleLimit,
                                               std::vector<std::uint8_t>& buffer) {
  std::optional<StagedFile> dump;
  std::optional<IndexWriter> index;
  std::int64_t sampleCount = 0;
  std::uint64_t outputPosition = 0;

  SampleLocator::forEachSample(track.sampleTable, sampleLimit, inputSize, [&](const LocatedSample& sample) {
    if (!dump) {
      dump.emplace(files.dump);
      index.emplace(files.index);
    }
    index->append({sample.index, sample.offset, outputPosition, sample.size});
    // Copy in bounded chunks, stopping where the file ends.
    std::uint64_t left = sample.size;
    std::uint64_t at = sample.offset;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      const std::size_t got = input.read(at, {buffer.data(), want});
      dump->write(std::span<const std::uint8_t>(buffer.data(), got));
      outputPosition += got;
      if (got < want) break;
      left -= got;
      at += got;
    }
    ++sampleCount;
    return true;
  });
  if (!dump) return std::nullopt;

  index->finish();
  dump->commit();

  ExtractedMetadataFile record;
  record.trackIndex = static_cast<std::int64_t>(position);
  record.trackID = track.trackID;
  if (!track.sampleDescriptions.empty()) record.format = track.sampleDescriptions.front().format;
  record.path = pathText(files.dump);
  record.sampleIndexPath = pathText(files.index);
  record.sampleCount = sampleCount;
  record.bytesWritten = outputPosition;
  return record;
}

}  // namespace

bool MetadataExtractor::isMetadataTrack(const MediaTrack& track) {
  if (track.kind == TrackKind::metadata) return true;
  return std::any_of(track.sampleDescriptions.begin(), track.sampleDescriptions.end(),
                     [](const SampleDescription& d) {
                       return isMetadataFormat(d.format) || namesCameraMetadata(d.printableText);
                     });
}

std::string MetadataExtractor::fileNameText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (kept) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string MetadataExtractor::baseName(std::size_t position, const MediaTrack& track) {
  const std::string id = track.trackID ? std::to_string(*track.trackID) : "unknown";
  const std::string format =
      track.sampleDescriptions.empty() ? "unknown" : fileNameText(track.sampleDescriptions.front().format);
  return "track-" + std::to_string(position) + "-id-" + id + "-" + format;
}

std::vector<ExtractedMetadataFile> MetadataExtractor::extractMetadataSamples(
    const std::filesystem::path& inputURL, const std::vector<MediaTrack>& tracks,
    const std::filesystem::path& outputDirectory, std::optional<std::int64_t> sampleLimit) {
  // The records name the dumps by absolute paths, so that they can be found from anywhere.
  const std::filesystem::path folder = std::filesystem::absolute(outputDirectory);
  // Every name is checked before anything is created, so that no dump can replace the input.
  std::vector<std::pair<std::size_t, TrackFiles>> selected;
  for (std::size_t position = 0; position < tracks.size(); ++position) {
    if (!isMetadataTrack(tracks[position])) continue;
    TrackFiles files = trackFiles(folder, position, tracks[position]);
    refuseOutputOverInput(files.dump, inputURL);
    refuseOutputOverInput(files.index, inputURL);
    selected.emplace_back(position, std::move(files));
  }

  std::filesystem::create_directories(folder);
  const InputFile input(inputURL);
  std::vector<std::uint8_t> buffer(copyChunkBytes);

  std::vector<ExtractedMetadataFile> records;
  for (const auto& [position, files] : selected) {
    if (auto record = dumpTrack(input, input.size(), position, tracks[position], files, sampleLimit, buffer))
      records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace qm
