/*
 * Checks the OpenCL fisheye-to-panorama renderer against reference results. Each test builds
 * source pictures, renders them on the device through render, renderBGRA or renderStereo, and
 * compares the pixels and invalid-pixel ratios. The references are FisheyeERPRemapParameters::make
 * followed by FisheyeERPRemapKernel::renderEye, or the CPU FisheyeERPPixelRenderer. Most tests
 * share the renderers cached by renderer(), so whatever state a renderer keeps between calls
 * carries over from one test to the next. Other tests cover borrowed memory off word alignment,
 * bytes outside the destination rectangle, device-buffer reuse across frames, half-float bit
 * patterns, and the refusals and message texts for bad requests.
 */
#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "testkit/CoordinatePicture.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"

namespace qm {
namespace {

using Renderer = FisheyeERPOpenCLRenderer;
using Request = FisheyeERPOpenCLRenderer::EyeRenderRequest;
using Kind = FisheyeERPOpenCLRendererError::Kind;
using std::numbers::pi;

// Building the kernel takes about a second on a CPU device: one renderer per work-item width
// (0: the device's own choice) serves the tests.
Renderer& renderer(std::size_t pixelsPerWorkItem = 0) {
  // The map lives for the whole test run, so a renderer built by one test serves every later test
  // that asks for the same width; std::map never moves its nodes, so returned references stay
  // valid as other widths are added.
  static std::map<std::size_t, Renderer> shared;
  // Only a missing width builds a renderer; the new one is moved into the map and the emplace
  // result's iterator replaces the failed lookup.
  auto found = shared.find(pixelsPerWorkItem);
  if (found == shared.end())
    found = shared.emplace(pixelsPerWorkItem, Renderer(OpenCLDevice::preferred(), pixelsPerWorkItem)).first;
  // Callers get a reference, not a copy, so they share the cached renderer and any buffers it
  // keeps.
  return found->second;
}

// Both kernel widths give the same picture, whichever the device would choose.
constexpr std::size_t kWorkItemWidths[] = {8, 16};

// Sets only the output size, both fields of view and the projection; every other option keeps its
// default, which tests change afterwards where needed.
FisheyeERPPixelRenderOptions options(int width, int height, OutputProjectionKind kind, double inputFov = 190,
                                     double outputFov = 180) {
  // Both FOV defaults (190 in, 180 out) give a lens slightly wider than the output, so most output
  // pixels have a picture.
  FisheyeERPPixelRenderOptions o;
  o.outputWidth = width;
  o.outputHeight = height;
  o.inputFovDeg = inputFov;
  o.outputFovDeg = outputFov;
  o.projectionKind = kind;
  return o;
}

// A smooth colour field with a little alpha variation: bilinear samples of it change slowly, so
// float and double arithmetic agree to within rounding.
PixelBuffer texture(PixelFormat format, int width, int height, double phase) {
  // Writing through writeRGBA lets the same float field fill either pixel format, so BGRA8 and
  // RGBAHalf sources show the same picture up to each format's precision.
  PixelBuffer picture(format, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Colour channels stay within 0.05 to 0.95, away from clipping; alpha is 0 on every third
      // diagonal ((x + y) % 3 == 0) and 1 elsewhere, so alpha is blended and compared too.
      const float rgba[4] = {static_cast<float>(0.5 + 0.45 * std::sin(x * 0.11 + phase)),
                             static_cast<float>(0.5 + 0.45 * std::cos(y * 0.09 - phase)),
                             static_cast<float>(0.5 + 0.45 * std::sin((x + y) * 0.05 + 2 * phase)),
                             static_cast<float>((x + y) % 3 == 0 ? 0.0 : 1.0)};
      picture.writeRGBA(x, y, rgba);
    }
  }
  return picture;
}

// A picture filled with one byte value, to see what a call left alone.
PixelBuffer filled(PixelFormat format, int width, int height, std::uint8_t value) {
  // memset sets every byte, not every channel: an RGBAHalf picture filled with 77 holds the 16-bit
  // pattern of two 77 bytes in each channel, which is only used to spot bytes a call changed.
  PixelBuffer picture(format, width, height);
  std::memset(picture.data(), value, picture.byteCount());
  return picture;
}

// Different byte counts already make the pictures differ; otherwise every byte of the two buffers
// must match.
bool sameBytes(const PixelBuffer& a, const PixelBuffer& b) {
  return a.byteCount() == b.byteCount() && std::memcmp(a.data(), b.data(), a.byteCount()) == 0;
}

// Runs the callable and returns the kind of the renderer error it throws; any other exception
// escapes to gtest and fails the test.
template <typename F>
Kind kindOf(F&& f) {
  try {
    f();
  } catch (const FisheyeERPOpenCLRendererError& e) {
    return e.kind();
  }
  // Nothing thrown: the failure is recorded and commandFailed is returned only so the caller has a
  // value to compare.
  ADD_FAILURE() << "no FisheyeERPOpenCLRendererError";
  return Kind::commandFailed;
}

// Pixels of two pictures of the same size that differ by more than one 8-bit level in a colour
// channel (or at all in alpha).
int pixelsApart(const PixelBuffer& a, const PixelBuffer& b) {
  // Both pictures are read through readRGBA as floats, so buffers of different formats can be
  // compared; b must be at least as large as a, whose size sets the loop.
  int apart = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      float pa[4], pb[4];
      a.readRGBA(x, y, pa);
      b.readRGBA(x, y, pb);
      // Alpha has no tolerance, while each colour channel may differ by one 8-bit step plus a
      // small float allowance for rounding in readRGBA.
      bool near = pa[3] == pb[3];
      for (int c = 0; c < 3; ++c) near = near && std::fabs(pa[c] - pb[c]) <= 1.0f / 255.0f + 1e-6f;
      if (!near) ++apart;
    }
  }
  return apart;
}

