#include "VADMedia/EyeFrameExtractor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/ImageFile.hpp"
#include "VADCore/NumberText.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/AVReadableInputURL.hpp"
#include "VADMedia/EyeFrameExtractorError.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/VideoFrameReader.hpp"

namespace qm {
namespace {

// The frame showing at `time`, or nothing when the track has ended by then.
std::optional<VideoFrame> frameShowingAt(const std::filesystem::path& path, int videoTrackIndex, MediaTime time) {
  VideoFrameReader reader(path, videoTrackIndex,
                          {.pixelFormat = PixelFormat::BGRA8, .timeRange = MediaTimeRange{time, MediaTime{1, time.timescale}},
                           .readAhead = 0});
  return reader.next();
}

// The frame showing at `time`; past the track's last frame, the last frame.
VideoFrame decodeFrameAt(const std::filesystem::path& path, const MediaTrackInfo& track, MediaTime time) {
  if (auto frame = frameShowingAt(path, track.indexInKind, time)) return std::move(*frame);
  if (track.duration.value > 0) {
    const MediaTime lastTick = track.duration - MediaTime{1, track.duration.timescale};
    if (auto frame = frameShowingAt(path, track.indexInKind, std::min(lastTick, time))) return std::move(*frame);
  }
  throw MediaError(MediaError::Kind::decodeFailed, path, "no video frame at or before " + shortestText(time.seconds()) + " s");
}

// One entry of the display matrix as -1, 0 or 1 (after dividing by the row's length).
int unitEntry(double value, double rowLength) {
  if (!(rowLength > 0)) return 0;
  const double v = value / rowLength;
  return v > 0.5 ? 1 : v < -0.5 ? -1 : 0;
}

// The picture as the display matrix (a, b, c, d, tx, ty) shows it: a point (x, y) of the
// stored picture appears at (a x + c y, b x + d y), the result moved so that it starts at the
// origin (the translation only places it). Quarter turns and mirrors are applied exactly; a
// matrix that is neither (never written by cameras) leaves the picture as stored.
PixelBuffer orientedPicture(const PixelBuffer& source, const std::array<double, 6>& transform) {
  const int a = unitEntry(transform[0], std::hypot(transform[0], transform[1]));
  const int b = unitEntry(transform[1], std::hypot(transform[0], transform[1]));
  const int c = unitEntry(transform[2], std::hypot(transform[2], transform[3]));
  const int d = unitEntry(transform[3], std::hypot(transform[2], transform[3]));
  const bool signedPermutation = std::abs(a) + std::abs(b) == 1 && std::abs(c) + std::abs(d) == 1 && std::abs(a) != std::abs(c);
  if (!signedPermutation || (a == 1 && d == 1)) return source;

  const int w = source.width(), h = source.height();
  const bool swapsSides = a == 0;
  PixelBuffer out(PixelFormat::BGRA8, swapsSides ? h : w, swapsSides ? w : h);
  // Destination column and row of source pixel (x, y), from each pixel's centre.
  const auto place = [](int sign, int value, int extent) { return sign > 0 ? value : sign < 0 ? extent - 1 - value : 0; };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = source.row(y);
    for (int x = 0; x < w; ++x) {
      const int dx = place(a, x, w) + place(c, y, h);
      const int dy = place(b, x, w) + place(d, y, h);
      std::memcpy(out.row(dy) + static_cast<std::size_t>(dx) * 4, row + static_cast<std::size_t>(x) * 4, 4);
    }
  }
  return out;
}

void writePNG(const PixelBuffer& picture, const std::filesystem::path& url) {
  if (url.has_parent_path()) std::filesystem::create_directories(url.parent_path());
  try {
    ImageFile::writePNG(url, picture);
  } catch (const ImageFileError&) {
    throw EyeFrameExtractorError::imageWriteFailed(url);
  }
}

ExtractedEyeFrame extractFrame(const MediaAsset& asset, const MediaTrackInfo& track, MediaTime requested,
                               const std::filesystem::path& outputURL) {
  const VideoFrame frame = decodeFrameAt(asset.path(), track, requested);
  const PixelBuffer picture = orientedPicture(frame.pixels, track.preferredTransform());
  writePNG(picture, outputURL);
  return ExtractedEyeFrame{.outputPath = pathText(outputURL),
                           .sourceTrackID = track.trackID,
                           .actualTimeSeconds = frame.presentationTime.seconds(),
                           .width = picture.width(),
                           .height = picture.height()};
}

void checkExtractedTrackIndex(const MediaAsset& asset, int index) {
  if (index < 0 || index >= asset.trackCount(MediaKind::video)) throw EyeFrameExtractorError::missingVideoTrack(index);
}

}  // namespace

EyeFrameExtractionReport EyeFrameExtractor::extractFrames(const std::filesystem::path& inputURL,
                                                          const EyeFrameExtractionOptions& options) const {
  for (const auto& output : {options.leftOutputURL, options.rightOutputURL})
    if (refersToSameFile(inputURL, output)) throw EyeFrameExtractorError::outputIsInput(output);

  const AVReadableInputURL::ReadableInput input(inputURL);
  const MediaAsset asset = MediaAsset::open(input.path());
  checkExtractedTrackIndex(asset, options.leftVideoTrackIndex);
  checkExtractedTrackIndex(asset, options.rightVideoTrackIndex);
  const double duration = asset.duration().seconds();
  if (!(options.timeSeconds >= 0 && options.timeSeconds <= duration))
    throw EyeFrameExtractorError::timeOutsideClip(options.timeSeconds, duration);
  MediaTime requested = MediaTime::fromSeconds(options.timeSeconds, 600);
  // A clip cut short ends, as far as it can be used, where its whole frames end: standing
  // there is standing after its last whole frame. Later times reach frames that are missing.
  if (const std::optional<MediaTime> whole = asset.wholeUntil(); whole && requested == *whole)
    requested = *whole - MediaTime{1, whole->timescale};

  EyeFrameExtractionReport report;
  report.inputPath = pathText(inputURL);
  report.requestedTimeSeconds = options.timeSeconds;
  report.left = extractFrame(asset, asset.track(MediaKind::video, options.leftVideoTrackIndex), requested, options.leftOutputURL);
  report.right = extractFrame(asset, asset.track(MediaKind::video, options.rightVideoTrackIndex), requested, options.rightOutputURL);
  return report;
}

}  // namespace qm
