#pragma once
// Internal helpers of the media layer: owners for FFmpeg objects, opening inputs, and the
// mapping between FFmpeg streams and our track list. Not part of the public API.

#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MediaTime.hpp"

namespace qm::media {

struct FormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
// An output context and, once opened, its file.
struct OutputDeleter {
  void operator()(AVFormatContext* c) const {
    if (!c) return;
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// Routes FFmpeg's log away from standard error (once per process): the error lines a thread's
// FFmpeg calls log are kept, a few per thread, until the error they explain takes them
// (MediaError::ffmpegMessage). Lines below error level are dropped. FFmpeg may log from any
// thread; each thread keeps its own lines, so concurrent readers and writers never mix them.
void initializeLogging();

// The calling thread's kept log lines, oldest first, joined by "; " (empty when there are
// none); they are forgotten.
std::string takeLogLines();
// Forgets the calling thread's kept log lines, so that an operation starts without the lines
// of an earlier one.
void discardLogLines();

// Opens and probes a file; MediaError(openFailed) with FFmpeg's message otherwise.
InputPtr openInput(const std::filesystem::path& path);

MediaKind kindOf(const AVStream* stream);
// The stream index of the `index`-th stream of `kind`, or -1.
int streamIndexOf(const AVFormatContext* input, MediaKind kind, int index);
// Description of one stream as a track.
MediaTrackInfo describeStream(const AVFormatContext* input, int streamIndex);

// Makes the demuxer read only the stream at `streamIndex`.
void readOnlyStream(AVFormatContext* input, int streamIndex);
// An open decoder for `stream` (packet times in its time base); `threads` > 0 sets frame and
// slice threads. MediaError(decodeFailed) when there is no decoder for the codec or it fails.
CodecPtr openDecoder(const std::filesystem::path& path, const AVStream* stream, int threads = 0);

MediaTime toMediaTime(std::int64_t value, AVRational timeBase);
// A media time in a stream's time base, rounded to the nearest tick.
std::int64_t toStreamTime(const MediaTime& time, AVRational timeBase);

FramePtr makeFrame();
PacketPtr makePacket();

std::string fourCC(std::uint32_t tag);

}  // namespace qm::media