// One combination for the stereo match test: output projection, whether the right eye gets a
// manual alignment, whether both eyes get rolling-shutter correction, and the source and
// destination formats.
struct MatchCase {
  OutputProjectionKind kind;
  bool aligned;
  bool rollingShutter;
  PixelFormat sourceFormat;
  PixelFormat destinationFormat;
};

// Builds the SCOPED_TRACE label, e.g. "erp aligned" with no rolling shutter, followed by the
// source and destination format codes joined by "->".
std::string describe(const MatchCase& c) {
  return std::string(c.kind == OutputProjectionKind::equirectangular ? "erp" : "disk") + (c.aligned ? " aligned" : "") +
         (c.rollingShutter ? " rolling-shutter" : "") + " " + fourCCText(c.sourceFormat) + "->" +
         fourCCText(c.destinationFormat);
}

// Two projections times two alignment choices times two rolling-shutter choices times four format
// pairs make 32 cases, each run at both work-item widths, 64 stereo renders in all.
TEST(FisheyeERPOpenCLRenderer, StereoCallMatchesTheReferenceStepsForEveryOutputAndFormat) {
  constexpr int outW = 48, outH = 40;
  // The four format pairs include both mixed ones, so conversion on load and on store are each
  // tested without the other.
  std::vector<MatchCase> cases;
  for (auto kind : {OutputProjectionKind::equirectangular, OutputProjectionKind::equidistantFisheye})
    for (bool aligned : {false, true})
      for (bool rollingShutter : {false, true})
        for (auto [s, d] : {std::pair{PixelFormat::BGRA8, PixelFormat::BGRA8},
                            std::pair{PixelFormat::RGBAHalf, PixelFormat::RGBAHalf},
                            std::pair{PixelFormat::BGRA8, PixelFormat::RGBAHalf},
                            std::pair{PixelFormat::RGBAHalf, PixelFormat::BGRA8}})
          cases.push_back({kind, aligned, rollingShutter, s, d});

  // Every field is away from its default, so any alignment term the device ignored would move the
  // right eye's picture.
  ManualEyeAlignment alignment;
  alignment.translateXNormalized = 0.04;
  alignment.translateYNormalized = -0.03;
  alignment.rollDeg = 7;
  alignment.scale = 1.05;
  alignment.fovScale = 0.98;
  alignment.centerXOffsetNormalized = 0.02;
  // One correction serves both eyes when rolling shutter is on; its quaternions and factor are
  // simply taken as given.
  const FisheyeERPRollingShutterCorrection rollingShutter(StabilizationQuaternion::fromRotationVector(0.05, -0.02, 0.0),
                                                          StabilizationQuaternion::fromRotationVector(-0.04, 0.03, 0.02),
                                                          0.8);
  // The eyes get different turns and different textures (phase 0 and 1.3), so an eye drawn with
  // the other's parameters would not match.
  const auto leftQ = StabilizationQuaternion::fromRotationVector(0.08, -0.12, 0.2);
  const auto rightQ = StabilizationQuaternion::fromRotationVector(-0.05, 0.3, -0.1);

  for (const std::size_t width : kWorkItemWidths)
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(describe(c) + ", " + std::to_string(width) + " pixels per work item");
    // A small centre offset and both distortion terms are set so these paths run on every case.
    auto o = options(outW, outH, c.kind, 185, 200);
    o.centerXOffsetNormalized = 0.012;
    o.centerYOffsetNormalized = -0.008;
    o.distortionK1 = -0.03;
    o.distortionK2 = 0.006;
    const PixelBuffer left = texture(c.sourceFormat, 80, 72, 0.0);
    const PixelBuffer right = texture(c.sourceFormat, 80, 72, 1.3);
    // The left eye goes at (0, 0); the right eye at (outW, 2) sits beside it two rows lower, so
    // the destination is 2 * outW = 96 wide and outH + 2 = 42 high, and the right eye's rows 2 to
    // 41 just fit.
    const std::vector<Request> eyes{
        {left, 0, 0, leftQ, std::nullopt, c.rollingShutter ? std::optional(rollingShutter) : std::nullopt},
        {right, outW, 2, rightQ, c.aligned ? std::optional(alignment) : std::nullopt,
         c.rollingShutter ? std::optional(rollingShutter) : std::nullopt}};

    // Both destination and reference start as zero bytes, so pixels outside both eye rectangles
    // match and only drawn pixels can count as apart.
    PixelBuffer gpu = filled(c.destinationFormat, 2 * outW, outH + 2, 0);
    const auto reports = renderer(width).renderStereo(eyes, gpu, o);
    ASSERT_EQ(reports.size(), 2u);

    PixelBuffer reference = filled(c.destinationFormat, 2 * outW, outH + 2, 0);
    // Each eye is rendered on the CPU with the same size, position, turn, alignment and
    // rolling-shutter values, into one shared reference picture.
    for (std::size_t i = 0; i < eyes.size(); ++i) {
      const auto block = FisheyeERPRemapParameters::make(80, 72, eyes[i].destinationX, eyes[i].destinationY, o,
                                                         eyes[i].correction, eyes[i].alignment,
                                                         eyes[i].rollingShutterCorrection);
      const auto invalid = FisheyeERPRemapKernel::renderEye(block, eyes[i].source, reference);
      // The invalid count must be neither zero nor half the eye or more, so the comparison always
      // includes both black and sampled pixels.
      EXPECT_GT(invalid, 0u) << "eye " << i;
      EXPECT_LT(invalid, static_cast<std::uint64_t>(outW * outH) / 2) << "eye " << i;
      // The ratio must match exactly: the device must mark the same pixels invalid even where
      // colours differ by rounding.
      EXPECT_EQ(reports[i].invalidPixelRatio, static_cast<double>(invalid) / (outW * outH)) << "eye " << i;
    }
    // At most 2 * 48 * 40 / 200 = 19 of the 3840 pixels may differ by more than one 8-bit step.
    EXPECT_LE(pixelsApart(gpu, reference), 2 * outW * outH / 200);
  }
}

