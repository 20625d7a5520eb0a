#pragma once
// What the still-frame renderer makes of one fisheye eye picture stored in a file: the output
// file, size, projection and field of view, the source lens (field of view, centre offset,
// Kannala-Brandt polynomial), a rotation and mirroring of the source about the lens centre and
// an optional correction quaternion. The values are stored as given; the renderer raises each
// output side to at least 16 and lowers it to at most maxOutputSide.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "ZIRUzadided/OutputProjectionKind.hpp"

namespace qm {

struct FisheyeERPFrameOptions {
  // Output sides are rendered within [minOutputSide, maxOutputSide] pixels. The upper bound
  // keeps width x height x 4 far from overflow and the buffer within reason; the largest
  // picture the alignment editor asks for is 5760 pixels wide.
  static constexpr int minOutputSide = 16;
  static constexpr int maxOutputSide = 8192;

  std::filesystem::path inputURL;   // the fisheye eye picture (PNG or JPEG)
  std::filesystem::path outputURL;  // where the PNG is written
  int outputWidth = 0;
  int outputHeight = 0;
  double inputFovDeg = 180;   // the lens's full field of view; its half lands on radius min(W, H)/2
  double outputFovDeg = 180;  // ERP: the span of the width and of the height; disk: its full angle
  double centerXOffsetNormalized = 0;  // lens-centre shift in source widths
  double centerYOffsetNormalized = 0;  // in source heights, positive moves the centre down
  double sourceRotationDeg = 0;        // rotation of the sampling offset about the lens centre
  bool mirrorX = false;                // negate the horizontal sampling offset (before the rotation)
  bool mirrorY = false;                // negate the vertical sampling offset (before the rotation)
  double distortionK1 = 0;
  double distortionK2 = 0;
  double distortionK3 = 0;
  double distortionK4 = 0;
  OutputProjectionKind projectionKind = OutputProjectionKind::equirectangular;
  // w, x, y, z applied to every output direction as q·d·q⁻¹; used only when it holds exactly
  // four numbers, and never normalized (callers pass a unit quaternion). Anything else: no turn.
  std::optional<std::vector<double>> correctionWXYZ;

  int effectiveOutputWidth() const { return std::clamp(outputWidth, minOutputSide, maxOutputSide); }
  int effectiveOutputHeight() const { return std::clamp(outputHeight, minOutputSide, maxOutputSide); }
};

}  // namespace qm
