#include "VAZAdovidiv/StereoVideoComposer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/PixelBufferPool.hpp"
#include "VADCore/RGBAImage.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"

namespace qm {
namespace {

using ComposerError = StereoVideoComposerError;

struct EyeTrack {
  MediaAsset asset;
  MediaTrackInfo track;
};

EyeTrack firstVideoTrack(const std::filesystem::path& path, const std::string& side) {
  MediaAsset asset = [&] {
    try {
      return MediaAsset::open(path);
    } catch (const MediaError& e) {
      throw ComposerError::readerFailed(e.what());
    }
  }();
  const auto videos = asset.tracks(MediaKind::video);
  if (videos.empty()) throw ComposerError::missingVideoTrack(side);
  return {asset, videos.front()};
}

// A reader of one eye that yields frames one at a time, wrapping media errors.
class EyeFrames {
 public:
  EyeFrames(const std::filesystem::path& path, int trackIndex, PixelFormat format) try
      : reader_(path, trackIndex, {.pixelFormat = format}) {
  } catch (const MediaError& e) {
    throw ComposerError::readerFailed(e.what());
  }

  std::optional<VideoFrame> next() {
    try {
      return reader_.next();
    } catch (const MediaError& e) {
      throw ComposerError::readerFailed(e.what());
    }
  }

 private:
  VideoFrameReader reader_;
};

// Copies the overlapping part of `source` into `destination` at (x, y), both of one format.
void copyInto(const PixelBuffer& source, PixelBuffer& destination, int x, int y, int w, int h) {
  const std::size_t bpp = bytesPerPixel(source.format());
  const int rows = std::min(h, source.height());
  const int cols = std::min(w, source.width());
  for (int row = 0; row < rows; ++row) {
    std::memcpy(destination.row(y + row) + std::size_t(x) * bpp, source.row(row), std::size_t(cols) * bpp);
  }
}

// Every pixel opaque: the eyes are composited over an opaque black background, and the
// aligned right eye carries premultiplied colour with partial alpha at its edges.
void makeOpaque(PixelBuffer& picture) {
  const bool half = picture.format() == PixelFormat::RGBAHalf;
  const std::uint16_t halfOne = floatToHalf(1.0f);
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      if (half) {
        std::memcpy(row + std::size_t(x) * 8 + 6, &halfOne, 2);
      } else {
        row[std::size_t(x) * 4 + 3] = 255;
      }
    }
  }
}

struct Layout {
  int width, height, rightX, rightY, leftX, leftY;
};

Layout layoutFor(StereoFrameLayout layout, int w, int h) {
  if (layout == StereoFrameLayout::sbs) return {2 * w, h, w, 0, 0, 0};
  return {w, 2 * h, 0, h, 0, 0};
}

class Composition {
 public:
  Composition(const StereoVideoCompositionOptions& options, int w, int h, PixelFormat format,
              std::optional<ManualEyeAlignment> alignment)
      : options_(options), w_(w), h_(h), format_(format), alignment_(std::move(alignment)),
        layout_(layoutFor(options.layout, w, h)) {}

  // The side-by-side picture comes from a pool of recycled ones. It is cleared to the black
  // background first only where the eyes may leave part of it untouched: an aligned right eye,
  // or a frame smaller than the track.
  PixelBuffer compose(const VideoFrame& left, const VideoFrame& right) {
    PixelBuffer out = pool_.acquire(format_, layout_.width, layout_.height);
    if (alignment_ || !covers(left.pixels) || !covers(right.pixels)) std::memset(out.data(), 0, out.byteCount());
    copyInto(left.pixels, out, layout_.leftX, layout_.leftY, w_, h_);
    if (alignment_) {
      const auto image = RGBAImage::fromPixelBuffer(right.pixels);
      const auto aligned = AlignmentImageTransform::transformRightImage(image, ImageRect{0, 0, double(w_), double(h_)},
                                                                        *alignment_);
      aligned.writeTo(out, layout_.rightX, layout_.rightY);
    } else {
      copyInto(right.pixels, out, layout_.rightX, layout_.rightY, w_, h_);
    }
    makeOpaque(out);
    return out;
  }

  const Layout& layout() const { return layout_; }

 private:
  bool covers(const PixelBuffer& eye) const { return eye.width() >= w_ && eye.height() >= h_; }