// Compares the device with the CPU pixel renderer rather than the reference steps, for both
// projections.
TEST(FisheyeERPOpenCLRenderer, AgreesWithTheCPURenderer) {
  const PixelBuffer source = texture(PixelFormat::BGRA8, 120, 100, 0.4);
  const auto q = StabilizationQuaternion::fromRotationVector(0.15, 0.1, -0.3);
  for (auto kind : {OutputProjectionKind::equirectangular, OutputProjectionKind::equidistantFisheye}) {
    auto o = options(64, 56, kind, 188, 170);
    o.distortionK1 = 0.02;
    o.centerXOffsetNormalized = -0.01;
    // A 70 by 60 destination filled with 9 and cloned, with the 64 by 56 rectangle at (3, 2), so a
    // border is left on every side and bytes written outside it would make the two differ.
    PixelBuffer gpu = filled(PixelFormat::BGRA8, 70, 60, 9);
    PixelBuffer cpu = gpu.clone();
    const auto gpuReport = renderer().renderBGRA(source, gpu, 3, 2, o, q, std::nullopt, std::nullopt);
    const auto cpuReport = FisheyeERPPixelRenderer().renderBGRA(source, cpu, 3, 2, o, q);
    // Exact agreement on the ratio; colours may differ in at most 64 * 56 / 200 = 17 pixels.
    EXPECT_EQ(gpuReport.invalidPixelRatio, cpuReport.invalidPixelRatio);
    EXPECT_GT(gpuReport.invalidPixelRatio, 0.0);
    EXPECT_LE(pixelsApart(gpu, cpu), 64 * 56 / 200);
  }
}

TEST(FisheyeERPOpenCLRenderer, FisheyeDiskOfTheSameLensIsThePictureItselfAndCountsTheCorners) {
  // A 200-degree lens covers the 180-degree disk: the invalid pixels are the corners outside the
  // disk, about 1 - pi/4 of a square eye.
  for (auto format : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
    // Same lens and output FOV with no turn: each output pixel should sample the source pixel at
    // its own position, which the coordinate picture lets the test read back.
    const PixelBuffer source = testkit::coordinatePicture(format, 64, 64);
    PixelBuffer out(format, 64, 64);
    const auto report = renderer().render(source, out, 0, 0,
                                          options(64, 64, OutputProjectionKind::equidistantFisheye, 180, 180),
                                          StabilizationQuaternion::identity(), std::nullopt, std::nullopt);
    std::uint64_t outside = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Distance of the pixel centre from the disk's centre, in pixels; centres farther than 32
        // fall outside the 64-pixel disk.
        const double r = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
        if (r > 32) ++outside;
        // Pixels in the last two pixels inside the rim, and all beyond it, are left out of the
        // position check.
        if (r > 30) continue;
        const auto at = testkit::encodedPosition(out, x, y);
        ASSERT_NEAR(at.x, x, 0.01) << x << "," << y;
        ASSERT_NEAR(at.y, y, 0.01) << x << "," << y;
      }
    }
    // The same output from a 200-degree lens; now only the corners beyond the disk can be invalid.
    PixelBuffer wide(format, 64, 64);
    const auto wideReport = renderer().render(source, wide, 0, 0,
                                              options(64, 64, OutputProjectionKind::equidistantFisheye, 200, 180),
                                              StabilizationQuaternion::identity(), std::nullopt, std::nullopt);
    // The wide lens's ratio must equal exactly the share of pixel centres with r > 32 counted
    // above.
    EXPECT_EQ(wideReport.invalidPixelRatio, static_cast<double>(outside) / (64 * 64));
    EXPECT_NEAR(wideReport.invalidPixelRatio, 1 - pi / 4, 0.01);
    // The 180-degree lens covers at most what the 200-degree one does, so its invalid share can
    // only be the same or larger.
    EXPECT_GE(report.invalidPixelRatio, wideReport.invalidPixelRatio);

    // One source for both eyes of a call: two identical halves, two identical reports.
    PixelBuffer pair(format, 128, 64);
    // Eye requests given by source and position only leave the turn and corrections at their
    // defaults, which must match the single-eye call with the identity turn.
    const auto reports = renderer().renderStereo({{source, 0, 0}, {source, 64, 0}}, pair,
                                                 options(64, 64, OutputProjectionKind::equidistantFisheye, 200, 180));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].invalidPixelRatio, wideReport.invalidPixelRatio);
    EXPECT_EQ(reports[1].invalidPixelRatio, wideReport.invalidPixelRatio);
    // One eye's row length in bytes: 64 pixels times 4 bytes for BGRA8 or 8 for RGBAHalf; each
    // half of a pair row must equal the single-eye row.
    const std::size_t half = 64 * bytesPerPixel(format);
    for (int y = 0; y < 64; ++y) {
      ASSERT_EQ(std::memcmp(pair.row(y), wide.row(y), half), 0) << y;
      ASSERT_EQ(std::memcmp(pair.row(y) + half, wide.row(y), half), 0) << y;
    }
  }
}

