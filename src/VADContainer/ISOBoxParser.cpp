#include "VADContainer/ISOBoxParser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace qm {

namespace {

constexpr std::array<std::string_view, 21> kContainerTypes = {
    "moov", "trak", "mdia", "minf", "dinf", "stbl", "edts", "udta", "meta", "ilst", "moof",
    "traf", "mfra", "tref", "ipro", "sinf", "schi", "meco", "mere", "hnti", "hinf"};

bool isUnstoredType(std::string_view type) { return type == "mdat" || type == "free" || type == "skip"; }

std::system_error fileError(int error, const std::filesystem::path& path, const char* what) {
  return std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

struct ISOBoxParser::BoxHeader {
  std::string type;
  std::uint64_t size = 0;
  std::uint64_t headerSize = 0;
  std::optional<std::string> uuid;
};

// What one parse has used of its limits so far.
struct ISOBoxParser::WalkState {
  std::uint64_t storedPayloadBytes = 0;
  std::uint64_t boxesRead = 0;
  bool stoppedAtBoxLimit = false;
};

ISOBoxParser::ISOBoxParser(const std::filesystem::path& fileURL, std::uint64_t maxStoredPayloadBytes,
                           std::uint64_t maxTotalStoredPayloadBytes, std::uint64_t maxBoxes)
    : maxStoredPayloadBytes_(maxStoredPayloadBytes),
      maxTotalStoredPayloadBytes_(maxTotalStoredPayloadBytes),
      maxBoxes_(maxBoxes),
      path_(fileURL) {
  fd_ = ::open(fileURL.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw fileError(errno, fileURL, "cannot open");
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw fileError(error, fileURL, "cannot read the attributes of");
  }
  fileSize_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

ISOBoxParser::~ISOBoxParser() {
  if (fd_ >= 0) ::close(fd_);
}

ISOBoxParser::ISOBoxParser(ISOBoxParser&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      maxStoredPayloadBytes_(other.maxStoredPayloadBytes_),
      maxTotalStoredPayloadBytes_(other.maxTotalStoredPayloadBytes_),
      maxBoxes_(other.maxBoxes_),
      fileSize_(other.fileSize_),
      path_(std::move(other.path_)) {}

ISOBoxParser& ISOBoxParser::operator=(ISOBoxParser&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    maxStoredPayloadBytes_ = other.maxStoredPayloadBytes_;
    maxTotalStoredPayloadBytes_ = other.maxTotalStoredPayloadBytes_;
    maxBoxes_ = other.maxBoxes_;
    fileSize_ = other.fileSize_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool ISOBoxParser::isContainer(std::string_view type) {
  for (std::string_view container : kContainerTypes)
    if (container == type) return true;
  return false;
}

std::vector<ISOBox> ISOBoxParser::parse() const { return parseTree().boxes; }

ISOBoxParser::Tree ISOBoxParser::parseTree() const {
  WalkState walk;
  Tree tree;
  tree.boxes = parseBoxes(0, fileSize_, 0, walk);
  tree.stoppedAtBoxLimit = walk.stoppedAtBoxLimit;
  return tree;
}

Bytes ISOBoxParser::readData(std::uint64_t at, std::uint64_t length) const {
  if (fd_ < 0) throw fileError(EBADF, path_, "cannot read");
  if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {};
  // Never allocate more than the file can still hold at that position.
  std::uint64_t available = at < fileSize_ ? fileSize_ - at : 0;
  Bytes out(static_cast<std::size_t>(std::min(length, available)));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::uint64_t position = at + filled;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t n = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError(errno, path_, "cannot read");
    }
    if (n == 0) break;  // end of file
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

ISOBoxParser::BoxHeader ISOBoxParser::readHeader(std::uint64_t at, std::uint64_t rangeEnd) const {
  BinaryCursor cursor(readData(at, 8));
  std::uint32_t sizeField = 0;
  for (int i = 0; i < 4; ++i) sizeField = (sizeField << 8) | cursor.readUInt8();
  BoxHeader header;
  header.type = decodeASCII(cursor.readBytes(4)).value_or("????");
  if (sizeField == 0) {
    header.size = rangeEnd - at;
    header.headerSize = 8;
  } else if (sizeField == 1) {
    BinaryCursor large(readData(at + 8, 8));
    header.size = large.readUInt64BE();
    header.headerSize = 16;
  } else {
    header.size = sizeField;
    header.headerSize = 8;
  }
  if (header.type == "uuid") {
    const Bytes userType = readData(at + header.headerSize, 16);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : userType) {
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 0x0F]);
    }
    header.uuid = std::move(text);
    header.headerSize += 16;
  }
  return header;
}

std::vector<ISOBox> ISOBoxParser::parseBoxes(std::uint64_t start, std::uint64_t rangeEnd, int depth,
                                             WalkState& walk) const {
  std::vector<ISOBox> boxes;
  std::uint64_t p = start;
  while (p < rangeEnd && rangeEnd - p >= 8) {
    BoxHeader header = readHeader(p, rangeEnd);
    if (header.size < header.headerSize || header.size > rangeEnd - p) break;
    if (walk.boxesRead >= maxBoxes_) {
      walk.stoppedAtBoxLimit = true;
      break;
    }
    ++walk.boxesRead;
    const std::uint64_t end = p + header.size;
    const std::uint64_t contentStart = p + header.headerSize;
    std::uint64_t childStart = contentStart;
    if (header.type == "meta" && end - contentStart >= 4) childStart = contentStart + 4;

    ISOBox box;
    box.offset = p;
    box.size = header.size;
    box.headerSize = header.headerSize;
    box.uuid = std::move(header.uuid);
    if (isContainer(header.type) && childStart < end && depth < maxContainerDepth) {
      box.children = parseBoxes(childStart, end, depth + 1, walk);
    } else if (!isUnstoredType(header.type) && header.size <= maxStoredPayloadBytes_ &&
               end - contentStart <= maxTotalStoredPayloadBytes_ - walk.storedPayloadBytes) {
      box.payload = readData(contentStart, end - contentStart);
      walk.storedPayloadBytes += box.payload->size();
    }
    box.type = std::move(header.type);
    boxes.push_back(std::move(box));
    p = end;
  }
  return boxes;
}

}  // namespace qm
