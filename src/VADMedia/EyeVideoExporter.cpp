#include "VADMedia/EyeVideoExporter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "VADCore/AtomicFile.hpp"
#include "VADCore/FileIdentity.hpp"
#include "VADCore/NumberText.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/AVReadableInputURL.hpp"
#include "VADMedia/EyeVideoExporterError.hpp"
#include "VADMedia/FrameGrid.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/TrackCopier.hpp"

namespace qm {
namespace {

// The exported range: start and end clamped into the clip, at timescale 600.
MediaTimeRange exportRange(double clipSeconds, std::optional<double> startSeconds, std::optional<double> endSeconds) {
  double d = clipSeconds;
  if (!(d >= 0)) d = 0;
  double start = startSeconds.value_or(0.0);
  if (!(start < d)) start = d;
  if (!(start >= 0)) start = 0;
  double end = endSeconds.value_or(d);
  if (!(end < d)) end = d;
  if (!(start <= end)) end = start;
  return MediaTimeRange{MediaTime::fromSeconds(start, 600), MediaTime::fromSeconds(std::max(end - start, 0.0), 600)};
}

std::string describeRange(const MediaTimeRange& range) {
  return fixedText(range.start.seconds(), 3) + " s to " + fixedText(range.end().seconds(), 3) + " s";
}

// The frames a video track lists before `time`, at its frame rate.
std::int64_t framesBefore(const MediaTrackInfo& track, MediaTime time) {
  const double rate = track.frameRate.valid() ? track.frameRate.value() : static_cast<double>(track.nominalFrameRate);
  const double frames = std::ceil(time.seconds() * rate - 1e-6);
  if (!(frames > 0)) return 0;
  return std::min(static_cast<std::int64_t>(std::min(frames, 1e15)), std::max<std::int64_t>(track.sampleCount, 0));
}

// The range begun at the start of the frame showing at its start, its end kept, so that each
// movie's first frame is whole: players that leave out a frame starting before the edit
// (FFmpeg) and players that show the part of it inside the edit (QuickTime) then begin with
// the same frame. A track without an exact frame rate keeps the range as it is.
MediaTimeRange startingOnAFrame(const MediaTimeRange& range, const MediaTrackInfo& track) {
  const Rational rate = track.frameRate;
  if (rate.num <= 0 || rate.den <= 0 || rate.num > std::numeric_limits<std::int32_t>::max()) return range;
  const std::int64_t frame = FrameGrid{rate.value()}.frameShowingAt(range.start);
  if (frame > std::numeric_limits<std::int64_t>::max() / rate.den) return range;
  const MediaTime start{frame * rate.den, static_cast<std::int32_t>(rate.num)};
  if (!(start < range.start)) return range;
  return {start, range.end() - start};
}

// A range that reaches past the end of a cut-short clip's whole frames ends there, for both
// eyes; none when the clip holds the whole range. A range that starts at or past that end
// holds no whole frame and is refused.
std::optional<CutShortEnd> endAtCut(const MediaAsset& asset, const MediaTrackInfo& reference, MediaTimeRange& range) {
  const std::optional<MediaTime> whole = asset.wholeUntil();
  if (!whole || *whole >= range.end()) return std::nullopt;
  if (*whole <= range.start)
    throw EyeVideoExporterError::exportFailed("the clip is damaged or cut short: its whole frames end at " +
                                              fixedText(std::max(whole->seconds(), 0.0), 3) + " s, before the range from " +
                                              describeRange(range));
  const MediaTime requestedEnd = range.end();
  range.duration = *whole - range.start;
  return CutShortEnd{.requestedEndSeconds = requestedEnd.seconds(),
                     .endSeconds = whole->seconds(),
                     .leftOutFrameCount = framesBefore(reference, requestedEnd) - framesBefore(reference, *whole)};
}

// A file beside the output that is removed unless it was moved into place.
struct PendingOutput {
  std::filesystem::path path;
  ~PendingOutput() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

struct EyeSources {
  const MediaTrackInfo* video = nullptr;
  const MediaTrackInfo* audio = nullptr;  // none: no audio in this movie
  std::vector<const MediaTrackInfo*> metadata;
};

ExportedEyeVideo exportSingleEye(const MediaAsset& asset, const EyeSources& sources, const MediaTimeRange& range,
                                 const std::filesystem::path& outputURL,
                                 const TrackCopyRequest::PacketObserver& packetObserver) {
  std::vector<int> streams{sources.video->streamIndex};
  if (sources.audio) streams.push_back(sources.audio->streamIndex);
  for (const auto* track : sources.metadata) streams.push_back(track->streamIndex);

  if (outputURL.has_parent_path()) std::filesystem::create_directories(outputURL.parent_path());
  PendingOutput pending{makeTemporarySibling(outputURL, ".mov")};
  TrackCopyResult copied;
  try {
    copied = TrackCopier::copy({.inputPath = asset.path(),
                                .outputPath = pending.path,
                                .streamIndices = streams,
                                .timeRange = range,
                                .packetObserver = packetObserver});
  } catch (const MediaError& e) {
    // The copier names the file it wrote; the user knows the movie by its own name.
    if (e.path() == pending.path)
      throw EyeVideoExporterError::exportFailed(MediaError(e.kind(), outputURL, e.detail()).what());
    throw EyeVideoExporterError::exportFailed(e.what());
  }
  if (copied.tracks.empty() || copied.tracks[0].packetCount == 0)
    throw EyeVideoExporterError::exportFailed(noVideoFrameInRangeText(range.start.seconds(), range.end().seconds()));

  std::error_code error;
  std::filesystem::rename(pending.path, outputURL, error);
  if (error) throw EyeVideoExporterError::exportFailed("cannot move the movie into place at " + outputURL.string() + ": " + error.message());
  pending.path.clear();

  ExportedEyeVideo result;
  result.outputPath = pathText(outputURL);
  result.sourceTrackID = sources.video->trackID;
  result.width = sources.video->width;
  result.height = sources.video->height;
  result.nominalFrameRate = sources.video->nominalFrameRate;
  result.durationSeconds = range.duration.seconds();
  std::size_t next = 1;
  if (sources.audio) {
    result.includedAudio = copied.tracks[next++].copied;
    if (const auto soundEnd = sources.audio->wholeEndBefore(range.end())) result.audioEndSeconds = soundEnd->seconds();
  }
  for (; next < copied.tracks.size(); ++next) result.preservedMetadataTrackCount += copied.tracks[next].copied ? 1 : 0;
  return result;
}

void checkExportedTrackIndex(const MediaAsset& asset, int index) {
  if (index < 0 || index >= asset.trackCount(MediaKind::video)) throw EyeVideoExporterError::missingVideoTrack(index);
}

struct CheckedRequest {
  MediaTimeRange range;               // what is copied
  std::optional<CutShortEnd> cutShort;  // set when the clip is cut short before the range's end
};

// The eye tracks and the range of a request, refused when a track is missing, the range is
// empty, an eye shows no frame in it or it lies past the cut of a clip cut short; a range that
// reaches past that cut ends there.
CheckedRequest checkedRequest(const MediaAsset& asset, const EyeVideoExportOptions& options) {
  checkExportedTrackIndex(asset, options.leftVideoTrackIndex);
  checkExportedTrackIndex(asset, options.rightVideoTrackIndex);
  CheckedRequest request{exportRange(asset.duration().seconds(), options.startSeconds, options.endSeconds), {}};
  const MediaTimeRange& range = request.range;
  // A refusal names the range as it was asked for, not as it was kept within the clip.
  double askedStart = options.startSeconds.value_or(0.0), askedEnd = options.endSeconds.value_or(range.end().seconds());
  if (!std::isfinite(askedStart) || !std::isfinite(askedEnd)) {
    askedStart = range.start.seconds();
    askedEnd = range.end().seconds();
  }
  if (!(askedEnd > askedStart))
    throw EyeVideoExporterError::exportFailed("the range from " + fixedText(askedStart, 3) + " s to " +
                                              fixedText(askedEnd, 3) + " s is empty");
  for (const int eye : {options.leftVideoTrackIndex, options.rightVideoTrackIndex})
    if (range.duration.value <= 0 || !asset.track(MediaKind::video, eye).presentsDuring(range))
      throw EyeVideoExporterError::exportFailed(noVideoFrameInRangeText(askedStart, askedEnd));
  const MediaTrackInfo& reference = asset.track(MediaKind::video, options.leftVideoTrackIndex);
  request.range = startingOnAFrame(request.range, reference);
  request.cutShort = endAtCut(asset, reference, request.range);
  return request;
}

}  // namespace

std::optional<CutShortEnd> EyeVideoExporter::checkRequest(const std::filesystem::path& inputURL,
                                                          const EyeVideoExportOptions& options) const {
  const AVReadableInputURL::ReadableInput input(inputURL);
  return checkedRequest(MediaAsset::open(input.path()), options).cutShort;
}

EyeVideoExportReport EyeVideoExporter::exportEyes(const std::filesystem::path& inputURL, const EyeVideoExportOptions& options,
                                                  const TrackCopyRequest::PacketObserver& packetObserver) const {
  for (const auto& output : {options.leftOutputURL, options.rightOutputURL})
    if (refersToSameFile(inputURL, output)) throw EyeVideoExporterError::outputIsInput(output);

  const AVReadableInputURL::ReadableInput input(inputURL);
  const MediaAsset asset = MediaAsset::open(input.path());
  const CheckedRequest request = checkedRequest(asset, options);
  const MediaTimeRange& range = request.range;

  const MediaTrackInfo* firstAudio = nullptr;
  std::vector<const MediaTrackInfo*> metadata;
  for (const auto& track : asset.tracks()) {
    if (track.kind == MediaKind::audio && !firstAudio) firstAudio = &track;
    if (track.kind != MediaKind::video && track.kind != MediaKind::audio && options.preserveMetadataTracks)
      metadata.push_back(&track);
  }

  const EyeSources left{&asset.track(MediaKind::video, options.leftVideoTrackIndex),
                        leftEyeGetsAudio(options.audioMode) ? firstAudio : nullptr, metadata};
  const EyeSources right{&asset.track(MediaKind::video, options.rightVideoTrackIndex),
                         rightEyeGetsAudio(options.audioMode) ? firstAudio : nullptr, metadata};
  EyeVideoExportReport report;
  report.inputPath = pathText(inputURL);
  report.left = exportSingleEye(asset, left, range, options.leftOutputURL, packetObserver);
  report.right = exportSingleEye(asset, right, range, options.rightOutputURL, packetObserver);
  report.cutShort = request.cutShort;
  return report;
}

}  // namespace qm
