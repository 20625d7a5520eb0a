#include "QuillmontApp/core/LivePreviewRenderer.hpp"

#include <exception>

#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewTimeline.hpp"

namespace qm {

LivePreviewRenderer::LivePreviewRenderer(Callbacks callbacks, std::vector<LivePreviewEyeRenderer::Factory> factories)
    : callbacks_(std::move(callbacks)), factories_(std::move(factories)) {
  thread_ = std::thread([this] { run(); });
}

LivePreviewRenderer::~LivePreviewRenderer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void LivePreviewRenderer::submit(LivePreviewRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    pending_ = std::move(request);
  }
  wake_.notify_one();
}

std::unique_ptr<LivePreviewEyeRenderer> LivePreviewRenderer::makeRenderer() {
  for (const auto& factory : factories_) {
    try {
      if (auto renderer = factory()) return renderer;
    } catch (const std::exception&) {
      // The next engine is tried; only the absence of all of them is reported.
    }
  }
  return nullptr;
}

std::optional<LivePreviewRequest> LivePreviewRenderer::waitForRequest() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
  if (stopping_) return std::nullopt;
  std::optional<LivePreviewRequest> request = std::move(pending_);
  pending_.reset();
  return request;
}

void LivePreviewRenderer::run() {
  std::unique_ptr<LivePreviewEyeRenderer> renderer = makeRenderer();
  if (renderer) {
    if (callbacks_.ready) callbacks_.ready(renderer->backend());
  } else if (callbacks_.unavailable) {
    callbacks_.unavailable();
  }
  PixelBufferPool pictures;
  while (std::optional<LivePreviewRequest> request = waitForRequest()) {
    if (!renderer) continue;
    std::optional<LivePreviewPicture> picture;
    try {
      picture = renderFrame(*renderer, *request, pictures);
    } catch (const std::exception&) {
      // A failed frame leaves the last picture on screen.
    }
    // The request holds the decoded frame; let it go before the next wait.
    request.reset();
    if (picture && callbacks_.picture) callbacks_.picture(std::move(*picture));
  }
}

std::optional<LivePreviewPicture> LivePreviewRenderer::renderFrame(LivePreviewEyeRenderer& renderer,
                                                                   const LivePreviewRequest& request,
                                                                   PixelBufferPool& pictures) {
  if (!request.timeline) return std::nullopt;
  const std::int64_t index = LivePreviewTimeline::frameIndex(request.timeline->frameRate, request.seconds);
  const std::optional<StabilizationFrameTransform> transform =
      LivePreviewTimeline::frameTransform(*request.timeline, index);
  LivePreviewPicture out;
  // The render writes every pixel of the square: the picture needs no clearing first.
  out.picture = pictures.acquire(PixelFormat::BGRA8, kLivePreviewSize, kLivePreviewSize);
  renderer.render(request.frame, out.picture, livePreviewRenderOptions(request.settings),
                  transform ? transform->correction : StabilizationQuaternion::identity());
  out.frameIndex = index;
  out.seconds = request.seconds;
  return out;
}

}  // namespace qm
