#include "OSVMVHEVCBridge/MVHEVCMovieReader.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "OSVMVHEVCBridge/HEVCSliceHeader.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"
#include "OSVMVHEVCBridge/MVHEVCParameterSetReader.hpp"
#include "OSVMVHEVCBridge/MVHEVCSampleEntry.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "VADMedia/DecodedFrameConverter.hpp"
#include "VADMedia/FFmpegSupport.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"

namespace qm {

using namespace media;

namespace {

const HEVCNalUnit* firstOfType(const std::vector<HEVCNalUnit>& nals, int type) {
  for (const auto& nal : nals)
    if (nal.header().type == type) return &nal;
  return nullptr;
}

// The NAL units of a sample whose units carry `lengthSize`-byte big-endian sizes.
std::vector<HEVCNalUnit> splitSample(const std::uint8_t* data, std::size_t size, int lengthSize) {
  std::vector<HEVCNalUnit> out;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < static_cast<std::size_t>(lengthSize))
      throw MVHEVCError(MVHEVCError::Kind::malformedStream, "HEVC sample ends inside a NAL unit length");
    std::size_t n = 0;
    for (int i = 0; i < lengthSize; ++i) n = (n << 8) | data[at++];
    if (n > size - at) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "HEVC sample NAL unit runs past the sample");
    out.push_back(HEVCNalUnit{HEVCBytes(data + at, data + at + n)});
    at += n;
  }
  return out;
}

// The track's sample entry, read from the file's own box tree. FFmpeg opens a file whose boxes
// run past its end (a copy that stopped early), but the box tree then does not add up.
std::optional<std::string> sampleEntryOf(const std::filesystem::path& path, int streamIndex) {
  try {
    return firstSampleEntry(path, streamIndex);
  } catch (const std::exception& e) {
    throw MediaError(MediaError::Kind::decodeFailed, path,
                     std::string("the file is damaged or cut short (") + e.what() + ")");
  }
}

// Names a file that can be read but whose box tree does not add up (a box runs past the end,
// or there is no whole 'moov') as damaged or cut short. Where FFmpeg refuses such a copy it
// says "moov atom not found", and where it opens one it may find no video track, or one of no
// known codec: none of these tells the user what happened to the file. A file that cannot be read is left to FFmpeg's
// own reason (not there, a folder, no permission).
void requireWholeMovie(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path, std::ios::binary).is_open()) return;
  (void)sampleEntryOf(path, 0);
}

}  // namespace

struct MVHEVCMovieReader::Impl {
  // One view's decoder: Annex B access units in, pictures out.
  struct ViewDecoder {
    CodecPtr codec;
    std::vector<HEVCNalUnit> parameterSets;
    bool started = false;

    void open(int threads) {
      const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
      if (!decoder) throw MediaError(MediaError::Kind::decodeFailed, {}, "no HEVC decoder");
      codec.reset(avcodec_alloc_context3(decoder));
      if (!codec) throw std::bad_alloc();
      codec->thread_count = threads;
      codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      if (int rc = avcodec_open2(codec.get(), decoder, nullptr); rc < 0)
        throw MediaError(MediaError::Kind::decodeFailed, {}, MediaError::ffmpegMessage(rc));
    }
  };

  std::filesystem::path path;
  MVHEVCMovieReaderOptions options;
  InputPtr input;
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  MediaTrackInfo track;
  int nalLengthSize = 4;
  std::optional<MVHEVCSingleLayerParameterSets> sets;  // with a second layer
  ViewDecoder base, layer;
  PacketPtr packet = makePacket();
  std::optional<DecodedFrameConverter> converter;

  bool inputDone = false, finished = false;
  std::deque<FramePtr> baseFrames;
  std::map<std::int64_t, FramePtr> layerFrames;  // by time
  std::set<std::int64_t> layerTimes;             // access units that carry layer 1

  [[noreturn]] void fail(const std::string& detail) {
    finished = true;
    throw MediaError(MediaError::Kind::decodeFailed, path, detail);
  }

  static std::int64_t timeOf(const AVFrame* f) { return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp; }

  void receive(ViewDecoder& view, bool isBase) {
    for (;;) {
      FramePtr frame = makeFrame();
      const int rc = avcodec_receive_frame(view.codec.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) fail(MediaError::ffmpegMessage(rc));
      if (isBase) baseFrames.push_back(std::move(frame));
      else layerFrames[timeOf(frame.get())] = std::move(frame);
    }
  }

  void send(ViewDecoder& view, bool isBase, std::vector<HEVCNalUnit> nals, bool irap, const AVPacket& source) {
    if (irap || !view.started) nals.insert(nals.begin(), view.parameterSets.begin(), view.parameterSets.end());
    view.started = true;
    const HEVCBytes bytes = annexB(nals);
    PacketPtr p = makePacket();
    if (int rc = av_new_packet(p.get(), static_cast<int>(bytes.size())); rc < 0) fail(MediaError::ffmpegMessage(rc));
    std::copy(bytes.begin(), bytes.end(), p->data);
    p->pts = source.pts;
    p->dts = source.dts;
    p->flags = source.flags;
    for (;;) {
      const int rc = avcodec_send_packet(view.codec.get(), p.get());
      if (rc == AVERROR(EAGAIN)) {
        receive(view, isBase);
        continue;
      }
      if (rc < 0) fail(MediaError::ffmpegMessage(rc));
      break;
    }
    receive(view, isBase);
  }

  // Splits one sample into its two views and feeds the decoders.
  void feed(const AVPacket& p) {
    std::vector<HEVCNalUnit> baseNals, layerNals;
    bool baseIrap = false, layerIrap = false, sawBaseSlice = false, sawLayerSlice = false;
    try {
      for (auto& nal : splitSample(p.data, static_cast<std::size_t>(p.size), nalLengthSize)) {
        const HEVCNalHeader h = nal.header();
        if (h.layerId == 0) {
          if (h.isVCL() && !sawBaseSlice) {
            baseIrap = h.isIRAP();
            sawBaseSlice = true;
          }
          baseNals.push_back(std::move(nal));
        } else if (h.layerId == 1 && h.isVCL() && sets) {
          if (!sawLayerSlice) {
            layerIrap = h.isIRAP();
            sawLayerSlice = true;
          }
          const HEVCSliceContext context{&sets->layerSpsFields, &sets->layerPpsFields, true};
          layerNals.push_back(rewriteSecondLayerSliceAsSingleLayer(nal, context));
        }
        // Layer-1 parameter sets and SEI, and NAL units of further layers, are not decoded.
      }
    } catch (const MVHEVCError&) {
      finished = true;
      throw;
    }
    std::erase_if(baseNals, [](const HEVCNalUnit& nal) { return isParameterSet(nal.header().type); });
    if (!sawBaseSlice) fail("an access unit without a base-layer picture");
    send(base, true, std::move(baseNals), baseIrap, p);
    if (sawLayerSlice) {
      layerTimes.insert(p.pts);
      send(layer, false, std::move(layerNals), layerIrap, p);
    }
  }

  // Reads one sample of the track, or drains the decoders at the end.
  void readMore() {
    for (;;) {
      const int rc = av_read_frame(input.get(), packet.get());
      if (rc == AVERROR_EOF) {
        inputDone = true;
        for (ViewDecoder* view : {&base, &layer}) {
          if (!view->codec) continue;
          avcodec_send_packet(view->codec.get(), nullptr);
          receive(*view, view == &base);
        }
        return;
      }
      if (rc < 0) fail(MediaError::ffmpegMessage(rc));
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet.get());
        continue;
      }
      if (packet->flags & AV_PKT_FLAG_CORRUPT) {
        av_packet_unref(packet.get());
        fail("a video sample is damaged or cut short");
      }
      try {
        feed(*packet);
      } catch (...) {
        av_packet_unref(packet.get());
        throw;
      }
      av_packet_unref(packet.get());
      return;
    }
  }

  std::vector<std::uint8_t> planes(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const int size = av_image_get_buffer_size(format, f->width, f->height, 1);
    if (size < 0) fail(MediaError::ffmpegMessage(size));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    const int rc = av_image_copy_to_buffer(out.data(), size, f->data, f->linesize, format, f->width, f->height, 1);
    if (rc < 0) fail(MediaError::ffmpegMessage(rc));
    return out;
  }

  void addView(MVHEVCDecodedSample& sample, const AVFrame* f, std::int64_t layerID, bool left) {
    MVHEVCTagCollection tags;
    OSVMVHEVCCreateTagCollection(layerID, left, &tags, nullptr);
    PixelBuffer pixels;
    try {
      pixels = converter->convert(f);
    } catch (...) {
      finished = true;
      throw;
    }
    sample.sampleBuffer.taggedBufferGroup->entries.push_back({std::move(tags), std::move(pixels)});
    if (options.keepPlanarYUV) sample.planarYUV.push_back(planes(f));
  }

  std::optional<MVHEVCDecodedSample> next() {
    while (!finished) {
      if (!baseFrames.empty()) {
        const std::int64_t t = timeOf(baseFrames.front().get());
        const bool hasLayer = layerTimes.count(t) > 0;
        auto layerFrame = layerFrames.find(t);
        if (!hasLayer || layerFrame != layerFrames.end()) {
          MVHEVCDecodedSample sample;
          sample.presentationTime = toMediaTime(t, timeBase);
          sample.sampleBuffer.taggedBufferGroup.emplace();
          FramePtr left = std::move(baseFrames.front());
          baseFrames.pop_front();
          addView(sample, left.get(), 0, true);
          if (hasLayer) {
            FramePtr right = std::move(layerFrame->second);
            layerFrames.erase(layerFrame);
            layerTimes.erase(t);
            addView(sample, right.get(), 1, false);
          }
          return sample;
        }
        if (inputDone)
          fail("the second view of the picture at " + std::to_string(toMediaTime(t, timeBase).seconds()) +
               " s did not decode");
      } else if (inputDone) {
        finished = true;
        break;
      }
      readMore();
    }
    return std::nullopt;
  }
};

MVHEVCMovieReader::MVHEVCMovieReader(const std::filesystem::path& path, int videoTrackIndex,
                                     MVHEVCMovieReaderOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = path;
  m.options = options;
  try {
    m.input = openInput(path);
  } catch (const MediaError&) {
    requireWholeMovie(path);
    throw;
  }
  m.streamIndex = streamIndexOf(m.input.get(), MediaKind::video, videoTrackIndex);
  if (m.streamIndex < 0) {
    requireWholeMovie(path);
    throw MediaError(MediaError::Kind::trackNotFound, path, "no video track at zero-based index " + std::to_string(videoTrackIndex));
  }
  for (unsigned i = 0; i < m.input->nb_streams; ++i)
    m.input->streams[i]->discard = static_cast<int>(i) == m.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* st = m.input->streams[m.streamIndex];
  m.timeBase = st->time_base;
  m.track = describeStream(m.input.get(), m.streamIndex);
  if (st->codecpar->codec_id != AV_CODEC_ID_HEVC) {
    // A cut inside a track's boxes can leave FFmpeg a video stream of no known codec.
    requireWholeMovie(path);
    throw MediaError(MediaError::Kind::decodeFailed, path, "the video track is " + m.track.codecName + ", not HEVC");
  }

  const std::optional<std::string> entry = sampleEntryOf(path, m.streamIndex);
  if (!entry) throw MediaError(MediaError::Kind::decodeFailed, path, "the video track has no sample entry");
  const MVHEVCSampleEntryConfiguration config = readMVHEVCSampleEntry(*entry);
  m.nalLengthSize = config.nalLengthSize;
  const HEVCNalUnit* vps = firstOfType(config.baseNalUnits, kHEVCNalVps);
  const HEVCNalUnit* sps = firstOfType(config.baseNalUnits, kHEVCNalSps);
  const HEVCNalUnit* pps = firstOfType(config.baseNalUnits, kHEVCNalPps);
  if (!vps || !sps || !pps) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "'hvcC' lacks a VPS, SPS or PPS");
  const int threads = options.threads > 0 ? options.threads
                                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  m.base.open(threads);
  if (config.hasLayerConfiguration) {
    const HEVCNalUnit* layerSps = firstOfType(config.layerNalUnits, kHEVCNalSps);
    const HEVCNalUnit* layerPps = firstOfType(config.layerNalUnits, kHEVCNalPps);
    if (!layerSps || !layerPps) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "'lhvC' lacks an SPS or PPS");
    m.sets = readMVHEVCParameterSets(*vps, *sps, *pps, *layerSps, *layerPps);
    m.base.parameterSets = m.sets->baseStreamSets();
    m.layer.parameterSets = m.sets->layerStreamSets();
    m.layer.open(threads);
  } else {
    m.base.parameterSets = {*vps, *sps, *pps};
  }
  m.converter.emplace(options.pixelFormat, threads, path);
}

MVHEVCMovieReader::~MVHEVCMovieReader() = default;
MVHEVCMovieReader::MVHEVCMovieReader(MVHEVCMovieReader&&) noexcept = default;
MVHEVCMovieReader& MVHEVCMovieReader::operator=(MVHEVCMovieReader&&) noexcept = default;

const MediaTrackInfo& MVHEVCMovieReader::track() const { return impl_->track; }
bool MVHEVCMovieReader::hasSecondLayer() const { return impl_->sets.has_value(); }

std::optional<MVHEVCDecodedSample> MVHEVCMovieReader::next() { return impl_->next(); }

}  // namespace qm
