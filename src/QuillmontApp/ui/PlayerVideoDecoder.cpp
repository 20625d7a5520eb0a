#include "QuillmontApp/ui/PlayerVideoDecoder.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "QuillmontApp/core/ClipMetadata.hpp"
#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/VideoFrameReader.hpp"

namespace qm {

namespace {

// Decoding runs to the end of the track (of the part a clip cut short holds whole); the range
// only sets where it starts.
constexpr double kOpenEndSeconds = 1e7;

}  // namespace

struct PlayerVideoDecoder::Decoding {
  std::filesystem::path path;  // the source described by `info`
  int requestedTrack = -1;
  int width = 0, height = 0;   // the decoded track's natural size
  std::optional<double> wholePartEnd;  // where a clip cut short stops holding whole frames
  PlayerSourceInfo info;
  std::optional<VideoFrameReader> reader;
  std::uint64_t serial = 0;
};

PlayerVideoDecoder::PlayerVideoDecoder(std::function<void()> wake, int pictureLimit)
    : wake_(std::move(wake)), pictureLimit_(std::max(pictureLimit, 16)), thread_([this] { run(); }) {}

PlayerVideoDecoder::~PlayerVideoDecoder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PlayerVideoDecoder::request(const std::filesystem::path& path, int videoTrackIndex, double startSeconds,
                                 std::uint64_t serial, int largestFrameSide) {
  {
    std::lock_guard lock(mutex_);
    pending_ = Request{path, videoTrackIndex, startSeconds, serial, largestFrameSide};
    queue_.clear();
  }
  changed_.notify_all();
}

std::optional<QueuedPlayerFrame> PlayerVideoDecoder::front() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  return queue_.front();
}

void PlayerVideoDecoder::popFront() {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) queue_.pop_front();
  }
  changed_.notify_all();
}

std::size_t PlayerVideoDecoder::queuedFrames() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool PlayerVideoDecoder::endReached(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  return ended_ && endSerial_ == serial;
}

std::optional<PlayerSourceInfo> PlayerVideoDecoder::sourceInfo() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void PlayerVideoDecoder::run() {
  Decoding decoding;
  for (;;) {
    std::optional<Request> request;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stop_ || pending_ || (decoding.reader && queue_.size() < kQueueCapacity);
      });
      if (stop_) return;
      request = std::exchange(pending_, std::nullopt);
    }
    if (request)
      startRequest(*request, decoding);
    else
      decodeOne(decoding);
  }
}

// Opens the source when it changed (learning its tracks and length), then a reader at the
// request's start.
void PlayerVideoDecoder::startRequest(const Request& request, Decoding& decoding) {
  decoding.reader.reset();
  decoding.serial = request.serial;
  const bool newSource = request.path != decoding.path || request.videoTrackIndex != decoding.requestedTrack;
  if (newSource) {
    decoding.path = request.path;
    decoding.requestedTrack = request.videoTrackIndex;
    decoding.info = PlayerSourceInfo{};
    decoding.width = decoding.height = 0;
    decoding.wholePartEnd.reset();
    if (!request.path.empty()) {
      try {
        const MediaAsset asset = MediaAsset::open(request.path);
        const int videoTracks = asset.trackCount(MediaKind::video);
        if (videoTracks == 0) throw MediaError(MediaError::Kind::trackNotFound, request.path, "no video track");
        const int track = request.videoTrackIndex >= 0 && request.videoTrackIndex < videoTracks ? request.videoTrackIndex : 0;
        const MediaTrackInfo& info = asset.track(MediaKind::video, track);
        decoding.info.videoTrackIndex = track;
        decoding.width = info.width;
        decoding.height = info.height;
        decoding.info.duration = info.duration.seconds() > 0 ? info.duration.seconds() : asset.duration().seconds();
        // A clip cut short plays the part it holds whole, as long as the clip list shows it.
        decoding.wholePartEnd = wholePartSeconds(asset);
        if (decoding.wholePartEnd) decoding.info.duration = std::min(decoding.info.duration, *decoding.wholePartEnd);
      } catch (const std::exception& e) {
        decoding.info.error = e.what();
      }
    }
  }
  decoding.info.serial = request.serial;
  if (decoding.info.videoTrackIndex >= 0) {
    try {
      const double start = std::max(request.startSeconds, 0.0);
      const double end = decoding.wholePartEnd.value_or(start + kOpenEndSeconds);
      // The views' own limit, or a frame tap's when it asks for less.
      const int limit = request.largestFrameSide > 0 ? std::min(request.largestFrameSide, pictureLimit_) : pictureLimit_;
      const DecodedFrameSize size = decodedFrameSize(decoding.width, decoding.height, limit);
      decoding.reader.emplace(request.path, decoding.info.videoTrackIndex,
                              VideoFrameReaderOptions{.pixelFormat = PixelFormat::BGRA8,
                                                      .timeRange = MediaTimeRange::fromSeconds(start, end),
                                                      .outputWidth = size.width,
                                                      .outputHeight = size.height});
    } catch (const std::exception& e) {
      decoding.info.error = e.what();
    }
  }
  {
    std::lock_guard lock(mutex_);
    info_ = decoding.info;
    ended_ = !decoding.reader;
    endSerial_ = request.serial;
  }
  wake_();
}

// Decodes the next frame into the queue, unless a new request came in meanwhile.
void PlayerVideoDecoder::decodeOne(Decoding& decoding) {
  std::optional<VideoFrame> frame;
  std::string error;
  try {
    frame = decoding.reader->next();
  } catch (const std::exception& e) {
    error = e.what();
  }
  {
    std::lock_guard lock(mutex_);
    if (pending_) return;  // superseded: the frame is of no use any more
    if (frame) {
      auto shown = std::make_shared<PlayerFrame>();
      shown->pixels = std::move(frame->pixels);
      shown->presentationTime = frame->presentationTime.seconds();
      queue_.push_back({std::move(shown), decoding.serial});
    } else {
      ended_ = true;
      endSerial_ = decoding.serial;
      if (!error.empty() && info_ && info_->serial <= decoding.serial) info_->error = error;
    }
  }
  if (!frame) decoding.reader.reset();
  wake_();
}

}  // namespace qm
