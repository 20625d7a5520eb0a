#include "VADMedia/FFmpegSupport.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <deque>
#include <mutex>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace qm::media {

namespace {

// The log lines of one thread: the complete lines kept and the start of an unfinished one
// (FFmpeg sometimes logs a line in pieces).
struct ThreadLog {
  static constexpr std::size_t kKeptLines = 4;
  std::deque<std::string> lines;
  std::string partial;

  void add(std::string_view text) {
    partial.append(text);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      lines.push_back(std::move(line));
      if (lines.size() > kKeptLines) lines.pop_front();
    }
  }
};

ThreadLog& threadLog() {
  thread_local ThreadLog log;
  return log;
}

// The name of the FFmpeg component that logs ("hevc", "mov,mp4,m4a,3gp,3g2,mj2"), without the
// object address FFmpeg's own prefix carries.
std::string componentName(void* context) {
  if (!context) return {};
  const AVClass* cls = *static_cast<const AVClass**>(context);
  if (!cls || !cls->item_name) return {};
  const char* name = cls->item_name(context);
  return name ? name : "";
}

void keepLogLine(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char text[1024];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return;
  ThreadLog& log = threadLog();
  if (log.partial.empty()) {
    const std::string name = componentName(context);
    if (!name.empty()) log.partial = name + ": ";
  }
  log.add(text);
}

}  // namespace

void initializeLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(keepLogLine);
  });
}

std::string takeLogLines() {
  ThreadLog& log = threadLog();
  std::string joined;
  for (const auto& line : log.lines) {
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  log.lines.clear();
  return joined;
}

void discardLogLines() {
  ThreadLog& log = threadLog();
  log.lines.clear();
  log.partial.clear();
}

InputPtr openInput(const std::filesystem::path& path) {
  initializeLogging();
  discardLogLines();
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) throw MediaError(MediaError::Kind::openFailed, path, MediaError::ffmpegMessage(rc));
  InputPtr input(raw);
  rc = avformat_find_stream_info(input.get(), nullptr);
  if (rc < 0) throw MediaError(MediaError::Kind::openFailed, path, MediaError::ffmpegMessage(rc));
  return input;
}

void readOnlyStream(AVFormatContext* input, int streamIndex) {
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

CodecPtr openDecoder(const std::filesystem::path& path, const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    throw MediaError(MediaError::Kind::decodeFailed, path, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (rc < 0) throw MediaError(MediaError::Kind::decodeFailed, path, MediaError::ffmpegMessage(rc));
  decoder->pkt_timebase = stream->time_base;
  if (threads > 0) {
    decoder->thread_count = threads;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  rc = avcodec_open2(decoder.get(), codec, nullptr);
  if (rc < 0) throw MediaError(MediaError::Kind::decodeFailed, path, MediaError::ffmpegMessage(rc));
  return decoder;
}

MediaKind kindOf(const AVStream* stream) {
  switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? MediaKind::other : MediaKind::video;
    case AVMEDIA_TYPE_AUDIO: return MediaKind::audio;
    case AVMEDIA_TYPE_DATA: return MediaKind::data;
    case AVMEDIA_TYPE_SUBTITLE: return MediaKind::subtitle;
    default: return MediaKind::other;
  }
}

int streamIndexOf(const AVFormatContext* input, MediaKind kind, int index) {
  if (index < 0) return -1;
  int seen = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (kindOf(input->streams[i]) != kind) continue;
    if (seen == index) return static_cast<int>(i);
    ++seen;
  }
  return -1;
}

std::string fourCC(std::uint32_t tag) {
  if (tag == 0) return {};
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((tag >> (8 * i)) & 0xFF));
  return s;
}

MediaTime toMediaTime(std::int64_t value, AVRational timeBase) {
  if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return MediaTime{0, 600};
  if (timeBase.num == 1) return MediaTime{value, timeBase.den};
  // value * num / den: keep den as the timescale when the product fits.
  const __int128 p = static_cast<__int128>(value) * timeBase.num;
  if (p <= INT64_MAX && p >= INT64_MIN) return MediaTime{static_cast<std::int64_t>(p), timeBase.den};
  return MediaTime{av_rescale_q(value, timeBase, AVRational{1, 1000000}), 1000000};
}

std::int64_t toStreamTime(const MediaTime& time, AVRational timeBase) {
  return av_rescale_q_rnd(time.value, AVRational{1, time.timescale > 0 ? time.timescale : 1}, timeBase,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

MediaTrackInfo describeStream(const AVFormatContext* input, int streamIndex) {
  const AVStream* st = input->streams[streamIndex];
  const AVCodecParameters* par = st->codecpar;
  MediaTrackInfo t;
  t.kind = kindOf(st);
  t.streamIndex = streamIndex;
  t.indexInKind = 0;
  for (int i = 0; i < streamIndex; ++i)
    if (kindOf(input->streams[i]) == t.kind) ++t.indexInKind;
  t.trackID = st->id > 0 ? st->id : streamIndex + 1;
  t.codecName = avcodec_get_name(par->codec_id);
  t.codecTag = fourCC(par->codec_tag);
  if (t.kind == MediaKind::video) {
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = st->r_frame_rate;
    if (r.num > 0 && r.den > 0) {
      t.frameRate = Rational{r.num, r.den};
      t.nominalFrameRate = static_cast<float>(av_q2d(r));
    }
    t.width = par->width;
    t.height = par->height;
    t.bitsPerRawSample = par->bits_per_raw_sample;
    // Containers rarely state the depth; the decoded pixel format found while probing does.
    if (t.bitsPerRawSample <= 0 && par->format >= 0)
      if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
        t.bitsPerRawSample = d->comp[0].depth;
    std::size_t size = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const std::uint8_t* side = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
#pragma GCC diagnostic pop
    if (side && size >= 9 * sizeof(std::int32_t)) {
      std::int32_t m[9];
      std::memcpy(m, side, sizeof m);
      for (int k = 0; k < 9; ++k)
        t.displayMatrix[static_cast<std::size_t>(k)] = (k % 3 == 2) ? m[k] / 1073741824.0 : m[k] / 65536.0;
    }
  } else if (t.kind == MediaKind::audio) {
    t.sampleRate = par->sample_rate;
    t.channels = par->ch_layout.nb_channels;
  }
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) t.duration = toMediaTime(st->duration, st->time_base);
  t.sampleCount = st->nb_frames;
  return t;
}

FramePtr makeFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

PacketPtr makePacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace qm::media
