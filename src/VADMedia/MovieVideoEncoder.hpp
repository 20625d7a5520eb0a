#pragma once
// An encoder that a MovieWriter drives in place of its own FFmpeg encoder, for streams that
// FFmpeg cannot make: it takes every frame's pictures (one per view) and hands back compressed
// samples, and it writes the video track's whole sample entry itself.

#include <cstdint>
#include <string>
#include <vector>

#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct EncodedVideoSample {
  std::vector<std::uint8_t> data;  // one sample as the movie stores it
  std::int64_t pts = 0;            // the frame index given to encode()
  bool keyFrame = false;
};

class MovieVideoEncoder {
 public:
  virtual ~MovieVideoEncoder() = default;
  virtual int viewCount() const = 0;  // pictures per frame
  // At most this many frames come out before an earlier one (the decode-time offset).
  virtual int reorderDepth() const = 0;
  // The decoder configuration record that the muxer puts into its provisional sample entry.
  virtual std::vector<std::uint8_t> codecConfiguration() const = 0;
  // Takes one frame's pictures (viewCount of them, in view order) at frame index `pts`.
  virtual std::vector<EncodedVideoSample> encode(const std::vector<PixelBuffer>& views, std::int64_t pts) = 0;
  // After the last frame: the samples the encoder completes next (at least one while it still
  // holds a frame), and an empty list once every frame is out. The writer calls it until the
  // list is empty, putting each sample into the file as it comes.
  virtual std::vector<EncodedVideoSample> flush() = 0;
  // The complete sample entry (size, format, boxes) of the finished movie's video track.
  virtual std::string sampleEntry() const = 0;
};

}  // namespace qm