// A default ManualEyeAlignment must give the very same bytes as no alignment at all, in both
// formats.
TEST(FisheyeERPOpenCLRenderer, IdentityAlignmentChangesNothing) {
  for (auto format : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
    const PixelBuffer source = texture(format, 64, 64, 0.7);
    const auto q = StabilizationQuaternion::fromRotationVector(0.1, 0.05, -0.2);
    const auto o = options(40, 30, OutputProjectionKind::equirectangular, 190, 150);
    PixelBuffer plain(format, 40, 30), aligned(format, 40, 30);
    renderer().render(source, plain, 0, 0, o, q, std::nullopt, std::nullopt);
    renderer().render(source, aligned, 0, 0, o, q, ManualEyeAlignment{}, std::nullopt);
    EXPECT_TRUE(sameBytes(plain, aligned)) << fourCCText(format);
  }
}

TEST(FisheyeERPOpenCLRenderer, UnalignedRowsAndWidthsOffTheLaneCountRenderAsAlignedOnesAndTouchNothingElse) {
  // Borrowed pictures one byte off word alignment, and a rectangle 45 pixels wide (not a whole
  // number of the kernel's eight- or sixteen-pixel runs) inside a wider destination.
  constexpr int outW = 45, outH = 20;
  // Each case runs at both work-item widths so that a 45-pixel row ends inside a partial run for
  // each.
  for (const std::size_t width : kWorkItemWidths)
  for (auto format : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
    SCOPED_TRACE(fourCCText(format) + ", " + std::to_string(width) + " pixels per work item");
    const std::size_t bpp = bytesPerPixel(format);
    // The aligned picture provides the content; odd gets a copy of it, row by row.
    const PixelBuffer aligned = texture(format, 70, 60, 0.9);
    // The source starts one byte past the vector's start and each row is 3 bytes longer than its
    // pixels, so no row after the first starts on the same alignment as the one before.
    std::vector<std::uint8_t> sourceBytes(1 + (70 * bpp + 3) * 60);
    PixelBuffer odd = PixelBuffer::borrow(format, 70, 60, 70 * bpp + 3, sourceBytes.data() + 1);
    for (int y = 0; y < 60; ++y) std::memcpy(odd.row(y), aligned.row(y), 70 * bpp);
    // The destination is offset by one byte with rows one byte longer than 60 pixels; every byte,
    // padding included, starts as 77.
    std::vector<std::uint8_t> destinationBytes(1 + (60 * bpp + 1) * (outH + 2), 77);
    PixelBuffer oddOut = PixelBuffer::borrow(format, 60, outH + 2, 60 * bpp + 1, destinationBytes.data() + 1);
    PixelBuffer alignedOut = filled(format, 60, outH + 2, 77);

    auto o = options(outW, outH, OutputProjectionKind::equirectangular, 190, 170);
    const auto q = StabilizationQuaternion::fromRotationVector(0.1, -0.2, 0.05);
    // Both calls put the 45 by 20 rectangle at (7, 1), leaving columns 0 to 6 and 52 to 59 and
    // rows 0 and 21 of the 60 by 22 destination untouched.
    const auto a = renderer(width).render(aligned, alignedOut, 7, 1, o, q, std::nullopt, std::nullopt);
    const auto b = renderer(width).render(odd, oddOut, 7, 1, o, q, std::nullopt, std::nullopt);
    EXPECT_EQ(a.invalidPixelRatio, b.invalidPixelRatio);
    EXPECT_GT(a.invalidPixelRatio, 0.0);
    for (int y = 0; y < outH + 2; ++y) {
      // Only pixel bytes are compared; the row padding of the borrowed destination is not.
      ASSERT_EQ(std::memcmp(oddOut.row(y), alignedOut.row(y), 60 * bpp), 0) << y;
      // Outside the rectangle every byte keeps its value.
      for (int x = 0; x < 60; ++x) {
        // Pixels inside the rectangle are skipped; every other byte of alignedOut, and so of
        // oddOut, must still be 77.
        if (x >= 7 && x < 7 + outW && y >= 1 && y < 1 + outH) continue;
        for (std::size_t c = 0; c < bpp; ++c) ASSERT_EQ(alignedOut.row(y)[x * bpp + c], 77) << x << "," << y;
      }
    }
    // The reference steps agree on the count.
    PixelBuffer reference = filled(format, 60, outH + 2, 77);
    // The reference uses the aligned source at the same position, so its count must equal the
    // device's exactly and at most 45 * 20 / 200 = 4 pixels may differ.
    const auto block = FisheyeERPRemapParameters::make(70, 60, 7, 1, o, q);
    EXPECT_EQ(a.invalidPixelRatio,
              static_cast<double>(FisheyeERPRemapKernel::renderEye(block, aligned, reference)) / (outW * outH));
    EXPECT_LE(pixelsApart(alignedOut, reference), outW * outH / 200);
  }
}

