#pragma once
// The player's video decoding thread. It opens the source on the media layer, decodes the
// chosen video track from a start time into a small bounded queue of frames, and waits while
// the queue is full. One request waits at a time: a new request (another source, or a seek)
// replaces one the thread has not started yet, and frames of earlier requests are discarded,
// so a burst of seeks costs one reopen, not one per seek.
//
// Frames carry the serial of the request that made them; the presenter on the GUI thread takes
// them from the front of the queue and ignores every serial but its newest. `wake` is called
// on the decoder thread whenever there is something new to look at (a frame, the description
// of a source, the end of the track); it must only post work to the GUI thread.
//
// Pictures larger than the views need are scaled down in the colour conversion's own pass, to
// two thirds or by the smallest whole factor that brings both sides within `pictureLimit`, or
// within a frame tap's own limit when it asks for less (decodedFrameSize; a 3840-pixel eye
// plays as 1920, and as 1280 while the live preview is on): the video surface draws them at
// the widget's size and the live preview re-projects them into 1024 x 1024, so nothing
// visible is lost, and converting and holding a quarter of
// the pixels is what lets such a clip play at its own rate. The pictures come from the reader's
// pool: the few in flight (read ahead, queued, on screen, in the frame tap) are recycled, and
// none is reused while anyone still holds it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "QuillmontApp/model/PlayerFrame.hpp"

namespace qm {

struct QueuedPlayerFrame {
  std::shared_ptr<const PlayerFrame> frame;
  std::uint64_t serial = 0;
};

// What the decoder found out about a source.
struct PlayerSourceInfo {
  std::uint64_t serial = 0;  // of the request that opened it
  double duration = 0;       // seconds (a clip cut short: its whole part); 0 when it could not be opened
  int videoTrackIndex = -1;  // the track decoded, -1 when none
  std::string error;         // empty when the source opened
};

class PlayerVideoDecoder {
 public:
  static constexpr std::size_t kQueueCapacity = 4;
  static constexpr int kPictureLimit = 2048;

  explicit PlayerVideoDecoder(std::function<void()> wake, int pictureLimit = kPictureLimit);
  // Stops decoding and joins the thread; `wake` is not called after this returns.
  ~PlayerVideoDecoder();
  PlayerVideoDecoder(const PlayerVideoDecoder&) = delete;
  PlayerVideoDecoder& operator=(const PlayerVideoDecoder&) = delete;

  // Decodes `path` from the frame showing at `startSeconds`, video track `videoTrackIndex`, or
  // track 0 when the source has no such track. An empty path decodes nothing. With a
  // `largestFrameSide`, a track larger than that is decoded into frames scaled down to it on
  // their longer side (aspect kept); 0: the natural size.
  void request(const std::filesystem::path& path, int videoTrackIndex, double startSeconds, std::uint64_t serial,
               int largestFrameSide = 0);

  // The presenter's side.
  std::optional<QueuedPlayerFrame> front() const;
  void popFront();
  // Frames waiting in the queue now (at most kQueueCapacity).
  std::size_t queuedFrames() const;
  // True once the request `serial` has decoded its last frame (or failed).
  bool endReached(std::uint64_t serial) const;
  // The description of the newest source opened, once known.
  std::optional<PlayerSourceInfo> sourceInfo() const;

 private:
  struct Request {
    std::filesystem::path path;
    int videoTrackIndex = 1;
    double startSeconds = 0;
    std::uint64_t serial = 0;
    int largestFrameSide = 0;
  };
  struct Decoding;  // the open reader and what the thread knows of its source

  void run();
  void startRequest(const Request& request, Decoding& decoding);
  void decodeOne(Decoding& decoding);

  std::function<void()> wake_;
  const int pictureLimit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Request> pending_;
  std::deque<QueuedPlayerFrame> queue_;
  std::uint64_t endSerial_ = 0;
  bool ended_ = false;
  std::optional<PlayerSourceInfo> info_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qm
