#include "ZIRUzadided/StereoFrameComposer.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/RGBAImageFile.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"

namespace qm {

namespace {

RGBAImage loadPicture(const std::filesystem::path& path) {
  try {
    return RGBAImageFile::read(path);
  } catch (const ImageFileError&) {
    throw StereoFrameComposerError::imageLoadFailed(path.string());
  }
}

// Draws `picture` with its top-left pixel at (column, row) of `canvas`, source over.
void drawOver(RGBAImage& canvas, const RGBAImage& picture, int column, int row) {
  for (int r = 0; r < picture.height(); ++r)
    for (int c = 0; c < picture.width(); ++c) {
      const RGBAImage::Pixel& source = picture.pixel(c, r);
      RGBAImage::Pixel& target = canvas.pixel(column + c, row + r);
      const float keep = 1.0f - std::clamp(source[3], 0.0f, 1.0f);
      for (std::size_t i = 0; i < 4; ++i) target[i] = source[i] + target[i] * keep;
    }
}

}  // namespace

StereoFrameCompositionReport StereoFrameComposer::compose(const StereoFrameCompositionOptions& options) const {
  const RGBAImage left = loadPicture(options.leftImageURL);
  const RGBAImage right = loadPicture(options.rightImageURL);
  if (left.width() != right.width() || left.height() != right.height())
    throw StereoFrameComposerError::imageSizeMismatch(left.width(), left.height(), right.width(), right.height());

  const ImageRect leftRect = left.extent();
  const auto alignment = AlignmentImageTransform::rightEyeAlignment(options.calibration, options.alignmentSpace);
  const RGBAImage renderedLeft = RGBAImageFile::quantized(left.cropped(leftRect));
  const RGBAImage renderedRight = RGBAImageFile::quantized(
      AlignmentImageTransform::transformRightImage(right, leftRect, options.calibration, options.alignmentSpace));
  if (renderedLeft.empty() || renderedRight.empty()) throw StereoFrameComposerError::renderFailed();

  const RGBAImage joined = composePictures(renderedLeft, renderedRight, options.layout);
  writePNG(joined, options);

  StereoFrameCompositionReport report;
  report.leftImagePath = pathText(options.leftImageURL);
  report.rightImagePath = pathText(options.rightImageURL);
  report.outputPath = pathText(options.outputURL);
  report.layout = options.layout;
  report.leftWidth = renderedLeft.width();
  report.leftHeight = renderedLeft.height();
  report.rightWidth = renderedRight.width();
  report.rightHeight = renderedRight.height();
  report.outputWidth = joined.width();
  report.outputHeight = joined.height();
  report.requestedAlignmentSpace = options.alignmentSpace;
  report.calibrationApplied = alignment.has_value();
  if (alignment) {
    report.appliedAlignmentSpace = options.alignmentSpace ? options.alignmentSpace : options.calibration->alignmentSpace;
    report.appliedAlignment = alignment;
  }
  return report;
}

RGBAImage StereoFrameComposer::composePictures(const RGBAImage& left, const RGBAImage& right,
                                               StereoFrameLayout layout) {
  const bool sideBySide = layout == StereoFrameLayout::sbs;
  const long long width = sideBySide ? 0LL + left.width() + right.width() : std::max(left.width(), right.width());
  const long long height = sideBySide ? std::max(left.height(), right.height()) : 0LL + left.height() + right.height();
  RGBAImage canvas;
  try {
    canvas = RGBAImage(static_cast<int>(std::min(width, 1LL << 30)), static_cast<int>(std::min(height, 1LL << 30)));
  } catch (const std::invalid_argument&) {
    throw StereoFrameComposerError::renderFailed();
  }
  for (int r = 0; r < canvas.height(); ++r)
    for (int c = 0; c < canvas.width(); ++c) canvas.pixel(c, r) = {0, 0, 0, 1};
  if (sideBySide) {
    // Bottom-aligned as in a y-up bitmap: a shorter picture keeps its bottom edge on row 0.
    drawOver(canvas, left, 0, canvas.height() - left.height());
    drawOver(canvas, right, left.width(), canvas.height() - right.height());
  } else {
    drawOver(canvas, left, 0, 0);
    drawOver(canvas, right, 0, left.height());
  }
  return canvas;
}

void StereoFrameComposer::writePNG(const RGBAImage& image, const StereoFrameCompositionOptions& options) {
  const std::filesystem::path& output = options.outputURL;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
  // Replacing an input with the composed picture would lose it.
  if (refersToSameFile(output, options.leftImageURL) || refersToSameFile(output, options.rightImageURL))
    throw StereoFrameComposerError::imageWriteFailed(output.string());
  try {
    RGBAImageFile::writePNG(output, image);
  } catch (const ImageFileError&) {
    throw StereoFrameComposerError::imageWriteFailed(output.string());
  } catch (const std::system_error&) {
    throw StereoFrameComposerError::imageWriteFailed(output.string());
  }
}

}  // namespace qm
