#include "VADMedia/TrackCopier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "VADCore/FileIdentity.hpp"
#include "VADCore/OutputFolder.hpp"
#include "VADCore/PendingFile.hpp"
#include "VADMedia/FFmpegSupport.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"
#include "VADMedia/VideoCopyStart.hpp"
#include "VADMedia/WholeSampleGate.hpp"
#include "VADMedia/WholeSamples.hpp"

namespace qm {

using namespace media;

namespace {

struct Lane {
  int input = -1;
  int requestIndex = 0;
  AVStream* output = nullptr;
  int trackPosition = -1;  // among the written movie's tracks; -1: the muxer left it out
  bool video = false;
  bool audio = false;
  std::int64_t startTicks = 0;
  std::optional<std::int64_t> endTicks;
  bool ended = false;  // every packet the copy needs of this track is read
  // Video read from a seek point: packets before the key frame the copy starts with (left out).
  std::int64_t packetsBeforeStart = 0;
  // HEVC: the length of the samples' NAL unit length fields (0: not HEVC), and where the copy is
  // in the group of the picture it starts with. The leading pictures of that group that refer
  // to the group before it cannot be decoded, and are shown before the range: they are left out.
  int nalLengthSize = 0;
  enum class StartGroup { none, atStart, leading } startGroup = StartGroup::none;
  std::int64_t lastDts = AV_NOPTS_VALUE;  // of the last packet read, written or not
  // The earliest time of the frames shown at or after the range's end, whether written as
  // references or left out: when any of them was written, the track's presentation is cut
  // there, so the range's last frame keeps its own duration and no more.
  std::optional<std::int64_t> firstPastEndTicks;
  bool pastEndFramesWritten = false;
  // A data track whose sample entry FFmpeg's muxer cannot write: the source's entry, put in
  // place of the stand-in entry once the movie is written.
  std::optional<std::string> sourceEntry;
};

// A time in a stream's time base as a media time: exact for a time base of 1/n, else in
// microseconds, rounded down.
MediaTime presentationEnd(std::int64_t ticks, AVRational timeBase) {
  if (timeBase.num == 1 && timeBase.den > 0) return MediaTime{ticks, timeBase.den};
  return MediaTime{av_rescale_q_rnd(ticks, timeBase, AVRational{1, 1000000}, AV_ROUND_DOWN), 1000000};
}

// Data-track formats the QuickTime muxer writes a sample entry for.
bool muxerWritesEntry(std::uint32_t tag) { return tag == MKTAG('t', 'm', 'c', 'd') || tag == MKTAG('g', 'p', 'm', 'd'); }

// Whether a video packet comes before the picture the copy starts with, or is a leading
// picture of it that cannot be decoded; steps the lane past the start.
bool comesBeforeCopyStart(Lane& lane, const AVPacket& packet) {
  if (lane.packetsBeforeStart > 0) {
    --lane.packetsBeforeStart;
    return true;
  }
  switch (lane.startGroup) {
    case Lane::StartGroup::none: return false;
    case Lane::StartGroup::atStart: lane.startGroup = Lane::StartGroup::leading; return false;
    case Lane::StartGroup::leading:
      if (isRandomAccessPicture(packet, lane.nalLengthSize)) {
        lane.startGroup = Lane::StartGroup::none;
        return false;
      }
      return isSkippedLeadingPicture(packet, lane.nalLengthSize);
  }
  return false;
}

// Positions the input where the copy starts: the video lanes' packets before their starting
// key frames are counted out (VideoCopyStart); audio and data are read from the same seek
// point, which lies before the range's start. The seek target (AV_TIME_BASE units), if any.
std::optional<std::int64_t> seekToCopyStart(AVFormatContext* input, const std::filesystem::path& path,
                                            std::vector<Lane>& lanes, const MediaTime& start) {
  std::vector<int> copied, video;
  for (const Lane& l : lanes) {
    copied.push_back(l.input);
    if (l.video) video.push_back(l.input);
  }
  const VideoCopyStart copyStart = VideoCopyStart::find(path, copied, video, start);
  std::size_t v = 0;
  for (Lane& l : lanes) {
    if (!l.video) continue;
    l.packetsBeforeStart = copyStart.packetsBefore[v++];
    const AVCodecParameters* par = input->streams[l.input]->codecpar;
    if (par->codec_id == AV_CODEC_ID_HEVC) l.nalLengthSize = hevcNalLengthSize(par->extradata, par->extradata_size);
    if (l.nalLengthSize > 0) l.startGroup = Lane::StartGroup::atStart;
  }
  if (copyStart.seekTarget <= 0) return std::nullopt;
  av_seek_frame(input, -1, copyStart.seekTarget, AVSEEK_FLAG_BACKWARD);
  return copyStart.seekTarget;
}

}  // namespace

TrackCopyResult TrackCopier::copy(const TrackCopyRequest& request) {
  initializeLogging();
  const auto& out = request.outputPath;
  if (refersToSameFile(out, request.inputPath))
    throw MediaError(MediaError::Kind::invalidArgument, out, "it is the source file " + request.inputPath.string());
  InputPtr input = openInput(request.inputPath);
  TrackCopyResult result;
  std::vector<Lane> lanes;
  for (std::size_t i = 0; i < request.streamIndices.size(); ++i) {
    const int s = request.streamIndices[i];
    if (s < 0 || s >= static_cast<int>(input->nb_streams))
      throw MediaError(MediaError::Kind::trackNotFound, request.inputPath,
                       "no track at zero-based index " + std::to_string(s) + " (the file has " +
                           std::to_string(input->nb_streams) + ")");
    result.tracks.push_back(CopiedTrack{s, false, 0});
  }

  std::optional<OutputFolder> folder;
  std::optional<PendingFile> temporary;
  try {
    folder.emplace(out);
    temporary.emplace(out, ".mov");
  } catch (const std::system_error& e) {
    throw MediaError(MediaError::Kind::writeFailed, out, e.what());
  }
  auto fail = [&](int rc) -> void { throw MediaError(MediaError::Kind::writeFailed, out, MediaError::ffmpegMessage(rc)); };

  // Tracks the QuickTime muxer cannot describe are left out: try the header with every track,
  // and without the data tracks when that fails.
  OutputPtr output;
  for (int attempt = 0; attempt < 2; ++attempt) {
    lanes.clear();
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mov", temporary->path().c_str());
    if (rc < 0 || !raw) fail(rc);
    output.reset(raw);
    for (std::size_t i = 0; i < request.streamIndices.size(); ++i) {
      const int s = request.streamIndices[i];
      const AVStream* in = input->streams[s];
      const MediaKind kind = kindOf(in);
      if (attempt == 1 && kind != MediaKind::video && kind != MediaKind::audio) continue;
      const std::uint32_t tag = in->codecpar->codec_tag;
      Lane lane;
      lane.input = s;
      lane.requestIndex = static_cast<int>(i);
      lane.video = kind == MediaKind::video;
      lane.audio = kind == MediaKind::audio;
      if (kind == MediaKind::data && !muxerWritesEntry(tag)) {
        // Timed metadata such as the camera's "djmd" telemetry: the muxer writes a generic
        // metadata entry, which the source's own entry replaces once the movie is written.
        try {
          lane.sourceEntry = media::firstSampleEntry(request.inputPath, s);
        } catch (const std::exception&) {
          lane.sourceEntry.reset();
        }
        // Not an ISO file, or not the entry FFmpeg described: the track is left out.
        if (!lane.sourceEntry || lane.sourceEntry->size() < 16 || lane.sourceEntry->compare(4, 4, fourCC(tag)) != 0)
          continue;
      }
      lane.output = avformat_new_stream(output.get(), nullptr);
      if (!lane.output) throw std::bad_alloc();
      rc = avcodec_parameters_copy(lane.output->codecpar, in->codecpar);
      if (rc < 0) fail(rc);
      if (in->codecpar->codec_id != AV_CODEC_ID_NONE && av_codec_get_id(output->oformat->codec_tag, tag) != in->codecpar->codec_id)
        lane.output->codecpar->codec_tag = 0;
      if (lane.sourceEntry) lane.output->codecpar->codec_tag = MKTAG('g', 'p', 'm', 'd');
      lane.output->time_base = in->time_base;
      lane.output->avg_frame_rate = in->avg_frame_rate;
      lane.output->disposition = in->disposition;
      std::size_t size = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      if (const std::uint8_t* m = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size); m && size >= 36) {
        std::uint8_t* d = av_stream_new_side_data(lane.output, AV_PKT_DATA_DISPLAYMATRIX, size);
        if (d) std::memcpy(d, m, size);
      }
#pragma GCC diagnostic pop
      if (request.timeRange) {
        lane.startTicks = toStreamTime(request.timeRange->start, in->time_base);
        lane.endTicks = toStreamTime(request.timeRange->end(), in->time_base);
      }
      lanes.push_back(lane);
    }
    if (lanes.empty()) throw MediaError(MediaError::Kind::writeFailed, out, "none of the chosen tracks can be written");
    rc = avio_open(&output->pb, temporary->path().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) fail(rc);
    rc = avformat_write_header(output.get(), nullptr);
    if (rc >= 0) break;
    output.reset();
    if (attempt == 1) fail(rc);
  }