TEST(FisheyeERPOpenCLRenderer, DeviceBuffersAreKeptAcrossFramesOfOneSizeAndMadeAgainWhenASizeChanges) {
  // The path of a device with memory of its own, taken here on whatever device there is; it
  // gives exactly the pictures of the wrapped host memory and touches nothing else.
  Renderer copying(OpenCLDevice::preferred(), 0, Renderer::PixelTransfer::deviceBuffers);
  Renderer wrapping(OpenCLDevice::preferred(), 0, Renderer::PixelTransfer::wrapHostMemory);
  ASSERT_TRUE(copying.usesDeviceBuffers());
  ASSERT_FALSE(wrapping.usesDeviceBuffers());
  const auto o = options(48, 30, OutputProjectionKind::equirectangular, 190, 170);
  // Each frame: source side, destination width, eyes; then the buffers made so far.
  struct Frame {
    // Source side and destination width set the sizes, eyes the request count, and allocations the
    // total of device buffers the copying renderer should have made by the end of that frame.
    int sourceSide, destinationWidth;
    std::size_t eyes, allocations;
  };
  // Traced: the first frame makes a source and a destination buffer (2); a larger source makes a
  // third, and returning to 64 makes a fourth, so a source buffer of another size is replaced, not
  // kept alongside; a new destination width makes a fifth, a second eye's source a sixth, and
  // repeating a frame makes none.
  const Frame frames[] = {
      {64, 120, 1, 2},  // a source and the destination
      {64, 120, 1, 2},  // the same sizes: both kept
      {64, 120, 1, 2},
      {80, 120, 1, 3},  // a larger source
      {64, 120, 1, 4},  // and back
      {64, 110, 1, 5},  // another destination
      {64, 110, 2, 6},  // a second eye's source
      {64, 110, 2, 6},
  };
  double phase = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(std::to_string(f.sourceSide) + " " + std::to_string(f.destinationWidth) + " " + std::to_string(f.eyes));
    // The phase changes every frame, so reused buffers must be refilled rather than showing the
    // last frame's pixels.
    phase += 0.7;
    std::vector<Request> eyes;
    for (std::size_t e = 0; e < f.eyes; ++e) {
      // The second eye sits at x = 53, so its 48-pixel rectangle ends at column 100, inside both
      // destination widths; both rectangles cover rows 2 to 31 of 36.
      eyes.push_back(Request{texture(PixelFormat::BGRA8, f.sourceSide, f.sourceSide, phase + static_cast<double>(e)),
                             3 + 50 * static_cast<int>(e), 2,
                             StabilizationQuaternion::fromRotationVector(0.1 * phase, -0.05, 0.02)});
    }
    PixelBuffer copied = filled(PixelFormat::BGRA8, f.destinationWidth, 36, 77);
    PixelBuffer wrapped = filled(PixelFormat::BGRA8, f.destinationWidth, 36, 77);
    const auto a = copying.renderStereo(eyes, copied, o);
    const auto b = wrapping.renderStereo(eyes, wrapped, o);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t e = 0; e < a.size(); ++e) EXPECT_EQ(a[e].invalidPixelRatio, b[e].invalidPixelRatio);
    EXPECT_TRUE(sameBytes(copied, wrapped));
    EXPECT_EQ(copying.deviceBufferAllocations(), f.allocations);
  }
  // Wrapping host memory must never count a device buffer allocation.
  EXPECT_EQ(wrapping.deviceBufferAllocations(), 0u);
}

// Zero, three and four requests are each refused with the count in the error and in the message,
// and the destination stays unchanged.
TEST(FisheyeERPOpenCLRenderer, RequestListsOfOtherThanOneOrTwoEyesAreRefusedWithoutRendering) {
  const PixelBuffer source = texture(PixelFormat::BGRA8, 32, 32, 0);
  PixelBuffer destination = filled(PixelFormat::BGRA8, 64, 16, 7);
  const PixelBuffer before = destination.clone();
  const auto o = options(16, 16, OutputProjectionKind::equirectangular);
  const Request eye{source, 0, 0};
  for (std::size_t count : {0u, 3u, 4u}) {
    // Every entry is the same valid request, so the count alone is what the renderer refuses.
    const std::vector<Request> eyes(count, eye);
    try {
      renderer().renderStereo(eyes, destination, o);
      ADD_FAILURE() << count << " requests were accepted";
    } catch (const FisheyeERPOpenCLRendererError& e) {
      EXPECT_EQ(e.kind(), Kind::invalidRequestCount);
      EXPECT_EQ(e.number(), static_cast<std::int64_t>(count));
      EXPECT_EQ(std::string(e.what()),
                "FisheyeERPOpenCLRenderer renders one or two eyes per call, not " + std::to_string(count));
    }
    EXPECT_TRUE(sameBytes(destination, before)) << count;
  }
}

