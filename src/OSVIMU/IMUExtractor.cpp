#include "OSVIMU/IMUExtractor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "OSVIMU/ProtoMessageView.hpp"
#include "VADContainer/ISOBoxParser.hpp"
#include "VADContainer/TrackParser.hpp"
#include "VADCore/UTF8Text.hpp"

namespace qm {
namespace {

constexpr const char* kTelemetryFormat = "djmd";

// The extractor's own read handle on the file, closed when it goes away (a failed close is
// ignored). Reads are positioned, so nothing depends on a current offset.
class SampleFile {
 public:
  explicit SampleFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "cannot read the attributes of " + path.string());
    }
    size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  ~SampleFile() { ::close(fd_); }
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  // Up to `length` bytes at `offset` into `out`; fewer at the end of the file, none past it.
  void read(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) const {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      throw std::system_error(EINVAL, std::generic_category(),
                              "cannot seek to offset " + std::to_string(offset) + " in " + path_.string());
    // Never allocate more than the file holds from there on.
    const std::uint64_t available = offset < size_ ? size_ - offset : 0;
    out.resize(static_cast<std::size_t>(std::min(length, available)));
    std::size_t filled = 0;
    while (filled < out.size()) {
      const std::uint64_t position = offset + filled;
      if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t n = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(position));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(),
                                "cannot read " + std::to_string(length) + " bytes at offset " +
                                    std::to_string(offset) + " in " + path_.string());
      }
      if (n == 0) break;  // the file ended (or shrank) early
      filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

using Bytes = std::span<const std::uint8_t>;

// Fields 1..4 of a quaternion message as w, x, y, z, when all four are there. One pass over
// the message; the first field of each number wins, as with the lookups one by one.
std::optional<QuaternionWXYZCandidate> completeQuaternion(Bytes message) {
  // The usual layout, four floats tagged 1 to 4 in order and nothing else, read directly.
  if (message.size() == 20 && message[0] == 0x0D && message[5] == 0x15 && message[10] == 0x1D &&
      message[15] == 0x25) {
    float v[4];
    for (int i = 0; i < 4; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, message.data() + 5 * i + 1, 4);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      v[i] = std::bit_cast<float>(bits);
    }
    return QuaternionWXYZCandidate{v[0], v[1], v[2], v[3]};
  }
  std::optional<float> c[4];
  auto cursor = ProtoMessageView(message).fields();
  ProtoFieldView f;
  while (cursor.next(f)) {
    if (f.wireType != 5 || f.number < 1 || f.number > 4) continue;
    auto& slot = c[f.number - 1];
    if (!slot) slot = std::bit_cast<float>(static_cast<std::uint32_t>(f.scalar));
  }
  if (!c[0] || !c[1] || !c[2] || !c[3]) return std::nullopt;
  return QuaternionWXYZCandidate{*c[0], *c[1], *c[2], *c[3]};
}

std::optional<std::uint64_t> firstVarintIn(std::optional<Bytes> message, std::int64_t number) {
  if (!message) return std::nullopt;
  return ProtoMessageView(*message).firstVarint(number);
}

// Samples read together: at most this many bytes in one read, skipping at most kMaxGapBytes
// of other tracks' data between two samples (reading a small gap costs less than a read).
constexpr std::uint64_t kMaxRunBytes = 8 << 20;
constexpr std::uint64_t kMaxGapBytes = 64 << 10;

// The end of the run of samples from `first` on that follow each other in the file with small
// gaps, each small enough to be telemetry, spanning at most kMaxRunBytes (a larger sample is a
// run of its own).
std::size_t contiguousRunEnd(const std::vector<LocatedSample>& samples, std::size_t first) {
  const std::uint64_t start = samples[first].offset;
  std::size_t end = first + 1;
  while (end < samples.size()) {
    const LocatedSample& previous = samples[end - 1];
    const LocatedSample& next = samples[end];
    const std::uint64_t previousEnd = previous.offset + previous.size;
    if (next.offset < previousEnd || next.offset - previousEnd > kMaxGapBytes ||
        next.size > IMUExtractor::maxSampleBytes || next.offset + next.size - start > kMaxRunBytes)
      break;
    ++end;
  }
  return end;
}

bool isFrameMessage(const ProtoFieldView& field) { return field.number == 3 && field.wireType == 2; }

