#pragma once
// The live preview's render worker. The GUI hands it the newest decoded frame of the left eye
// with its time, the preview timeline and the settings; a thread of its own looks up the
// frame's correction (none past a gap in the telemetry: LivePreviewTimeline), re-projects the
// eye into a kLivePreviewSize square picture and hands that picture over for painting. The
// pictures come from a pool: a picture's memory is rendered into again only once the painter
// (and every copy) has let it go, so a stream of frames allocates nothing after the first few.
// Only the newest frame is kept: a frame submitted while another waits replaces it, so a slow
// renderer skips frames instead of falling behind.
//
// The renderer is made on the worker when it starts, trying the factories in order (OpenCL,
// then the CPU); when none can be made, `unavailable` is called once and every frame is
// dropped. A frame whose render throws gives no picture: the previous one stays on screen.
//
// Callbacks run on the worker thread; a GUI posts their values to itself. Destruction stops
// the worker and waits for it, after which no callback runs.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuillmontApp/core/LivePreviewEyeRenderer.hpp"
#include "QuillmontApp/core/StabSettings.hpp"
#include "VADCore/PixelBuffer.hpp"
#include "VADCore/PixelBufferPool.hpp"
#include "VADStabilization/StabilizationTimeline.hpp"

namespace qm {

struct LivePreviewRequest {
  PixelBuffer frame;  // 'BGRA', the whole decoded picture (shared, not copied)
  double seconds = 0;  // its presentation time
  std::shared_ptr<const StabilizationTimeline> timeline;
  StabSettings settings;
};

struct LivePreviewPicture {
  PixelBuffer picture;  // kLivePreviewSize square, 'BGRA', the receiver's (shared with no one else)
  std::int64_t frameIndex = 0;
  double seconds = 0;
};

class LivePreviewRenderer {
 public:
  struct Callbacks {
    std::function<void(const std::string& backend)> ready;  // the renderer was made
    std::function<void()> unavailable;                      // no factory could make one
    std::function<void(LivePreviewPicture)> picture;
  };

  explicit LivePreviewRenderer(Callbacks callbacks,
                               std::vector<LivePreviewEyeRenderer::Factory> factories =
                                   LivePreviewEyeRenderer::defaultFactories());
  ~LivePreviewRenderer();
  LivePreviewRenderer(const LivePreviewRenderer&) = delete;
  LivePreviewRenderer& operator=(const LivePreviewRenderer&) = delete;

  // Thread-safe; replaces a request the worker has not taken yet.
  void submit(LivePreviewRequest request);

  // The one step of the worker, exposed for benchmarks and tests: the eye rendered into a
  // picture taken from `pictures`, which is handed over. Nothing without a timeline.
  static std::optional<LivePreviewPicture> renderFrame(LivePreviewEyeRenderer& renderer,
                                                       const LivePreviewRequest& request, PixelBufferPool& pictures);

 private:
  void run();
  std::unique_ptr<LivePreviewEyeRenderer> makeRenderer();
  std::optional<LivePreviewRequest> waitForRequest();

  Callbacks callbacks_;
  std::vector<LivePreviewEyeRenderer::Factory> factories_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<LivePreviewRequest> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qm
