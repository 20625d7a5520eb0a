#include "VADMedia/VideoFrameReader.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "VADCore/NumberText.hpp"
#include "VADMedia/FFmpegSupport.hpp"
#include "VADMedia/DecodedFrameConverter.hpp"
#include "VADMedia/WholeSamples.hpp"

namespace qm {

using namespace media;

struct VideoFrameReader::Impl {
  std::filesystem::path path;
  VideoFrameReaderOptions options;
  InputPtr input;
  CodecPtr decoder;
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  MediaTrackInfo track;
  PacketPtr packet = makePacket();
  bool inputDone = false;    // no more packets
  bool decoderDone = false;  // decoder drained
  bool finished = false;     // nothing more will be returned
  std::optional<std::int64_t> rangeStart, rangeEnd;  // in stream ticks
  FramePtr held;                                     // last frame before the range's start
  std::deque<FramePtr> ready;                        // frames to hand out, in order
  std::optional<DecodedFrameConverter> converter;
  std::int64_t seekTarget = 0;
  bool firstFrameSeen = false;
  // A file cut short: frames shown from this time on (stream ticks) are not whole in it.
  std::optional<std::int64_t> wholeEnd;
  // Why reading ended early, thrown once the frames before it are handed out; empty: none.
  std::string endError;
  bool frameHandedOut = false;

  // Reading ahead: the worker decodes into `decoded`; everything below is guarded by `mutex`.
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<VideoFrame> decoded;
  std::exception_ptr workerError;
  bool workerDone = false, stopWorker = false;

  ~Impl() { stopReadingAhead(); }