// Each bad case must be refused with the named kind and leave the destination's bytes as they
// were, even where the first eye is valid.
TEST(FisheyeERPOpenCLRenderer, BadBuffersAndRectanglesAreRefusedBeforeAnyEyeIsDrawn) {
  const PixelBuffer bgra = texture(PixelFormat::BGRA8, 32, 32, 0);
  const PixelBuffer half = texture(PixelFormat::RGBAHalf, 32, 32, 0);
  // Backing memory for a borrowed source in a format the renderer does not take; it is never read.
  std::vector<std::uint8_t> argbMemory(32 * 32 * 8, 0);
  const PixelBuffer argb =
      PixelBuffer::borrow(static_cast<PixelFormat>(0x41524742), 32, 32, 32 * 8, argbMemory.data());  // 'ARGB'
  const PixelBuffer empty;
  // The 32 by 16 destination holds two 16-wide eyes side by side: columns 0 to 15 and 16 to 31.
  const auto o = options(10, 16, OutputProjectionKind::equirectangular);  // 16 columns per eye

  struct Case {
    const char* what;
    PixelFormat destinationFormat;
    std::vector<Request> eyes;
    bool emptyDestination;
    Kind kind;
  } cases[] = {
      {"second eye one column past the edge", PixelFormat::BGRA8, {{bgra, 0, 0}, {bgra, 17, 0}}, false,
       Kind::destinationOutOfBounds},
      {"second eye one row past the edge", PixelFormat::BGRA8, {{bgra, 0, 0}, {bgra, 16, 1}}, false,
       Kind::destinationOutOfBounds},
      {"negative X", PixelFormat::BGRA8, {{bgra, -1, 0}}, false, Kind::destinationOutOfBounds},
      {"negative Y", PixelFormat::RGBAHalf, {{half, 0, -1}}, false, Kind::destinationOutOfBounds},
      {"X near the int limit", PixelFormat::BGRA8, {{bgra, 2147483647, 0}}, false, Kind::destinationOutOfBounds},
      {"second source in another format", PixelFormat::BGRA8, {{bgra, 0, 0}, {argb, 16, 0}}, false,
       Kind::unsupportedPixelBuffer},
      {"second source empty", PixelFormat::RGBAHalf, {{half, 0, 0}, {empty, 16, 0}}, false,
       Kind::unsupportedPixelBuffer},
      {"empty destination", PixelFormat::BGRA8, {{bgra, 0, 0}}, true, Kind::unsupportedPixelBuffer},
  };
  for (const Case& c : cases) {
    // A default PixelBuffer is empty; its bytes are not compared afterwards, since it has none.
    PixelBuffer destination = c.emptyDestination ? PixelBuffer() : filled(c.destinationFormat, 32, 16, 7);
    const PixelBuffer before = destination.clone();
    EXPECT_EQ(kindOf([&] { renderer().renderStereo(c.eyes, destination, o); }), c.kind) << c.what;
    if (!c.emptyDestination) {
      EXPECT_TRUE(sameBytes(destination, before)) << c.what;
    }
  }

  // A destination in another format.
  std::vector<std::uint8_t> outMemory(32 * 16 * 8, 0);
  // A destination in the unsupported format; the check after the call sees its memory still all
  // zero, so nothing was written into it.
  PixelBuffer argbOut = PixelBuffer::borrow(static_cast<PixelFormat>(0x41524742), 32, 16, 32 * 8, outMemory.data());
  EXPECT_EQ(kindOf([&] { renderer().render(bgra, argbOut, 0, 0, o, {}, std::nullopt, std::nullopt); }),
            Kind::unsupportedPixelBuffer);
  EXPECT_EQ(outMemory, std::vector<std::uint8_t>(outMemory.size(), 0));

  // renderBGRA wants 'BGRA' on both sides; render takes either, in any mix.
  PixelBuffer bgraOut(PixelFormat::BGRA8, 32, 16);
  PixelBuffer halfOut(PixelFormat::RGBAHalf, 32, 16);
  EXPECT_EQ(kindOf([&] { renderer().renderBGRA(half, bgraOut, 0, 0, o, {}, std::nullopt, std::nullopt); }),
            Kind::unsupportedPixelBuffer);
  EXPECT_EQ(kindOf([&] { renderer().renderBGRA(bgra, halfOut, 0, 0, o, {}, std::nullopt, std::nullopt); }),
            Kind::unsupportedPixelBuffer);
  // Neither refused call may write: bgraOut must still equal a newly made buffer of the same size.
  EXPECT_TRUE(sameBytes(bgraOut, PixelBuffer(PixelFormat::BGRA8, 32, 16)));
  // Mixed formats at x = 16 use the right half of the destination.
  EXPECT_NO_THROW(renderer().render(half, bgraOut, 16, 0, o, {}, std::nullopt, std::nullopt));
  EXPECT_NO_THROW(renderer().render(bgra, halfOut, 16, 0, o, {}, std::nullopt, std::nullopt));

  // A source that is the destination's own memory.
  EXPECT_THROW(renderer().render(bgraOut, bgraOut, 0, 0, o, {}, std::nullopt, std::nullopt), std::invalid_argument);

  // Sources the device cannot take. Neither is read: the first is refused by its size, the
  // second claims more memory than any device buffer may hold, so wrapping it fails. Both only
  // pretend to own that much memory; on the stack, above the heap, the pretended range does not
  // reach the destination.
  std::array<std::uint8_t, 64> small{};
  // A row of (1 << 24) + 1 pixels with a stride to match; only the 64-byte array exists behind it.
  const PixelBuffer tooWide = PixelBuffer::borrow(PixelFormat::BGRA8, (1 << 24) + 1, 1,
                                                   std::size_t{4} * ((1 << 24) + 1), small.data());
  // Sixteen rows with a stride of 2^36 bytes claim 2^40 bytes, the 1 TiB named in the failure
  // message below.
  const PixelBuffer tooLarge =
      PixelBuffer::borrow(PixelFormat::BGRA8, 16, 16, std::size_t{1} << 36, small.data());
  const PixelBuffer before = bgraOut.clone();
  EXPECT_EQ(kindOf([&] { renderer().render(tooWide, bgraOut, 0, 0, o, {}, std::nullopt, std::nullopt); }),
            Kind::unsupportedPixelBuffer);
  try {
    // The first eye is valid and the second fails to wrap; bgraOut must still be unchanged
    // afterwards, so no pixel of the first eye was drawn.
    renderer().renderStereo({{bgra, 0, 0}, {tooLarge, 16, 0}}, bgraOut, o);
    ADD_FAILURE() << "a source of 1 TiB was wrapped";
  } catch (const FisheyeERPOpenCLRendererError& e) {
    EXPECT_EQ(e.kind(), Kind::bufferWrapFailed);
    EXPECT_LT(e.number(), 0);  // the OpenCL status
  }
  EXPECT_TRUE(sameBytes(bgraOut, before));
}

