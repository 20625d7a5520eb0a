#include "QuillmontApp/core/LivePreviewEyeRenderer.hpp"

#include <optional>
#include <stdexcept>

#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"
#include "ZIRUzadided/OpenCLContext.hpp"
#include "ZIRUzadided/FisheyeERPMeshRenderer.hpp"

namespace qm {
namespace {

class OpenCLEyeRenderer final : public LivePreviewEyeRenderer {
 public:
  std::string backend() const override { return "opencl"; }
  void render(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& options,
              const StabilizationQuaternion& correction) override {
    renderer_.renderBGRA(source, destination, 0, 0, options, correction, std::nullopt, std::nullopt);
  }

 private:
  FisheyeERPOpenCLRenderer renderer_;
};

class CPUEyeRenderer final : public LivePreviewEyeRenderer {
 public:
  std::string backend() const override { return "cpu"; }
  void render(const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& options,
              const StabilizationQuaternion& correction) override {
    renderer_.renderBGRA(source, destination, 0, 0, options, correction);
  }

 private:
  FisheyeERPMeshRenderer renderer_;
};

}  // namespace

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewEyeRenderer::makeOpenCL() {
  return std::make_unique<OpenCLEyeRenderer>();
}

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewEyeRenderer::makeCPU() { return std::make_unique<CPUEyeRenderer>(); }

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewEyeRenderer::makeOpenCLOnGPU() {
  const std::optional<OpenCLDevice> device = OpenCLDevice::preferred();
  if (device && !device->isGPU)
    throw std::runtime_error("The OpenCL device is the processor; the CPU renderer costs it less");
  return makeOpenCL();
}

std::vector<LivePreviewEyeRenderer::Factory> LivePreviewEyeRenderer::defaultFactories() {
  return {&LivePreviewEyeRenderer::makeOpenCLOnGPU, &LivePreviewEyeRenderer::makeCPU};
}

}  // namespace qm
