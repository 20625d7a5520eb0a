#pragma once
// PNG and JPEG files as 8-bit pictures. Reading takes the pixels exactly as stored: no
// orientation tag is applied, 16-bit samples are scaled to 8 bits, grey and grey+alpha become
// RGB with alpha, and a picture without alpha is opaque. The size is read from the file's
// header and checked before any pixel memory is allocated. Writing encodes a PNG and puts it
// in place atomically, so a failed write leaves the earlier file untouched.
//
// Pictures are 'BGRA' pixel buffers (straight, not premultiplied, alpha).

#include <filesystem>
#include <stdexcept>
#include <string>

#include "VADCore/PixelBuffer.hpp"

namespace qm {

class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ImageFile {
 public:
  // Largest width or height accepted when reading or writing.
  static constexpr int maxSide = 32768;
  // Largest number of pixels accepted when reading (a 16384 x 16384 picture).
  static constexpr long long maxPixels = 16384LL * 16384LL;

  struct Size {
    int width = 0;
    int height = 0;
  };

  // The size a PNG or JPEG file declares in its header, without decoding it.
  // Throws ImageFileError when the file cannot be read or is neither format.
  static Size readSize(const std::filesystem::path& path);

  // Throws ImageFileError naming the file when it is missing, not a picture, damaged, or
  // larger than the limits above.
  static PixelBuffer read(const std::filesystem::path& path);

  // `picture` must be 'BGRA'. Throws ImageFileError (encoding) or std::system_error (writing).
  static void writePNG(const std::filesystem::path& path, const PixelBuffer& picture);
  // The PNG bytes of `picture`, as writePNG would write them.
  static std::string encodePNG(const PixelBuffer& picture);
};

}  // namespace qm
