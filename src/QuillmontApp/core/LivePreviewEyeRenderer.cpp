#include "QuillmontApp/core/LivePreviewEyeRenderer.hpp"

#include <optional>

#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"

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
  FisheyeERPPixelRenderer renderer_;
};

}  // namespace

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewEyeRenderer::makeOpenCL() {
  return std::make_unique<OpenCLEyeRenderer>();
}

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewEyeRenderer::makeCPU() { return std::make_unique<CPUEyeRenderer>(); }

std::vector<LivePreviewEyeRenderer::Factory> LivePreviewEyeRenderer::defaultFactories() {
  return {&LivePreviewEyeRenderer::makeOpenCL, &LivePreviewEyeRenderer::makeCPU};
}

}  // namespace qm
