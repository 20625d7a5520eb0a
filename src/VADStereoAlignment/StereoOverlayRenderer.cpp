#include "VADStereoAlignment/StereoOverlayRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/RGBAImageFile.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VADStereoAlignment/GuidePath.hpp"

namespace qm {

namespace {

using Pixel = RGBAImage::Pixel;

RGBAImage loadPicture(const std::filesystem::path& path) {
  try {
    return RGBAImageFile::read(path);
  } catch (const ImageFileError&) {
    throw StereoOverlayRendererError::imageLoadFailed(path.string());
  }
}

float luma(const Pixel& p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

Pixel combinePixel(const Pixel& l, const Pixel& r, StereoOverlayMode mode, float o) {
  switch (mode) {
    case StereoOverlayMode::overlay: {
      const float keep = 1 - o * r[3];
      return {r[0] * o + l[0] * keep, r[1] * o + l[1] * keep, r[2] * o + l[2] * keep, r[3] * o + l[3] * keep};
    }
    case StereoOverlayMode::difference: {
      Pixel out;
      for (std::size_t i = 0; i < 3; ++i) out[i] = r[i] + l[i] - 2 * std::min(r[i] * l[3], l[i] * r[3]);
      out[3] = r[3] + l[3] - r[3] * l[3];
      return out;
    }
    case StereoOverlayMode::anaglyph: {
      const float right = luma(r);
      return {luma(l), right, right, std::min(l[3] + r[3], 1.0f)};
    }
  }
  return l;
}

void strokeGrid(RGBAImage& image) {
  const double w = image.width(), h = image.height();
  GuidePath grid;
  for (int k = 1; k <= 7; ++k) {
    grid.addLine(k * w / 8, 0, k * w / 8, h);
    grid.addLine(0, k * h / 8, w, k * h / 8);
  }
  grid.stroke(image, 2, 0, 1, 0, 0.35);
}

void strokeHorizon(RGBAImage& image) {
  const double w = image.width(), h = image.height();
  GuidePath horizon;
  horizon.addLine(0, h / 2, w, h / 2);
  horizon.stroke(image, 4, 1, 1, 0, 0.8);
}

void strokeCross(RGBAImage& image) {
  const double w = image.width(), h = image.height();
  const double arm = 0.08 * std::min(w, h);
  GuidePath cross;
  cross.addLine(w / 2 - arm, h / 2, w / 2 + arm, h / 2);
  cross.addLine(w / 2, h / 2 - arm, w / 2, h / 2 + arm);
  cross.stroke(image, 4, 1, 0, 0, 0.85);
}

}  // namespace

double StereoOverlayRenderer::clampedOpacity(double opacity) {
  const double o = std::isnan(opacity) ? 1.0 : std::min(opacity, 1.0);
  return o < 0 ? 0.0 : o;
}

RGBAImage StereoOverlayRenderer::combine(const RGBAImage& left, const RGBAImage& right, const ImageRect& extent,
                                         StereoOverlayMode mode, double opacity) {
  const RGBAImage l = left.cropped(extent);
  const RGBAImage r = right.cropped(extent);
  RGBAImage out(l.width(), l.height(), l.originX(), l.originY());
  const float o = static_cast<float>(clampedOpacity(opacity));
  for (int row = 0; row < out.height(); ++row)
    for (int column = 0; column < out.width(); ++column)
      out.pixel(column, row) = combinePixel(l.pixel(column, row), r.pixel(column, row), mode, o);
  return out;
}

RGBAImage StereoOverlayRenderer::annotate(const RGBAImage& image, bool drawGrid, bool drawCenterCross,
                                          bool drawHorizonLine) {
  // Placed at the origin, as a bitmap is.
  RGBAImage out(image.width(), image.height());
  for (int row = 0; row < out.height(); ++row)
    for (int column = 0; column < out.width(); ++column) out.pixel(column, row) = image.pixel(column, row);
  if (drawGrid) {
    strokeGrid(out);
    out = RGBAImageFile::quantized(out);
  }
  if (drawHorizonLine) {
    strokeHorizon(out);
    out = RGBAImageFile::quantized(out);
  }
  if (drawCenterCross) {
    strokeCross(out);
    out = RGBAImageFile::quantized(out);
  }
  return out;
}

StereoOverlayFrameReport StereoOverlayRenderer::render(const StereoOverlayFrameOptions& options) const {
  const RGBAImage left = loadPicture(options.leftImageURL);
  const RGBAImage right = loadPicture(options.rightImageURL);
  const ImageRect extent = left.extent();
  const RGBAImage movedRight =
      AlignmentImageTransform::transformRightImage(right, extent, options.calibration, options.alignmentSpace);
  const auto alignment = AlignmentImageTransform::rightEyeAlignment(options.calibration, options.alignmentSpace);
  const double opacity = clampedOpacity(options.opacity);

  const RGBAImage combined = RGBAImageFile::quantized(combine(left, movedRight, extent, options.mode, opacity));
  if (combined.empty()) throw StereoOverlayRendererError::renderFailed();
  const RGBAImage annotated =
      annotate(combined, options.drawGrid, options.drawCenterCross, options.drawHorizonLine);
  writePNG(annotated, options);

  StereoOverlayFrameReport report;
  report.leftImagePath = pathText(options.leftImageURL);
  report.rightImagePath = pathText(options.rightImageURL);
  report.outputPath = pathText(options.outputURL);
  report.mode = options.mode;
  report.opacity = opacity;
  report.width = annotated.width();
  report.height = annotated.height();
  report.requestedAlignmentSpace = options.alignmentSpace;
  report.calibrationApplied = alignment.has_value();
  if (alignment)
    report.appliedAlignmentSpace = options.alignmentSpace ? options.alignmentSpace : options.calibration->alignmentSpace;
  return report;
}

void StereoOverlayRenderer::writePNG(const RGBAImage& image, const StereoOverlayFrameOptions& options) {
  const std::filesystem::path& output = options.outputURL;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
  // Replacing an input with the overlay would lose it.
  if (refersToSameFile(output, options.leftImageURL) || refersToSameFile(output, options.rightImageURL))
    throw StereoOverlayRendererError::imageWriteFailed(output.string());
  try {
    RGBAImageFile::writePNG(output, image);
  } catch (const ImageFileError&) {
    throw StereoOverlayRendererError::imageWriteFailed(output.string());
  } catch (const std::system_error&) {
    throw StereoOverlayRendererError::imageWriteFailed(output.string());
  }
}

}  // namespace qm
