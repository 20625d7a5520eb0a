#include "QuillmontApp/ui/PlayerAudioOutput.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "VADMedia/AudioSampleReader.hpp"

namespace qm {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
// Decoded sound kept ahead of the device: enough to ride over a slow moment of the decoder.
constexpr std::size_t kBufferedSamples = kSampleRate * kChannels / 2;

}  // namespace

// Outside the unnamed namespace: PlayerAudioOutput::Impl holds them.
namespace player_audio {

// Decoded samples between the feeder's thread and the device. Samples belong to one request
// (its serial); a new request empties the buffer, and samples of an older one are refused.
class SampleBuffer {
 public:
  void reset(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial;
    samples_.clear();
    changed_.notify_all();
  }
  // Waits for room, then appends; false when the request is no longer current or on stop.
  bool append(std::uint64_t serial, const std::vector<std::int16_t>& samples, const bool& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop || serial_ != serial || samples_.size() < kBufferedSamples; });
    if (stop || serial_ != serial) return false;
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return true;
  }
  // Copies up to `maxBytes` of whole sample frames into `out`; the rest of the request is
  // silence, so the device never runs dry.
  void read(char* out, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t wanted = bytes / sizeof(std::int16_t);
    const std::size_t n = std::min(wanted, samples_.size());
    std::copy_n(samples_.begin(), n, reinterpret_cast<std::int16_t*>(out));
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    std::memset(out + n * sizeof(std::int16_t), 0, bytes - n * sizeof(std::int16_t));
    changed_.notify_all();
  }
  void wakeAll() { changed_.notify_all(); }
  std::mutex& mutex() { return mutex_; }
  std::condition_variable& changed() { return changed_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::int16_t> samples_;
  std::uint64_t serial_ = 0;
};

// What the device pulls its sound from.
class BufferDevice final : public QIODevice {
 public:
  explicit BufferDevice(SampleBuffer& buffer) : buffer_(buffer) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return static_cast<qint64>(kBufferedSamples * sizeof(std::int16_t)) + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const auto frameBytes = static_cast<qint64>(kChannels * sizeof(std::int16_t));
    const qint64 bytes = maxSize - maxSize % frameBytes;
    buffer_.read(data, static_cast<std::size_t>(bytes));
    return bytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  SampleBuffer& buffer_;
};

}  // namespace player_audio

struct PlayerAudioOutput::Impl {
  using SampleBuffer = player_audio::SampleBuffer;
  using BufferDevice = player_audio::BufferDevice;

  struct Request {
    std::filesystem::path path;
    double startSeconds = 0;
    std::uint64_t serial = 0;
  };

  SampleBuffer buffer;
  std::optional<BufferDevice> device;
  std::unique_ptr<QAudioSink> sink;
  std::filesystem::path path;
  std::uint64_t serial = 0;
  bool playing = false;

  // The feeder's thread; `pending` and `stop` are guarded by the buffer's mutex.
  std::optional<Request> pending;
  bool stop = false;
  std::thread feeder;

  Impl() {
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!output.isFormatSupported(format)) return;
    device.emplace(buffer);
    sink = std::make_unique<QAudioSink>(output, format);
    feeder = std::thread([this] { feed(); });
  }

  ~Impl() {
    if (sink) sink->stop();
    {
      std::lock_guard lock(buffer.mutex());
      stop = true;
    }
    buffer.wakeAll();
    if (feeder.joinable()) feeder.join();
  }

  void request(const std::filesystem::path& newPath, double startSeconds) {
    if (!sink) return;
    path = newPath;
    ++serial;
    buffer.reset(serial);
    {
      std::lock_guard lock(buffer.mutex());
      pending = Request{newPath, startSeconds, serial};
    }
    buffer.wakeAll();
  }

  void setPlaying(bool value) {
    playing = value;
    if (!sink) return;
    if (!playing) {
      if (sink->state() == QAudio::ActiveState || sink->state() == QAudio::IdleState) sink->suspend();
    } else if (sink->state() == QAudio::SuspendedState) {
      sink->resume();
    } else if (sink->state() == QAudio::StoppedState) {
      sink->start(&*device);
    }
  }

  // Decodes the newest request's sound into the buffer until the track ends or a new request
  // comes; a source without sound (or one that cannot be read) stays silent.
  void feed() {
    for (;;) {
      Request request;
      {
        std::unique_lock lock(buffer.mutex());
        buffer.changed().wait(lock, [&] { return stop || pending.has_value(); });
        if (stop) return;
        request = *std::exchange(pending, std::nullopt);
      }
      if (request.path.empty()) continue;
      try {
        AudioSampleReader reader(request.path, 0,
                                 {.sampleRate = kSampleRate, .channels = kChannels,
                                  .start = MediaTime::fromSeconds(request.startSeconds)});
        while (auto chunk = reader.next())
          if (!buffer.append(request.serial, chunk->samples, stop)) break;
      } catch (const std::exception&) {
        // No sound to play: the player runs on its own clock.
      }
    }
  }
};

PlayerAudioOutput::PlayerAudioOutput() : impl_(std::make_unique<Impl>()) {}
PlayerAudioOutput::~PlayerAudioOutput() = default;

bool PlayerAudioOutput::hasDevice() const { return impl_->sink && impl_->sink->error() == QAudio::NoError; }

void PlayerAudioOutput::setSource(const std::filesystem::path& path, double startSeconds) {
  impl_->setPlaying(false);
  impl_->request(path, startSeconds);
}

void PlayerAudioOutput::seek(double startSeconds) { impl_->request(impl_->path, startSeconds); }

void PlayerAudioOutput::play() { impl_->setPlaying(true); }

void PlayerAudioOutput::pause() { impl_->setPlaying(false); }

}  // namespace qm
