#include "VADMedia/VideoCopyStart.hpp"

#include <algorithm>
#include <optional>

#include "VADMedia/FFmpegSupport.hpp"

namespace qm::media {

namespace {

// What reading a video stream from a seek point up to the range's start found.
struct StartScan {
  int stream = 0;
  std::int64_t startTicks = 0;
  std::int64_t packetsRead = 0;
  std::optional<std::int64_t> keyFrameAt;  // packets before the latest key frame shown by the start
  bool done = false;                       // a frame shown at or after the start was read
};

// Reads the video streams from the input's current position until each has a frame shown at
// or after the range's start: after such a frame no key frame is shown by the start (a
// random-access picture is shown after every picture decoded before it). Each stream's key
// frame, when every stream has one.
std::optional<std::vector<std::int64_t>> keyFramesByStart(AVFormatContext* input, const std::filesystem::path& path,
                                                          std::vector<StartScan> scans) {
  PacketPtr packet = makePacket();
  const auto allDone = [&] { return std::all_of(scans.begin(), scans.end(), [](const StartScan& s) { return s.done; }); };
  while (!allDone()) {
    const int rc = av_read_frame(input, packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) throw MediaError(MediaError::Kind::decodeFailed, path, MediaError::ffmpegMessage(rc));
    for (StartScan& s : scans) {
      if (s.stream != packet->stream_index || s.done) continue;
      const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (t != AV_NOPTS_VALUE) {
        if ((packet->flags & AV_PKT_FLAG_KEY) && t <= s.startTicks) s.keyFrameAt = s.packetsRead;
        s.done = t >= s.startTicks;
      }
      ++s.packetsRead;
    }
    av_packet_unref(packet.get());
  }
  std::vector<std::int64_t> before;
  for (const StartScan& s : scans) {
    if (!s.keyFrameAt) return std::nullopt;
    before.push_back(*s.keyFrameAt);
  }
  return before;
}

// The input as the copy reads it: the same streams are read (they decide where a seek lands).
InputPtr openCopiedStreams(const std::filesystem::path& path, const std::vector<int>& copiedStreams) {
  InputPtr input = openInput(path);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const bool wanted = std::find(copiedStreams.begin(), copiedStreams.end(), static_cast<int>(i)) != copiedStreams.end();
    input->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  return input;
}

// The type of the first picture NAL unit (types 0 to 31) of an HEVC sample, or -1.
int pictureNalType(const AVPacket& packet, int nalLengthSize) {
  if (nalLengthSize < 1 || nalLengthSize > 4 || !packet.data) return -1;
  const auto size = static_cast<std::size_t>(std::max(packet.size, 0));
  const auto lengthBytes = static_cast<std::size_t>(nalLengthSize);
  std::size_t at = 0;
  while (at + lengthBytes < size) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | packet.data[at + i];
    at += lengthBytes;
    if (length < 2 || length > size - at) return -1;
    const int type = (packet.data[at] >> 1) & 0x3F;
    if (type < 32) return type;
    at += length;
  }
  return -1;
}

}  // namespace

VideoCopyStart VideoCopyStart::find(const std::filesystem::path& path, const std::vector<int>& copiedStreams,
                                    const std::vector<int>& videoStreams, const MediaTime& start) {
  InputPtr input = openCopiedStreams(path, copiedStreams);
  std::vector<StartScan> scans;
  for (const int s : videoStreams) scans.push_back({s, toStreamTime(start, input->streams[s]->time_base)});
  // A seek lands on the key frame decoded at or before a time; step back, further each time,
  // until every stream has a key frame shown by the start, or to the beginning of the file.
  std::int64_t target = toStreamTime(start, AVRational{1, AV_TIME_BASE});
  for (std::int64_t step = AV_TIME_BASE;; step *= 2) {
    if (target > 0 && av_seek_frame(input.get(), -1, target, AVSEEK_FLAG_BACKWARD) < 0) target = 0;
    if (target <= 0) input = openCopiedStreams(path, copiedStreams);
    if (auto before = keyFramesByStart(input.get(), path, scans)) return {std::max<std::int64_t>(target, 0), std::move(*before)};
    if (target <= 0) return {0, std::vector<std::int64_t>(videoStreams.size(), 0)};  // copied from the first frame
    target -= step;
  }
}

int hevcNalLengthSize(const std::uint8_t* extradata, int size) {
  // configurationVersion 1; lengthSizeMinusOne in the low bits of byte 21.
  if (!extradata || size < 23 || extradata[0] != 1) return 0;
  return (extradata[21] & 3) + 1;
}

bool isSkippedLeadingPicture(const AVPacket& packet, int nalLengthSize) {
  const int type = pictureNalType(packet, nalLengthSize);
  return type == 8 || type == 9;  // RASL_N, RASL_R
}

bool isRandomAccessPicture(const AVPacket& packet, int nalLengthSize) {
  const int type = pictureNalType(packet, nalLengthSize);
  return type >= 16 && type <= 23;  // BLA_W_LP ... CRA_NUT and the reserved IRAP types
}

}  // namespace qm::media