  const StereoVideoCompositionOptions& options_;
  int w_, h_;
  PixelFormat format_;
  std::optional<ManualEyeAlignment> alignment_;
  Layout layout_;
  // The writer converts a picture before the next one is composed: two cover every frame.
  PixelBufferPool pool_{2};
};

}  // namespace

StereoVideoCompositionReport StereoVideoComposer::compose(const StereoVideoCompositionOptions& options) const {
  // Nothing is read or created for an output that would replace one of the inputs.
  if (refersToSameFile(options.outputURL, options.leftVideoURL) ||
      refersToSameFile(options.outputURL, options.rightVideoURL)) {
    throw ComposerError::outputIsInput(options.outputURL);
  }

  const EyeTrack left = firstVideoTrack(options.leftVideoURL, "left");
  const EyeTrack right = firstVideoTrack(options.rightVideoURL, "right");
  const int w = left.track.width, h = left.track.height;
  if (w != right.track.width || h != right.track.height) {
    throw ComposerError::videoSizeMismatch(w, h, right.track.width, right.track.height);
  }
  const float nominalRate = left.track.nominalFrameRate;
  const MediaTime endTime = std::min(left.asset.duration(), right.asset.duration());

  const bool tenBit = usesTenBitRender(options.codec);
  const PixelFormat format = tenBit ? PixelFormat::RGBAHalf : PixelFormat::BGRA8;
  const auto alignment = AlignmentImageTransform::rightEyeAlignment(options.calibration, options.alignmentSpace);
  Composition composition(options, w, h, format, alignment);

  if (options.outputURL.has_parent_path()) std::filesystem::create_directories(options.outputURL.parent_path());

  EyeFrames leftFrames(options.leftVideoURL, left.track.indexInKind, format);
  EyeFrames rightFrames(options.rightVideoURL, right.track.indexInKind, format);

  MovieWriterSettings settings;
  settings.outputPath = options.outputURL;
  settings.codec = movieWriterCodec(options.codec);
  settings.width = composition.layout().width;
  settings.height = composition.layout().height;
  settings.frameRate = left.track.frameRate.valid() ? left.track.frameRate : Rational{30, 1};
  if (usesBitrateControl(options.codec)) settings.averageBitRate = options.averageBitrate;

  std::int64_t written = 0;
  try {
    MovieWriter writer(settings);
    const double halfFrame = 0.5 / (left.track.frameRate.valid() ? left.track.frameRate.value() : 30.0);
    const bool unlimited = !options.maxFrames;
    if (unlimited || *options.maxFrames > 0) {
      auto l = leftFrames.next();
      auto r = rightFrames.next();
      while (l && r) {
        if (l->presentationTime > endTime) break;
        const double gap = l->presentationTime.seconds() - r->presentationTime.seconds();
        if (gap > halfFrame) {  // the left eye has no frame for this right frame
          r = rightFrames.next();
          continue;
        }
        if (gap < -halfFrame) {  // the right eye has no frame for this left frame
          l = leftFrames.next();
          continue;
        }
        writer.appendFrame(composition.compose(*l, *r), l->presentationTime);
        ++written;
        if (!unlimited && written >= *options.maxFrames) break;
        l = leftFrames.next();
        r = rightFrames.next();
      }
    }
    writer.finish();
  } catch (const MediaError& e) {
    throw ComposerError::writerFailed(e.what());
  }

  StereoVideoCompositionReport report;
  report.leftVideoPath = pathText(options.leftVideoURL);
  report.rightVideoPath = pathText(options.rightVideoURL);
  report.outputPath = pathText(options.outputURL);
  report.layout = options.layout;
  report.codec = options.codec;
  report.leftWidth = w;
  report.leftHeight = h;
  report.rightWidth = right.track.width;
  report.rightHeight = right.track.height;
  report.outputWidth = composition.layout().width;
  report.outputHeight = composition.layout().height;
  report.renderPixelFormat = renderPixelFormatName(static_cast<std::uint32_t>(format));
  report.nominalFrameRate = nominalRate;
  report.durationSeconds = nominalRate > 0 ? double(written) / double(nominalRate) : 0.0;
  report.writtenFrameCount = written;
  report.requestedAlignmentSpace = options.alignmentSpace;
  report.calibrationApplied = alignment.has_value();
  report.appliedAlignment = alignment;
  if (alignment) {
    report.appliedAlignmentSpace =
        options.alignmentSpace ? options.alignmentSpace : (options.calibration ? options.calibration->alignmentSpace
                                                                               : std::nullopt);
  }
  return report;
}

}  // namespace qm
