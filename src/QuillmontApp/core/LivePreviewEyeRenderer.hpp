#pragma once
// The re-projection engine behind the live preview: the OpenCL renderer on a graphics device
// that builds its kernel, else the CPU renderer (the mesh renderer: the exact mapping at cell
// corners, interpolated between them). Where the only OpenCL device is the processor itself,
// the CPU renderer is chosen: it takes the processor a fraction of the kernel's time, and the
// processor also decodes the frames the preview shows. Making one may take seconds (an OpenCL
// program is compiled), so the live preview makes it on its worker, never on the GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "VADStabilization/StabilizationQuaternion.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"

namespace qm {

class LivePreviewEyeRenderer {
 public:
  virtual ~LivePreviewEyeRenderer() = default;
  // "opencl" or "cpu".
  virtual std::string backend() const = 0;
  // One 'BGRA' eye into the 'BGRA' destination at (0, 0); throws the renderer's errors.
  virtual void render(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& options,
                      const StabilizationQuaternion& correction) = 0;

  // Makes a renderer, or throws why it cannot.
  using Factory = std::function<std::unique_ptr<LivePreviewEyeRenderer>()>;
  static std::unique_ptr<LivePreviewEyeRenderer> makeOpenCL();
  static std::unique_ptr<LivePreviewEyeRenderer> makeCPU();
  // makeOpenCL, refused where the preferred OpenCL device is not a graphics device.
  static std::unique_ptr<LivePreviewEyeRenderer> makeOpenCLOnGPU();
  // The order the live preview tries: OpenCL on a graphics device, then the CPU.
  static std::vector<Factory> defaultFactories();
};

}  // namespace qm
