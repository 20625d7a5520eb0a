#pragma once
// Picture files as working-space pictures. Reading gives an RGBAImage at the origin whose
// components are premultiplied by alpha, as the compositing steps expect; writing stores an
// RGBAImage as an 8-bit PNG with straight alpha, atomically (see ImageFile::writePNG).
// `quantized` is what rendering a working picture into an 8-bit bitmap keeps of it.

#include <filesystem>

#include "VADCore/ImageFile.hpp"
#include "VADCore/RGBAImage.hpp"

namespace qm {

struct RGBAImageFile {
  // Throws ImageFileError (see ImageFile::read).
  static RGBAImage read(const std::filesystem::path& path);

  // The picture's pixels, row 0 on top, divided by alpha (colour 0 where alpha is 0), each
  // component rounded to 8 bits and clamped. The parent folder must exist. Throws
  // ImageFileError (encoding) or std::system_error (writing); the earlier file stays intact.
  static void writePNG(const std::filesystem::path& path, const RGBAImage& image);
  // The same pixels as a 'BGRA' buffer.
  static PixelBuffer straightBGRA(const RGBAImage& image);

  // Every component clamped to 0...1 and rounded to the nearest multiple of 1/255 (halves away
  // from zero); NaN becomes 0.
  static RGBAImage quantized(const RGBAImage& image);
};

}  // namespace qm
