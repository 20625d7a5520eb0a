#include "VADCore/ImageFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VADCore/AtomicFile.hpp"

namespace qm {
namespace {

class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Reads exactly `size` bytes at `offset`; false when the file is shorter.
  bool readAt(std::uint64_t offset, void* out, std::size_t size) const {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
      const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
  throw ImageFileError("Cannot read image " + path.string() + ": " + why);
}

ImageFile::Size pngSize(const FileReader& file, const std::filesystem::path& path) {
  unsigned char header[24];
  if (!file.readAt(0, header, sizeof header)) fail(path, "the PNG header is cut short");
  if (std::memcmp(header + 12, "IHDR", 4) != 0) fail(path, "the PNG header has no IHDR chunk");
  const std::uint32_t w = be32(header + 16), h = be32(header + 20);
  if (w > 0x7fffffffu || h > 0x7fffffffu) fail(path, "the PNG declares an impossible size");
  return {int(w), int(h)};
}

bool isStartOfFrame(unsigned char marker) {
  // SOF0...SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

ImageFile::Size jpegSize(const FileReader& file, const std::filesystem::path& path) {
  std::uint64_t offset = 2;
  for (int segments = 0; segments < 100000; ++segments) {
    unsigned char marker[2];
    if (!file.readAt(offset, marker, 2)) break;
    if (marker[0] != 0xFF) fail(path, "the JPEG header is damaged");
    if (marker[1] == 0xFF) {  // fill byte
      offset += 1;
      continue;
    }
    if (marker[1] == 0xD8 || marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
      offset += 2;
      continue;
    }
    unsigned char lengthBytes[2];
    if (!file.readAt(offset + 2, lengthBytes, 2)) break;
    const std::uint16_t length = be16(lengthBytes);
    if (length < 2) fail(path, "the JPEG header is damaged");
    if (isStartOfFrame(marker[1])) {
      unsigned char frame[5];
      if (!file.readAt(offset + 4, frame, 5)) break;
      return {int(be16(frame + 3)), int(be16(frame + 1))};
    }
    if (marker[1] == 0xD9 || marker[1] == 0xDA) break;
    offset += 2u + length;
  }
  fail(path, "the JPEG has no frame header");
}

void checkSize(const ImageFile::Size& size, const std::filesystem::path& path) {
  if (size.width <= 0 || size.height <= 0) fail(path, "the picture is empty");
  if (size.width > ImageFile::maxSide || size.height > ImageFile::maxSide ||
      static_cast<long long>(size.width) * size.height > ImageFile::maxPixels) {
    fail(path, "the picture is " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                   " pixels, larger than this program reads");
  }
}

}  // namespace

ImageFile::Size ImageFile::readSize(const std::filesystem::path& path) {
  FileReader file(path);
  if (!file.ok()) fail(path, std::strerror(errno));
  unsigned char magic[8];
  if (!file.readAt(0, magic, sizeof magic)) fail(path, "it is not a PNG or JPEG file");
  static const unsigned char pngMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(magic, pngMagic, 8) == 0) return pngSize(file, path);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return jpegSize(file, path);
  fail(path, "it is not a PNG or JPEG file");
}

PixelBuffer ImageFile::read(const std::filesystem::path& path) {
  const Size declared = readSize(path);
  checkSize(declared, path);

  cv::Mat decoded;
  try {
    decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    fail(path, e.what());
  }
  if (decoded.empty()) fail(path, "the picture could not be decoded");
  if (decoded.cols != declared.width || decoded.rows != declared.height) fail(path, "the picture is damaged");

  if (decoded.depth() == CV_16U) {
    decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
  } else if (decoded.depth() != CV_8U) {
    decoded.convertTo(decoded, CV_8U);
  }
  cv::Mat bgra;
  switch (decoded.channels()) {
    case 1: cv::cvtColor(decoded, bgra, cv::COLOR_GRAY2BGRA); break;
    case 2: {
      // Grey with alpha: grey into the three colours, alpha kept.
      std::vector<cv::Mat> planes;
      cv::split(decoded, planes);
      cv::merge(std::vector<cv::Mat>{planes[0], planes[0], planes[0], planes[1]}, bgra);
      break;
    }
    case 3: cv::cvtColor(decoded, bgra, cv::COLOR_BGR2BGRA); break;
    case 4: bgra = decoded; break;
    default: fail(path, "the picture has an unsupported number of channels");
  }

  PixelBuffer picture(PixelFormat::BGRA8, bgra.cols, bgra.rows);
  for (int y = 0; y < bgra.rows; ++y) std::memcpy(picture.row(y), bgra.ptr(y), std::size_t(bgra.cols) * 4);
  return picture;
}

std::string ImageFile::encodePNG(const PixelBuffer& picture) {
  if (picture.empty() || picture.format() != PixelFormat::BGRA8) {
    throw ImageFileError("Cannot encode PNG: the picture must be a non-empty 8-bit BGRA picture");
  }
  if (picture.width() > maxSide || picture.height() > maxSide) {
    throw ImageFileError("Cannot encode PNG: the picture is larger than this program writes");
  }
  const cv::Mat view(picture.height(), picture.width(), CV_8UC4, const_cast<std::uint8_t*>(picture.data()),
                     picture.bytesPerRow());
  std::vector<unsigned char> bytes;
  try {
    if (!cv::imencode(".png", view, bytes)) throw ImageFileError("Cannot encode PNG");
  } catch (const cv::Exception& e) {
    throw ImageFileError(std::string("Cannot encode PNG: ") + e.what());
  }
  return std::string(bytes.begin(), bytes.end());
}

void ImageFile::writePNG(const std::filesystem::path& path, const PixelBuffer& picture) {
  writeFileAtomically(path, encodePNG(picture));
}

}  // namespace qm
