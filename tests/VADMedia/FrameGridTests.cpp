#include <gtest/gtest.h>

#include "VADMedia/FrameGrid.hpp"

namespace qm {
namespace {

TEST(FrameGrid, FramesAtAndAroundFrameStarts) {
  const double ntsc = static_cast<double>(static_cast<float>(30000.0 / 1001));  // as tracks report it
  struct Case {
    double rate;
    MediaTime time;
    std::int64_t showing, lastBefore;
  };
  const Case cases[] = {
      {30, {1200, 600}, 60, 59},          // on frame 60's start
      {30, {1206, 600}, 60, 60},          // in its first half
      {30, {1212, 600}, 60, 60},          // in its second half
      {ntsc, {1001, 600}, 50, 49},        // on frame 50's start, 1.668333 s
      {ntsc, {1000, 600}, 49, 49},        // a tick before it
      {ntsc, {1201, 600}, 59, 59},        // a third of a millisecond before frame 60 (2.002 s)
      {ntsc, {600, 600}, 29, 29},         // frame 29 shows from 0.968 s to 1.001 s
      {ntsc, {2002000, 600}, 100000, 99999},  // frame 100000's start, 55 minutes in
      {ntsc, {2001999, 600}, 99999, 99999},
      {30, {0, 600}, 0, -1},
      {30, {-600, 600}, 0, -1},           // before the first frame
      {0.5, {1, 1}, 1, 0},                // a rate below 1 counts as 1
  };
  for (const Case& c : cases) {
    const FrameGrid grid{c.rate};
    EXPECT_EQ(grid.frameShowingAt(c.time), c.showing) << c.time.value << "/" << c.time.timescale << " s at " << c.rate;
    EXPECT_EQ(grid.lastFrameBefore(c.time), c.lastBefore) << c.time.value << "/" << c.time.timescale << " s at " << c.rate;
  }
}

}  // namespace
}  // namespace qm