// A width of 10 and a height of -4 give the 16 by 16 output that the loop checks, and the invalid
// ratio is taken over those 256 pixels.
TEST(FisheyeERPOpenCLRenderer, SmallOutputsRenderSixteenAndTheRatioUsesThatSize) {
  // 360 degrees of output from a 180-degree lens: the outer columns look behind the lens.
  const PixelBuffer source = testkit::coordinatePicture(PixelFormat::BGRA8, 64, 64);
  PixelBuffer out(PixelFormat::BGRA8, 20, 20);
  const auto report = renderer().renderBGRA(source, out, 2, 3,
                                            options(10, -4, OutputProjectionKind::equirectangular, 180, 360), {},
                                            std::nullopt, std::nullopt);
  std::uint64_t black = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // The rectangle at (2, 3) covers columns 2 to 17 and rows 3 to 18 of the 20 by 20
      // destination.
      const std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * 4;
      const bool inside = x >= 2 && x < 18 && y >= 3 && y < 19;
      // Drawn pixels must be opaque, and pixels outside the rectangle keep the alpha of a newly
      // made buffer, which is checked as 0.
      ASSERT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
      // A zero first channel inside the rectangle is counted as an invalid pixel.
      if (inside && p[0] == 0) ++black;
    }
  EXPECT_EQ(report.invalidPixelRatio, static_cast<double>(black) / 256.0);
  // Between 100 and 255 of the 256 pixels are black: the lens sees roughly half of the 360
  // degrees, so many pixels are invalid but not all.
  EXPECT_GT(black, 100u);
  EXPECT_LT(black, 256u);
}

TEST(FisheyeERPOpenCLRenderer, SourcesOnePixelWideOrHighHaveNoSampleAndPaintEverythingBlack) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}}) {
    for (auto format : {PixelFormat::BGRA8, PixelFormat::RGBAHalf}) {
      // Each source is one pixel wide, one high, or both, in both formats.
      const PixelBuffer source = filled(format, w, h, 0x3c);
      // The destination is filled with 9s first, so every one of the 256 pixels must be
      // overwritten with opaque black.
      PixelBuffer out = filled(format, 16, 16, 9);
      const auto report = renderer().render(source, out, 0, 0, options(16, 16, OutputProjectionKind::equirectangular),
                                            {}, std::nullopt, std::nullopt);
      EXPECT_EQ(report.invalidPixelRatio, 1.0) << w << "x" << h;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          float rgba[4];
          out.readRGBA(x, y, rgba);
          ASSERT_EQ(rgba[0] + rgba[1] + rgba[2], 0.0f) << x << "," << y;
          ASSERT_EQ(rgba[3], 1.0f);
        }
    }
  }
}

