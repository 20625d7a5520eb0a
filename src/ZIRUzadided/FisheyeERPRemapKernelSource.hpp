#pragma once
// OpenCL C source of the re-projection kernel `fisheyeERPRemap`, compiled at run time by
// FisheyeERPOpenCLRenderer.
//
// Arguments, in order:
//   0 __global const uchar* source        the eye's fisheye picture
//   1 ulong  sourceBytesPerRow
//   2 uint   sourceIsHalf                  0: 8-bit BGRA, 1: half-float RGBA
//   3 __global uchar* destination          the whole destination picture
//   4 ulong  destinationBytesPerRow
//   5 uint   destinationIsHalf
//   6 __constant float* parameters         the eye's 40-float parameter block
//   7 __global uint* invalidCounters       one counter per eye
//   8 uint   eyeIndex                      which counter this dispatch adds to
//   9 __global const float* columnSinCos   per-column sin and cos of the yaw (table variants)
//  10 __global const float* rowSinCos      per-row sin and cos of the pitch (table variants)
//  11 __local uchar* groupCounts           one byte per work item of the group
// Built with -D QM_LANES=16 a work item renders 16 consecutive pixels of a row, else 8; items
// outside outputWidth x outputHeight do nothing.

#include <string_view>

namespace qm {

std::string_view fisheyeERPRemapKernelSource();

}  // namespace qm
