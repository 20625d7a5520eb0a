#pragma once
// Runs the re-projection kernel `fisheyeERPRemap` through OpenCL: one or two fisheye eyes into
// rectangles of one destination picture per call, with per-eye invalid-pixel shares. The kernel
// is compiled from source text at construction; when no OpenCL device can build it the
// constructor throws and callers fall back to FisheyeERPPixelRenderer.
//
// Sources and destinations are 'BGRA' or 'RGhA' PixelBuffers (each keeps its own format). Where
// the device shares host memory (a CPU device, an integrated GPU), their memory is handed to it
// without a copy. Elsewhere (a GPU with memory of its own) the pixels travel through device
// buffers that the renderer keeps from frame to frame: made for the first frame, reused while
// the pictures keep their sizes, made again when a size changes; each source is written whole
// and only the rendered rectangles are read back.
//
// A renderer is built once and reused for every frame. Its two invalid-pixel counters are its
// only changing state, so one renderer serves one call at a time: render from one thread, or
// give each thread its own renderer.

#include <memory>
#include <optional>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "VADStereoAlignment/ManualEyeAlignment.hpp"
#include "ZIRUzadided/FisheyeERPOpenCLRendererError.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderReport.hpp"
#include "ZIRUzadided/FisheyeERPRollingShutterCorrection.hpp"
#include "ZIRUzadided/OpenCLContext.hpp"

namespace qm {

class FisheyeERPOpenCLRenderer {
 public:
  // One eye of a call. `source` shares the caller's pixels (PixelBuffer copies are shallow).
  struct EyeRenderRequest {
    PixelBuffer source;
    int destinationX = 0;
    int destinationY = 0;
    StabilizationQuaternion correction = StabilizationQuaternion::identity();
    std::optional<ManualEyeAlignment> alignment = std::nullopt;
    std::optional<FisheyeERPRollingShutterCorrection> rollingShutterCorrection = std::nullopt;
  };

  // Builds the kernel on `device`: by default the preferred device (a GPU when one exists,
  // else a CPU device). Throws FisheyeERPOpenCLRendererError: openclUnavailable without a
  // device, contextCreationFailed, commandQueueCreationFailed, programBuildFailed (with the
  // build log), kernelCreationFailed, bufferCreationFailed. Nothing is left allocated.
  //
  // A work item renders `pixelsPerWorkItem` consecutive pixels of a row, 8 or 16; 0 chooses 16
  // where the device's native float vectors hold 16 (a CPU with 512-bit vectors) and 8
  // elsewhere. Any other value throws std::invalid_argument. Every width gives the same picture.
  //
  // `transfer` chooses how pixels reach the device; `automatic` as described above.
  enum class PixelTransfer { automatic, wrapHostMemory, deviceBuffers };
  explicit FisheyeERPOpenCLRenderer(const std::optional<OpenCLDevice>& device = OpenCLDevice::preferred(),
                                    std::size_t pixelsPerWorkItem = 0,
                                    PixelTransfer transfer = PixelTransfer::automatic);
  ~FisheyeERPOpenCLRenderer();
  FisheyeERPOpenCLRenderer(FisheyeERPOpenCLRenderer&&) noexcept;
  FisheyeERPOpenCLRenderer& operator=(FisheyeERPOpenCLRenderer&&) noexcept;
  FisheyeERPOpenCLRenderer(const FisheyeERPOpenCLRenderer&) = delete;
  FisheyeERPOpenCLRenderer& operator=(const FisheyeERPOpenCLRenderer&) = delete;

  // The device the kernel runs on.
  const OpenCLDevice& device() const;
  // True when pixels travel through kept device buffers rather than wrapped host memory.
  bool usesDeviceBuffers() const;
  // Device buffers made for pixels since construction (0 while host memory is wrapped).
  std::size_t deviceBufferAllocations() const;

  // Renders every eye into `destination`, each into a max(16, outputWidth) x
  // max(16, outputHeight) rectangle at its destination X and Y, and returns one report per
  // request in request order after the device has finished. Every request is checked before
  // anything is rendered; on an error no eye is drawn and the destination is unchanged:
  //   invalidRequestCount     `eyes` is empty or holds more than two requests;
  //   unsupportedPixelBuffer  a buffer is empty, not 'BGRA' or 'RGhA', or larger than 2^24
  //                           pixels on a side;
  //   destinationOutOfBounds  a rectangle does not fit the destination;
  //   bufferWrapFailed        the device refused a pixel buffer's memory;
  //   commandFailed           the device failed while rendering (the destination may then
  //                           hold part of the picture).
  // A source that shares memory with the destination throws std::invalid_argument.
  std::vector<FisheyeERPPixelRenderReport> renderStereo(const std::vector<EyeRenderRequest>& eyes,
                                                        PixelBuffer& destination,
                                                        const FisheyeERPPixelRenderOptions& options);

  // One eye through renderStereo; 'BGRA' and 'RGhA' both accepted.
  FisheyeERPPixelRenderReport render(const PixelBuffer& source, PixelBuffer& destination, int destinationX,
                                     int destinationY, const FisheyeERPPixelRenderOptions& options,
                                     const StabilizationQuaternion& correction,
                                     const std::optional<ManualEyeAlignment>& alignment,
                                     const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection);

  // As render(...), but both buffers must be 'BGRA' (else unsupportedPixelBuffer, nothing
  // rendered).
  FisheyeERPPixelRenderReport renderBGRA(
      const PixelBuffer& source, PixelBuffer& destination, int destinationX, int destinationY,
      const FisheyeERPPixelRenderOptions& options, const StabilizationQuaternion& correction,
      const std::optional<ManualEyeAlignment>& alignment,
      const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm
