/*
 * Ends each stream of a cut-short input at its last whole sample. The constructor notes each
 * stream's whole-until time, start() ends streams that begin past it, and pass() ends streams
 * whose next sample falls past it; ended streams are discarded and later packets ignored.
 */
#include "VADMedia/WholeSampleGate.hpp"

#include "VADMedia/WholeSamples.hpp"

namespace qm::media {

WholeSampleGate::WholeSampleGate(AVFormatContext* input) : input_(input), ended_(input->nb_streams, false) {
  for (unsigned i = 0; i < input->nb_streams; ++i) wholeUntil_.push_back(wholeUntilTicks(input, static_cast<int>(i)));
}

void WholeSampleGate::start(std::optional<std::int64_t> seekTarget) {
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* st = input_->streams[i];
    // Streams already discarded, and those whose samples are all whole, need no gate.
    if (st->discard == AVDISCARD_ALL || !wholeUntil_[i]) continue;
    const AVIndexEntry* first = nullptr;
    if (seekTarget)
      first = avformat_index_get_entry_from_timestamp(st, av_rescale_q(*seekTarget, AV_TIME_BASE_Q, st->time_base),
                                                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // With no seek, or no index entry at or before the target, reading starts at the first listed
    // sample.
    if (!first) first = avformat_index_get_entry(st, 0);
    if (first && first->timestamp >= *wholeUntil_[i]) end(static_cast<int>(i));
  }
}

void WholeSampleGate::pass(const AVPacket& packet) {
  const int s = packet.stream_index;
  if (s < 0 || s >= static_cast<int>(input_->nb_streams) || ended_[static_cast<std::size_t>(s)]) return;
  const std::optional<std::int64_t>& whole = wholeUntil_[static_cast<std::size_t>(s)];
  if (!whole) return;
  // A packet without a decode time cannot be placed in the index, so only its corrupt flag can end
  // the stream.
  if ((packet.flags & AV_PKT_FLAG_CORRUPT) ||
      (packet.dts != AV_NOPTS_VALUE && !listsSamplesBetween(input_->streams[s], packet.dts, *whole)))
    end(s);
}

void WholeSampleGate::end(int streamIndex) {
  input_->streams[streamIndex]->discard = AVDISCARD_ALL;
  ended_[static_cast<std::size_t>(streamIndex)] = true;
}

}  // namespace qm::media