  void stopReadingAhead() {
    {
      std::lock_guard lock(mutex);
      stopWorker = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
  }

  // The next frame decoded and converted on the calling thread.
  std::optional<VideoFrame> produce() {
    refill();
    if (ready.empty()) {
      if (!endError.empty()) throw MediaError(MediaError::Kind::decodeFailed, path, std::exchange(endError, {}));
      return std::nullopt;
    }
    FramePtr f = std::move(ready.front());
    ready.pop_front();
    frameHandedOut = true;
    return VideoFrame{convert(f.get()), toMediaTime(timeOf(f.get()), timeBase)};
  }

  void readAhead() {
    const auto depth = static_cast<std::size_t>(options.readAhead);
    for (;;) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopWorker || decoded.size() < depth; });
        if (stopWorker) return;
      }
      std::optional<VideoFrame> frame;
      std::exception_ptr error;
      try {
        frame = produce();
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        if (frame) decoded.push_back(std::move(*frame));
        else workerDone = true;
        workerError = error;
      }
      changed.notify_all();
      if (!frame) return;
    }
  }

  std::optional<VideoFrame> nextReadAhead() {
    std::unique_lock lock(mutex);
    if (!worker.joinable() && !workerDone) worker = std::thread([this] { readAhead(); });
    changed.wait(lock, [&] { return !decoded.empty() || workerDone; });
    if (!decoded.empty()) {
      VideoFrame frame = std::move(decoded.front());
      decoded.pop_front();
      lock.unlock();
      changed.notify_all();
      return frame;
    }
    if (workerError) std::rethrow_exception(std::exchange(workerError, nullptr));  // once, then the end
    return std::nullopt;
  }

  // Positions the demuxer at the key frame at or before `target` and restarts decoding.
  void seekTo(std::int64_t target) {
    seekTarget = target;
    int rc = av_seek_frame(input.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
      seekTarget = 0;
      av_seek_frame(input.get(), streamIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    avcodec_flush_buffers(decoder.get());
    inputDone = decoderDone = false;
    held.reset();
    firstFrameSeen = false;
  }

  int threadCount() const {
    if (options.threads > 0) return options.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(std::min(n, 16u)) : 4;
  }

  [[noreturn]] void fail(MediaError::Kind kind, int rc) {
    finished = true;
    throw MediaError(kind, path, MediaError::ffmpegMessage(rc));
  }

  std::int64_t lastPacketDts = AV_NOPTS_VALUE;  // of the last packet of our stream read

  // Whether reading stopped before a sample the file's index lists for our stream and holds
  // whole.
  bool endsBeforeWholeSamples() const {
    std::optional<std::int64_t> last;
    if (lastPacketDts != AV_NOPTS_VALUE) last = lastPacketDts;
    return listsSamplesBetween(input->streams[streamIndex], last, wholeEnd);
  }

  // The packets end here: the decoder gives what it still holds.
  void endInput() {
    inputDone = true;
    const int rc = avcodec_send_packet(decoder.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) fail(MediaError::Kind::decodeFailed, rc);
  }

  bool rangeIsEmpty() const { return rangeStart && rangeEnd && *rangeEnd <= *rangeStart; }

  // Whether the frames asked for run past the part of the track the file holds whole.
  bool rangeRunsPastWholeEnd() const {
    if (!wholeEnd || rangeIsEmpty()) return false;
    return !rangeEnd || *wholeEnd < *rangeEnd;
  }

  // What reading a file cut short says once its whole frames are handed out: that the frames
  // asked for run past the cut, or that none of them could be read although the file holds
  // them whole. Nothing for a file read whole, or when everything asked for was read.
  std::string cutShortEndError() const {
    if (!wholeEnd) return {};
    const std::string detail = cutShortDetail(toMediaTime(*wholeEnd, timeBase));
    if (rangeRunsPastWholeEnd()) return detail;
    if (rangeIsEmpty() || frameHandedOut || !ready.empty()) return {};
    const std::int64_t start = rangeStart.value_or(0);
    const std::int64_t end = rangeEnd ? std::min(*rangeEnd, *wholeEnd) : *wholeEnd;
    return "no frame from " + fixedText(toMediaTime(start, timeBase).seconds(), 3) + " s to " +
           fixedText(toMediaTime(end, timeBase).seconds(), 3) + " s could be decoded: " + detail;
  }

  // Reordered streams can put the key frame found by the seek after the range's start: the
  // reader then seeks further back so that the frame showing at the start is decoded too.
  // Whether it did, for the first frame decoded since the seek, shown at `t`.
  bool stepsBackForTheStart(std::int64_t t) {
    if (!rangeStart || firstFrameSeen) return false;
    firstFrameSeen = true;
    if (t <= *rangeStart || seekTarget <= 0) return false;
    const std::int64_t step = std::max<std::int64_t>(av_rescale_q(1, AVRational{1, 1}, timeBase), 1);
    seekTo(std::max<std::int64_t>(seekTarget - step, 0));
    return true;
  }

  // Decodes the next frame in presentation order, or null at the end.
  FramePtr decodeNext() {
    for (;;) {
      FramePtr frame = makeFrame();
      int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == 0) return frame;
      if (rc == AVERROR_EOF) {
        decoderDone = true;
        return nullptr;
      }
      if (rc != AVERROR(EAGAIN)) fail(MediaError::Kind::decodeFailed, rc);
      if (inputDone) {
        decoderDone = true;
        return nullptr;
      }
      // Feed one packet of our stream (or the end-of-stream flush).
      for (;;) {
        rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) {
          // A file cut off inside its media data ends early without a damaged packet: the
          // demuxer stops at the first sample it cannot read whole. Past the whole part that
          // is the cut (see refill); before it, samples the file holds were not read.
          if (endsBeforeWholeSamples()) {
            finished = true;
            throw MediaError(MediaError::Kind::decodeFailed, path, "the file ends before its last video sample");
          }
          endInput();
          break;
        }
        if (rc < 0) fail(MediaError::Kind::decodeFailed, rc);
        if (packet->stream_index != streamIndex) {
          av_packet_unref(packet.get());
          continue;
        }
        // A sample the file holds only in part. In a file cut short it lies past the whole
        // part, whose frames all come from the packets read before it: the input ends here
        // and refill() says whether frames were asked for beyond. Elsewhere it is damage.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
          av_packet_unref(packet.get());
          if (!wholeEnd) {
            finished = true;
            throw MediaError(MediaError::Kind::decodeFailed, path, "a video sample is damaged or cut short");
          }
          endInput();
          break;
        }
        if (packet->dts != AV_NOPTS_VALUE) lastPacketDts = packet->dts;
        rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) fail(MediaError::Kind::decodeFailed, rc);
        break;
      }
    }
  }

  static std::int64_t timeOf(const AVFrame* f) {
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  }

  std::int64_t durationOf(const AVFrame* f) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (f->pkt_duration > 0) return f->pkt_duration;