// The first message payload of each of the given numbers (at most 16), in one pass.
template <std::size_t N>
std::array<std::optional<Bytes>, N> firstMessages(Bytes message, const std::array<std::int64_t, N>& numbers) {
  std::array<std::optional<Bytes>, N> out{};
  auto cursor = ProtoMessageView(message).fields();
  ProtoFieldView f;
  while (cursor.next(f)) {
    if (f.wireType != 2) continue;
    for (std::size_t i = 0; i < N; ++i)
      if (f.number == numbers[i] && !out[i]) out[i] = f.data;
  }
  return out;
}

}  // namespace

std::vector<IMUExtractor::SampleTiming> IMUExtractor::sampleTimings(const MediaTrack& track, std::size_t sampleCount) {
  std::vector<SampleTiming> timings(sampleCount);
  if (!track.mdhdTimescale || *track.mdhdTimescale == 0) return timings;
  const double timescale = *track.mdhdTimescale;
  double ticks = 0;  // a crafted table can exceed 64-bit integers; exactness does not matter then
  std::size_t next = 0;
  for (const TimeToSampleEntry& row : track.sampleTable.timeToSamples)
    for (std::uint32_t k = 0; k < row.sampleCount && next < sampleCount; ++k) {
      timings[next++] = {ticks / timescale, row.sampleDelta / timescale};
      ticks += row.sampleDelta;
    }
  return timings;
}

std::optional<PhysicalQuaternionWindow> IMUExtractor::extractPhysicalQuaternionWindow(
    std::span<const std::uint8_t> windowRoot) {
  const auto [a, front] = firstMessages<2>(windowRoot, {2, 3});
  if (!a) return std::nullopt;
  const auto w = ProtoMessageView(*a).firstMessage(1);
  if (!w) return std::nullopt;

  PhysicalQuaternionWindow result;
  // Collected in a reused list first, so the window's own list is allocated once at its size.
  static thread_local std::vector<QuaternionWXYZCandidate> quaternions;
  quaternions.clear();
  std::optional<std::uint64_t> timestamp, packetIndex;
  std::optional<float> readout;
  auto cursor = ProtoMessageView(*w).fields();
  ProtoFieldView f;
  while (cursor.next(f)) {
    if (f.number == 3 && f.wireType == 2) {
      if (auto q = completeQuaternion(f.data)) quaternions.push_back(*q);
    } else if (f.number == 1 && f.wireType == 0 && !timestamp) {
      timestamp = f.scalar;
    } else if (f.number == 2 && f.wireType == 0 && !packetIndex) {
      packetIndex = f.scalar;
    } else if (f.number == 4 && f.wireType == 5 && !readout) {
      readout = std::bit_cast<float>(static_cast<std::uint32_t>(f.scalar));
    }
  }
  if (quaternions.empty()) return std::nullopt;
  result.quaternions.assign(quaternions.begin(), quaternions.end());
  result.frontIndexCandidate = firstVarintIn(front, 1);
  result.imuTimestampRaw = timestamp;
  result.packetIndexCandidate = packetIndex;
  result.rollingReadoutMillisecondsCandidate = readout;
  result.quaternionCount = static_cast<std::int64_t>(result.quaternions.size());
  return result;
}

std::optional<DJIFrameIMUPacket> IMUExtractor::extractPacket(std::span<const std::uint8_t> frameMessage,
                                                            const LocatedSample& sample, std::int64_t packetIndex) {
  const auto [headerBytes, stateBytes, windowBytes] = firstMessages<3>(frameMessage, {1, 2, 3});

  std::optional<PhysicalQuaternionWindow> window;
  if (windowBytes) window = extractPhysicalQuaternionWindow(*windowBytes);

  std::optional<QuaternionWXYZCandidate> fused;
  std::optional<Vector3Candidate> gravity;
  std::optional<std::uint64_t> readout;
  if (stateBytes) {
    const auto [q, g, r] = firstMessages<3>(*stateBytes, {9, 10, 6});
    if (q) fused = completeQuaternion(*q);
    if (g) {
      const ProtoMessageView fields(*g);
      Vector3Candidate v{fields.firstFloat32(2), fields.firstFloat32(3), fields.firstFloat32(4)};
      if (v.x || v.y || v.z) gravity = v;
    }
    readout = firstVarintIn(r, 1);
  }

  if (!window && !fused && !gravity && !readout) return std::nullopt;

  DJIFrameIMUPacket packet;
  packet.sampleIndex = sample.index;
  packet.sampleOffset = sample.offset;
  packet.packetIndexWithinSample = packetIndex;
  packet.frameIndexCandidate = firstVarintIn(headerBytes, 1);
  packet.frameTimestampRaw = firstVarintIn(headerBytes, 2);
  packet.readoutTimeMicrosecondsCandidate = readout;
  packet.fusedQuaternionCandidate = fused;
  packet.gravityCandidate = gravity;
  packet.physicalQuaternionWindow = std::move(window);
  return packet;
}