// Every case runs at both work-item widths and into both output formats.
TEST(FisheyeERPOpenCLRenderer, HalfFloatSubnormalsExtremesAndNonFiniteValuesKeepTheirBits) {
  // A source of one value everywhere: every valid sample blends four equal pixels, so a 'RGhA'
  // output carries the source's bits unchanged through both conversions (an infinity blends to
  // NaN: infinity minus infinity), and a 'BGRA' output the value rounded to 8 bits.
  struct Case {
    std::uint16_t bits;
    bool nanOut;
    std::uint8_t unorm;
  };
  const Case cases[] = {{0x0001, false, 0},    {0x03ff, false, 0},   {0x0400, false, 0}, {0x8001, false, 0},
                        {0x3c00, false, 255},  {0x3800, false, 128}, {0x7bff, false, 255}, {0xfbff, false, 0},
                        {0x7c00, true, 0},     {0x7e00, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Forty by forty pixels of one value, alpha word 0x3c00, so any valid sample blends equal
    // pixels.
    PixelBuffer source(PixelFormat::RGBAHalf, 40, 40);
    const std::uint16_t pixel[4] = {c.bits, c.bits, c.bits, 0x3c00};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) std::memcpy(source.row(y) + static_cast<std::size_t>(x) * 8, pixel, 8);
    for (const std::size_t width : kWorkItemWidths)
    for (auto format : {PixelFormat::RGBAHalf, PixelFormat::BGRA8}) {
      PixelBuffer out = filled(format, 24, 16, 0);
      // An equirectangular output of 24 by 16; fewer than half its pixels may be invalid.
      const auto report = renderer(width).render(source, out, 0, 0, options(24, 16, OutputProjectionKind::equirectangular),
                                            {}, std::nullopt, std::nullopt);
      ASSERT_LT(report.invalidPixelRatio, 0.5);
      int checked = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
          const std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format);
          if (format == PixelFormat::RGBAHalf) {
            std::uint16_t h[4];
            std::memcpy(h, p, sizeof h);
            // A pixel with all three colour words zero is taken as invalid and skipped; no case
            // has zero colour bits, so any other pixel must carry the case's bits.
            if (h[0] == 0 && h[1] == 0 && h[2] == 0) continue;  // an invalid pixel
            for (int k = 0; k < 3; ++k) {
              if (c.nanOut) {
                // Exponent field all ones and a nonzero mantissa: the half-float NaN pattern, with
                // any payload accepted.
                ASSERT_TRUE((h[k] & 0x7c00) == 0x7c00 && (h[k] & 0x3ff) != 0) << x << "," << y;
              } else {
                ASSERT_EQ(h[k], c.bits) << x << "," << y;
              }
            }
            // Alpha must come out as the same word it went in as.
            ASSERT_EQ(h[3], 0x3c00);
            ++checked;
          } else {
            // BGRA8 output: each colour byte is either the expected rounded value or 0 for an
            // invalid pixel.
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(p[k] == c.unorm || p[k] == 0) << x << "," << y;
          }
        }
      // The sign bit is masked off; for a colour of zero magnitude every pixel would be skipped as
      // invalid above, so the count check would be meaningless.
      if (format == PixelFormat::RGBAHalf && (c.bits & 0x7fff) != 0) {
        EXPECT_GT(checked, 24 * 16 / 2);
      }
    }
  }
}

TEST(FisheyeERPOpenCLRenderer, ConstructionWithoutADeviceAndUseAfterMoveAreErrors) {
  // No device gives openclUnavailable from the constructor itself.
  EXPECT_EQ(kindOf([] { Renderer r(std::nullopt); }), Kind::openclUnavailable);
  // Work-item widths 1, 4, 12 and 32 are refused with std::invalid_argument; 0, 8 and 16 are the
  // ones the other tests build.
  for (const std::size_t width : {1, 4, 12, 32}) {
    EXPECT_THROW(Renderer(OpenCLDevice::preferred(), width), std::invalid_argument) << width;
  }
  // The default constructor picks a device on its own; its name must not be empty.
  Renderer first;
  EXPECT_FALSE(first.device().name.empty());
  // The moved-to renderer must render normally.
  Renderer second(std::move(first));
  const PixelBuffer source = texture(PixelFormat::BGRA8, 32, 32, 0);
  PixelBuffer out(PixelFormat::BGRA8, 16, 16);
  EXPECT_NO_THROW(second.render(source, out, 0, 0, options(16, 16, OutputProjectionKind::equirectangular), {},
                                std::nullopt, std::nullopt));
  EXPECT_EQ(kindOf([&] {  // NOLINT(bugprone-use-after-move): a moved-from renderer must refuse work
              first.render(source, out, 0, 0, options(16, 16, OutputProjectionKind::equirectangular), {},
                           std::nullopt, std::nullopt);
            }),
            Kind::openclUnavailable);
}

// Each kind's message is a fixed text; a string or number detail follows it after ": ", and kinds
// built without one print the text alone.
TEST(FisheyeERPOpenCLRenderer, ErrorDescriptions) {
  using E = FisheyeERPOpenCLRendererError;
  const struct {
    E error;
    const char* text;
  } cases[] = {
      {E(Kind::programBuildFailed, "log"), "Could not compile fisheye ERP OpenCL program: log"},
      {E(Kind::kernelCreationFailed, "CL_INVALID_KERNEL_NAME (-46)"),
       "Could not load fisheye ERP OpenCL kernel: CL_INVALID_KERNEL_NAME (-46)"},
      {E(Kind::bufferWrapFailed, std::int64_t{-4}), "Could not create OpenCL buffer from pixel buffer: -4"},
      {E(Kind::commandFailed, "x"), "OpenCL fisheye ERP command failed: x"},
      {E(Kind::openclUnavailable), "OpenCL is not available on this system"},
      {E(Kind::contextCreationFailed, "CL_INVALID_DEVICE (-33)"),
       "Could not create OpenCL context: CL_INVALID_DEVICE (-33)"},
      {E(Kind::commandQueueCreationFailed), "Could not create OpenCL command queue"},
      {E(Kind::unsupportedPixelBuffer),
       "FisheyeERPOpenCLRenderer requires BGRA8 or RGBA16Float source and destination pixel buffers"},
      {E(Kind::destinationOutOfBounds), "ERP destination rectangle is outside the output pixel buffer"},
      {E(Kind::bufferCreationFailed), "Could not create OpenCL buffer"},
  };
  // EXPECT_STREQ compares the text of what(), not the pointers.
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
}

}  // namespace
}  // namespace qm