#pragma GCC diagnostic pop
    if (track.frameRate.valid())
      return av_rescale_q(1, AVRational{static_cast<int>(track.frameRate.den), static_cast<int>(track.frameRate.num)}, timeBase);
    return 1;
  }

  // Fills `ready` with at least one frame unless the track or range has ended.
  void refill() {
    while (ready.empty() && !finished) {
      FramePtr f = decodeNext();
      // Before the cut is looked at: the key frame found may show past the cut of a file cut
      // short while the frames asked for lie before it.
      if (f && stepsBackForTheStart(timeOf(f.get()))) continue;
      // From the cut of a file cut short on, frames are not whole: reading ends there.
      if (f && wholeEnd && timeOf(f.get()) >= *wholeEnd) f.reset();
      if (!f) {
        finished = true;
        const bool startIsWhole = !wholeEnd || !rangeStart || *rangeStart < *wholeEnd;
        if (held && rangeStart && startIsWhole && timeOf(held.get()) + durationOf(held.get()) > *rangeStart &&
            (!rangeEnd || *rangeStart < *rangeEnd))
          ready.push_back(std::move(held));
        held.reset();
        endError = cutShortEndError();
        return;
      }
      const std::int64_t t = timeOf(f.get());
      if (!rangeStart) {
        ready.push_back(std::move(f));
        return;
      }
      if (rangeIsEmpty()) {
        finished = true;
        return;
      }
      if (t < *rangeStart) {
        held = std::move(f);
        continue;
      }
      if (held && t > *rangeStart) ready.push_back(std::move(held));
      held.reset();
      if (rangeEnd && t >= *rangeEnd) {
        finished = true;
        return;
      }
      ready.push_back(std::move(f));
    }
  }

  PixelBuffer convert(const AVFrame* f) {
    try {
      return converter->convert(f);
    } catch (...) {
      finished = true;
      throw;
    }
  }
};

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path, int videoTrackIndex, VideoFrameReaderOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = path;
  m.options = options;
  if ((options.outputWidth > 0) != (options.outputHeight > 0) || options.outputWidth < 0 || options.outputHeight < 0)
    throw std::invalid_argument("VideoFrameReader: the output size needs a positive width and height, or neither");
  m.converter.emplace(options.pixelFormat, m.threadCount(), path, options.outputWidth, options.outputHeight);
  m.input = openInput(path);
  m.streamIndex = streamIndexOf(m.input.get(), MediaKind::video, videoTrackIndex);
  if (m.streamIndex < 0) {
    int count = 0;
    for (unsigned i = 0; i < m.input->nb_streams; ++i) count += kindOf(m.input->streams[i]) == MediaKind::video ? 1 : 0;
    throw MediaError(MediaError::Kind::trackNotFound, path,
                     "no video track at zero-based index " + std::to_string(videoTrackIndex) + " (the file has " +
                         std::to_string(count) + ")");
  }
  readOnlyStream(m.input.get(), m.streamIndex);
  AVStream* st = m.input->streams[m.streamIndex];
  m.timeBase = st->time_base;
  m.track = describeStream(m.input.get(), m.streamIndex);
  m.decoder = openDecoder(path, st, m.threadCount());
  m.wholeEnd = wholeUntilTicks(m.input.get(), m.streamIndex);
  if (options.timeRange) {
    m.rangeStart = toStreamTime(options.timeRange->start, st->time_base);
    m.rangeEnd = toStreamTime(options.timeRange->end(), st->time_base);
    // A range that starts at or past the cut of a file cut short holds no whole frame.
    if (m.wholeEnd && *m.rangeStart >= *m.wholeEnd) {
      m.finished = true;
      m.endError = m.cutShortEndError();
    } else if (*m.rangeStart > 0) {
      m.seekTo(*m.rangeStart);
    }
  }
}

VideoFrameReader::~VideoFrameReader() = default;
VideoFrameReader::VideoFrameReader(VideoFrameReader&&) noexcept = default;
VideoFrameReader& VideoFrameReader::operator=(VideoFrameReader&&) noexcept = default;

const MediaTrackInfo& VideoFrameReader::track() const { return impl_->track; }

std::optional<VideoFrame> VideoFrameReader::next() {
  Impl& m = *impl_;
  return m.options.readAhead > 0 ? m.nextReadAhead() : m.produce();
}

}  // namespace qm
