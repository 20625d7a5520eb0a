#include "VADMedia/FrameGrid.hpp"

#include <cmath>

#include "VADCore/NumberText.hpp"

namespace qm {
namespace {

// Far inside exact doubles.
constexpr std::int64_t kLastGridFrame = std::int64_t{1} << 50;
// In frames: half the smallest gap between a frame's start and a time at timescale 600 that is
// not that start, at the NTSC-style rates (1/1001 of a frame at 24000/1001, 30000/1001 and
// 60000/1001 fps). Frame starts computed from such a rate rounded to single precision stay
// closer than this for the first 100000 frames at 30000/1001 fps and 18000 at 24000/1001.
constexpr double kSameInstant = 5e-4;

// `time` in frames of the grid.
double framePosition(const MediaTime& time, double rate) {
  const double perSecond = rate >= 1.0 ? rate : 1.0;
  return static_cast<double>(time.value) * perSecond / static_cast<double>(time.timescale > 0 ? time.timescale : 1);
}

}  // namespace

std::int64_t FrameGrid::frameShowingAt(const MediaTime& time) const {
  return roundClamped(std::floor(framePosition(time, rate) + kSameInstant), 0, kLastGridFrame, 0);
}

std::int64_t FrameGrid::lastFrameBefore(const MediaTime& time) const {
  return roundClamped(std::ceil(framePosition(time, rate) - kSameInstant), 0, kLastGridFrame, 0) - 1;
}

}  // namespace qm