std::vector<DJIFrameIMUPacket> IMUExtractor::extractPackets(std::span<const std::uint8_t> sampleBytes,
                                                            const LocatedSample& sample) {
  std::vector<DJIFrameIMUPacket> packets;
  std::int64_t index = 0;
  auto cursor = ProtoMessageView(sampleBytes).fields();
  ProtoFieldView field;
  while (cursor.next(field)) {
    if (!isFrameMessage(field)) continue;
    if (auto packet = extractPacket(field.data, sample, index)) packets.push_back(std::move(*packet));
    ++index;
  }
  for (DJIFrameIMUPacket& packet : packets) packet.sampleFrameMessageCount = index;
  return packets;
}

IMUExtractionReport IMUExtractor::extract(const std::filesystem::path& inputURL) const {
  const ISOBoxParser parser(inputURL, ISOBoxParser::defaultMaxStoredPayloadBytes);
  const std::vector<MediaTrack> tracks = TrackParser::parseTracks(parser.parse());
  const SampleFile file(inputURL);

  IMUExtractionReport report;
  report.inputPath = pathText(inputURL);
  std::int64_t packetTotal = 0;
  std::vector<std::uint8_t> buffer;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const MediaTrack& track = tracks[t];
    if (track.kind != TrackKind::metadata || track.sampleDescriptions.empty() ||
        track.sampleDescriptions.front().format != kTelemetryFormat)
      continue;

    IMUTrackExtraction entry;
    entry.trackIndex = static_cast<std::int64_t>(t);
    entry.trackID = track.trackID;
    entry.format = track.sampleDescriptions.front().format;
    const std::vector<LocatedSample> samples =
        SampleLocator::locateSamples(track.sampleTable, std::nullopt, parser.fileSize());
    entry.sampleCount = static_cast<std::int64_t>(samples.size());
    const std::vector<SampleTiming> timings = sampleTimings(track, samples.size());
    entry.packets.reserve(samples.size());
    // Samples that follow each other in the file (a chunk's samples are contiguous) are read
    // together, so a clip costs a few large reads instead of one per frame.
    for (std::size_t first = 0; first < samples.size();) {
      const std::size_t end = contiguousRunEnd(samples, first);
      const std::uint64_t runStart = samples[first].offset;
      const std::uint64_t runBytes = samples[end - 1].offset + samples[end - 1].size - runStart;
      // A sample claiming more than any telemetry sample needs is damaged: it is not read.
      if (end == first + 1 && samples[first].size > maxSampleBytes) {
        ++first;
        continue;
      }
      file.read(runStart, runBytes, buffer);
      for (std::size_t i = first; i < end; ++i) {
        const LocatedSample& sample = samples[i];
        const std::uint64_t at = sample.offset - runStart;  // samples of a run only go forward
        // Near a cut-off end of the file a sample gets the bytes that are there.
        const std::size_t begin = static_cast<std::size_t>(std::min<std::uint64_t>(at, buffer.size()));
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(sample.size, buffer.size() - begin));
        for (DJIFrameIMUPacket& packet : extractPackets(std::span(buffer).subspan(begin, length), sample)) {
          packet.sampleTimeSeconds = timings[i].startSeconds;
          packet.sampleDurationSeconds = timings[i].durationSeconds;
          if (packet.physicalQuaternionWindow) ++entry.physicalQuaternionWindowCount;
          if (packet.fusedQuaternionCandidate) ++entry.fusedQuaternionCount;
          if (packet.readoutTimeMicrosecondsCandidate) ++entry.readoutTimeCount;
          entry.packets.push_back(std::move(packet));
        }
      }
      first = end;
    }
    entry.decodedFramePacketCount = static_cast<std::int64_t>(entry.packets.size());
    packetTotal += entry.decodedFramePacketCount;
    report.tracks.push_back(std::move(entry));
  }
  report.status = packetTotal > 0 ? IMUExtractionReport::kStatusDecoded : IMUExtractionReport::kStatusNothingDecoded;
  return report;
}

}  // namespace qm