  for (unsigned i = 0; i < input->nb_streams; ++i) {
    bool wanted = false;
    for (const auto& l : lanes) wanted = wanted || l.input == static_cast<int>(i);
    input->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  std::optional<std::int64_t> seekTarget;
  if (request.timeRange && request.timeRange->start > MediaTime{0, 1})
    seekTarget = seekToCopyStart(input.get(), request.inputPath, lanes, request.timeRange->start);
  // In a file cut short each lane ends at its own last whole sample; the others read on.
  WholeSampleGate gate(input.get());
  gate.start(seekTarget);

  // The error of a lane that needs samples the file does not hold whole.
  auto cutShort = [&](const Lane& lane) {
    if (const auto ticks = wholeUntilTicks(input.get(), lane.input))
      return MediaError(MediaError::Kind::decodeFailed, request.inputPath,
                        cutShortDetail(toMediaTime(*ticks, input->streams[lane.input]->time_base)));
    return MediaError(MediaError::Kind::decodeFailed, request.inputPath,
                      "the file ends before the samples of its track " + std::to_string(lane.input) + " that are copied");
  };
  // Rebases a packet to the range's start and writes it to its lane's output stream. A sample
  // the file holds only in part is never written as if it were whole.
  auto writeOut = [&](Lane& lane, AVPacket* p) {
    if (p->flags & AV_PKT_FLAG_CORRUPT) throw cutShort(lane);
    if (p->pts != AV_NOPTS_VALUE) p->pts -= lane.startTicks;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= lane.startTicks;
    av_packet_rescale_ts(p, input->streams[lane.input]->time_base, lane.output->time_base);
    p->stream_index = lane.output->index;
    p->pos = -1;
    ++result.tracks[static_cast<std::size_t>(lane.requestIndex)].packetCount;
    const int rc = av_interleaved_write_frame(output.get(), p);
    if (rc < 0) fail(rc);
  };
  // Video frames shown at or after the range's end are held back: a frame inside the range
  // that comes later in decode order may refer to them, and then they are written before it.
  // A frame can follow at most 16 frames that are shown after it (the codecs' reorder limit),
  // so once more are held the lane is complete and the held frames are dropped. Frames kept
  // this way are not shown: the track's edit list ends before them.
  constexpr std::size_t kMaxReorder = 16;
  std::vector<std::vector<PacketPtr>> heldPastEnd(lanes.size());

  PacketPtr packet = makePacket();
  for (std::int64_t packetsRead = 1;; ++packetsRead) {
    // A range near the start of a long clip ends the copy there, not at the end of the file.
    if (std::all_of(lanes.begin(), lanes.end(), [](const Lane& l) { return l.ended; })) break;
    int rc = av_read_frame(input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) throw MediaError(MediaError::Kind::decodeFailed, request.inputPath, MediaError::ffmpegMessage(rc));
    if (request.packetObserver) request.packetObserver(packetsRead);
    gate.pass(*packet);
    Lane* lane = nullptr;
    for (auto& l : lanes)
      if (l.input == packet->stream_index) lane = &l;
    if (!lane || lane->ended || (lane->video && comesBeforeCopyStart(*lane, *packet))) {
      av_packet_unref(packet.get());
      continue;
    }
    if (packet->dts != AV_NOPTS_VALUE) lane->lastDts = packet->dts;
    // Sound ends at the last packet a file cut short holds whole.
    if (lane->audio && (packet->flags & AV_PKT_FLAG_CORRUPT)) {
      lane->ended = true;
      av_packet_unref(packet.get());
      continue;
    }
    const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    bool keep = true;
    if (request.timeRange && t != AV_NOPTS_VALUE) {
      if (lane->video) {
        auto& held = heldPastEnd[static_cast<std::size_t>(lane - lanes.data())];
        if (t >= *lane->endTicks) {
          lane->firstPastEndTicks = std::min(lane->firstPastEndTicks.value_or(t), t);
          if (held.size() >= kMaxReorder) {
            lane->ended = true;
            held.clear();
            av_packet_unref(packet.get());
          } else {
            held.push_back(makePacket());
            av_packet_move_ref(held.back().get(), packet.get());
          }
          continue;
        }
        for (auto& h : held) {
          lane->pastEndFramesWritten = true;
          writeOut(*lane, h.get());
        }
        held.clear();
      } else {
        keep = t < *lane->endTicks && (t + std::max<std::int64_t>(packet->duration, 0) > lane->startTicks ||
                                       (packet->duration <= 0 && t >= lane->startTicks));
        // Sound and data come in time order: the rest of the track lies past the end too.
        if (t >= *lane->endTicks) lane->ended = true;
      }
    }
    if (keep) writeOut(*lane, packet.get());
    av_packet_unref(packet.get());
  }
  // Pictures and data end only where the range does: a lane that ends before (at the last
  // sample the file holds whole) is cut short.
  for (const auto& l : lanes) {
    if (l.audio || l.ended) continue;
    std::optional<std::int64_t> after;
    if (l.lastDts != AV_NOPTS_VALUE) after = l.lastDts;
    if (listsSamplesBetween(input->streams[l.input], after, l.endTicks)) throw cutShort(l);
  }
  int rc = av_write_trailer(output.get());
  if (rc < 0) fail(rc);
  rc = avio_closep(&output->pb);
  if (rc < 0) fail(rc);
  output.reset();
  // The QuickTime muxer writes no track for a stream that received no packet (audio that ends
  // before the range, say): the movie's tracks are the lanes that wrote something, in order.
  int position = 0;
  for (auto& l : lanes)
    l.trackPosition = result.tracks[static_cast<std::size_t>(l.requestIndex)].packetCount > 0 ? position++ : -1;
  for (const auto& l : lanes) {
    if (l.trackPosition < 0 || !l.pastEndFramesWritten || !l.firstPastEndTicks) continue;
    const AVRational tb = input->streams[l.input]->time_base;
    try {
      media::endTrackPresentation(temporary->path(), l.trackPosition, presentationEnd(*l.firstPastEndTicks - l.startTicks, tb));
    } catch (const std::exception& e) {
      throw MediaError(MediaError::Kind::writeFailed, out, e.what());
    }
  }
  for (const auto& l : lanes) {
    if (l.trackPosition < 0 || !l.sourceEntry) continue;
    try {
      media::replaceFirstSampleEntry(temporary->path(), l.trackPosition, *l.sourceEntry);
    } catch (const std::exception& e) {
      throw MediaError(MediaError::Kind::writeFailed, out, e.what());
    }
  }
  try {
    temporary->commit();
  } catch (const std::system_error& e) {
    throw MediaError(MediaError::Kind::writeFailed, out, e.code().message());
  }
  folder->keep();
  for (const auto& l : lanes) result.tracks[static_cast<std::size_t>(l.requestIndex)].copied = l.trackPosition >= 0;
  return result;
}

}  // namespace qm
