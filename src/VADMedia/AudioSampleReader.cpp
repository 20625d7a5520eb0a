#include "VADMedia/AudioSampleReader.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "VADMedia/FFmpegSupport.hpp"

namespace qm {

using namespace media;

struct AudioSampleReader::Impl {
  std::filesystem::path path;
  AudioSampleReaderOptions options;
  InputPtr input;
  CodecPtr decoder;
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  MediaTrackInfo track;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  SwrPtr swr;
  AVChannelLayout outLayout{};
  bool inputDone = false;
  bool finished = false;
  double startSeconds = 0;
  std::optional<double> nextTime;  // time of the next output sample frame, once known

  ~Impl() { av_channel_layout_uninit(&outLayout); }

  [[noreturn]] void fail(MediaError::Kind kind, int rc) {
    finished = true;
    throw MediaError(kind, path, MediaError::ffmpegMessage(rc));
  }

  // Makes the resampler for the decoded frame's format on first use.
  void ensureResampler(AVFrame* f) {
    if (swr) return;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, options.sampleRate, &f->ch_layout,
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (rc < 0) fail(MediaError::Kind::decodeFailed, rc);
    swr.reset(raw);
    rc = swr_init(swr.get());
    if (rc < 0) fail(MediaError::Kind::decodeFailed, rc);
  }

  // Resamples `f` (null: what the resampler still holds) into a chunk.
  AudioChunk convert(const AVFrame* f) {
    const int inCount = f ? f->nb_samples : 0;
    const int capacity = swr_get_out_samples(swr.get(), inCount);
    AudioChunk chunk;
    if (capacity <= 0) return chunk;
    chunk.samples.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(options.channels));
    auto* out = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
    const int made = swr_convert(swr.get(), &out, capacity, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                 inCount);
    if (made < 0) fail(MediaError::Kind::decodeFailed, made);
    chunk.samples.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(options.channels));
    return chunk;
  }

  // Places a converted chunk in time and cuts off what lies before the start.
  std::optional<AudioChunk> place(AudioChunk chunk, std::optional<double> frameTime) {
    if (!nextTime) nextTime = frameTime.value_or(0.0);
    chunk.startSeconds = *nextTime;
    const std::size_t frames = chunk.samples.size() / static_cast<std::size_t>(options.channels);
    *nextTime += static_cast<double>(frames) / options.sampleRate;
    if (chunk.startSeconds < startSeconds) {
      const double early = (startSeconds - chunk.startSeconds) * options.sampleRate;
      const auto cut = std::min(frames, static_cast<std::size_t>(std::llround(early)));
      chunk.samples.erase(chunk.samples.begin(),
                          chunk.samples.begin() + static_cast<std::ptrdiff_t>(cut * static_cast<std::size_t>(options.channels)));
      chunk.startSeconds += static_cast<double>(cut) / options.sampleRate;
    }
    if (chunk.samples.empty()) return std::nullopt;
    return chunk;
  }

  std::optional<AudioChunk> produce() {
    while (!finished) {
      int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == 0) {
        ensureResampler(frame.get());
        std::optional<double> t;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
          t = toMediaTime(frame->best_effort_timestamp, timeBase).seconds();
        // The first frame fixes the time line; later ones follow from the sample counts.
        AudioChunk chunk = convert(frame.get());
        av_frame_unref(frame.get());
        if (auto placed = place(std::move(chunk), t)) return placed;
        continue;
      }
      if (rc == AVERROR_EOF) {
        finished = true;
        if (swr) return place(convert(nullptr), std::nullopt);
        return std::nullopt;
      }
      if (rc != AVERROR(EAGAIN)) fail(MediaError::Kind::decodeFailed, rc);
      feed();
    }
    return std::nullopt;
  }

  // Sends the next packet of the track to the decoder (or the end of the stream).
  void feed() {
    if (inputDone) {
      avcodec_send_packet(decoder.get(), nullptr);
      return;
    }
    for (;;) {
      int rc = av_read_frame(input.get(), packet.get());
      if (rc == AVERROR_EOF) {
        inputDone = true;
        avcodec_send_packet(decoder.get(), nullptr);
        return;
      }
      if (rc < 0) fail(MediaError::Kind::decodeFailed, rc);
      const bool ours = packet->stream_index == streamIndex;
      if (ours) {
        rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) fail(MediaError::Kind::decodeFailed, rc);
        return;
      }
      av_packet_unref(packet.get());
    }
  }
};

AudioSampleReader::AudioSampleReader(const std::filesystem::path& path, int audioTrackIndex, AudioSampleReaderOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = path;
  m.options = options;
  if (options.sampleRate <= 0 || options.channels < 1 || options.channels > 2)
    throw MediaError(MediaError::Kind::invalidArgument, path, "audio output must be mono or stereo at a positive rate");
  av_channel_layout_default(&m.outLayout, options.channels);
  m.input = openInput(path);
  m.streamIndex = streamIndexOf(m.input.get(), MediaKind::audio, audioTrackIndex);
  if (m.streamIndex < 0)
    throw MediaError(MediaError::Kind::trackNotFound, path, "no audio track at zero-based index " + std::to_string(audioTrackIndex));
  readOnlyStream(m.input.get(), m.streamIndex);
  AVStream* st = m.input->streams[m.streamIndex];
  m.timeBase = st->time_base;
  m.track = describeStream(m.input.get(), m.streamIndex);
  m.decoder = openDecoder(path, st);
  m.startSeconds = std::max(options.start.seconds(), 0.0);
  if (m.startSeconds > 0) {
    const int rc = av_seek_frame(m.input.get(), m.streamIndex, toStreamTime(options.start, st->time_base), AVSEEK_FLAG_BACKWARD);
    if (rc < 0) av_seek_frame(m.input.get(), m.streamIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }
}

AudioSampleReader::~AudioSampleReader() = default;
AudioSampleReader::AudioSampleReader(AudioSampleReader&&) noexcept = default;
AudioSampleReader& AudioSampleReader::operator=(AudioSampleReader&&) noexcept = default;

const MediaTrackInfo& AudioSampleReader::track() const { return impl_->track; }

std::optional<AudioChunk> AudioSampleReader::next() { return impl_->produce(); }

}  // namespace qm
