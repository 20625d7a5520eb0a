#pragma once
// Reads several streams of a file cut short together so that each ends at its own last whole
// sample. Internal to the media layer (TrackCopier).
//
// FFmpeg's MOV demuxer hands over the samples of the streams it reads in file order while
// their decode times lie within a second of each other, and in decode-time order otherwise.
// A sample that lies wholly past the end of the file ends the reading of every stream
// (AVERROR_EOF), so a stream that trails the others in the file by more than a second (the
// sound, written in smaller steps than the pictures) would end them at its own cut, before
// their whole samples are read. The gate therefore discards a stream (AVDISCARD_ALL) as soon
// as its next sample is not whole: the demuxer then steps over its samples without reading
// them, and the other streams read on.
//
//   WholeSampleGate gate(input);
//   gate.start(seekTarget);                    // after opening or seeking, before reading
//   while (av_read_frame(input, packet) == 0) {
//     gate.pass(*packet);                      // may end the packet's stream after this packet
//     ...
//   }

#include <cstdint>
#include <optional>
#include <vector>

#include "VADMedia/FFmpegSupport.hpp"

namespace qm::media {

class WholeSampleGate {
 public:
  // Notes each stream's whole-until time (wholeUntilTicks); the streams read are those not
  // discarded when start() is called.
  explicit WholeSampleGate(AVFormatContext* input);

  // Before the first read: reading begins with each stream's first sample (`seekTarget` none)
  // or, after av_seek_frame to `seekTarget` (AV_TIME_BASE units, backward), with the sample at
  // or before that time. A stream whose first sample is not whole ends at once.
  void start(std::optional<std::int64_t> seekTarget);
  // After a packet is read: ends its stream when the stream's next sample is not whole.
  void pass(const AVPacket& packet);

 private:
  void end(int streamIndex);

  AVFormatContext* input_;
  std::vector<std::optional<std::int64_t>> wholeUntil_;  // per stream, in its time base
  std::vector<bool> ended_;
};

}  // namespace qm::media
