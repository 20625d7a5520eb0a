#pragma once
// The frames of a video track at a constant rate, frame n starting at n / rate seconds (the
// first at zero, as MediaTrackInfo takes a track to start), and which of them a range of the
// track shows, the way VideoFrameReader and TrackCopier pick them: from the frame showing at
// the range's start to the last frame that starts before its end.
//
//   const FrameGrid grid{30000.0 / 1001};
//   grid.frameShowingAt(MediaTime{600, 600});    // 29: it shows from 0.968 s to 1.001 s
//   grid.lastFrameBefore(MediaTime{1200, 600});  // 59: frame 60 starts at 2.002 s
//
// A time within 5/10000 of a frame of a frame's start counts as that start: a frame's own time
// and its start computed from a single-precision rate differ by rounding only.

#include <cstdint>

#include "VADMedia/MediaTime.hpp"

namespace qm {

struct FrameGrid {
  double rate = 1;  // frames per second; below 1 (or NaN) counts as 1

  // The last frame that starts at or before `time`; 0 for a time before the first frame.
  std::int64_t frameShowingAt(const MediaTime& time) const;
  // The last frame that starts before `time`; -1 for a time at or before the first frame.
  std::int64_t lastFrameBefore(const MediaTime& time) const;
};

}  // namespace qm
