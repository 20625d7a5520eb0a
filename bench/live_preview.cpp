// Speed of the live preview's path against decoding alone, in frames per second, for 2048-,
// 3840- and 5760-pixel eyes. The preview path is what the program does per played frame: the
// player's decode of the left eye into 'BGRA' (its frame format), the timeline look-up, the
// re-projection into the 1024 x 1024 preview and the picture handed over for painting (held
// until the next one arrives, as the view holds what it paints).
//
// The player decodes the eye no larger than the views and the preview need (decodedFrameSize
// with kLivePreviewSourceSide, 1536: a 2048 eye is reduced to two thirds, 1364, a 3840 or 5760
// eye divided by a whole factor, to 1280 or 1440, in the colour conversion's own pass);
// "preview_source" prints that side. Decoding runs ahead
// of the renderer on the reader's own thread by a few frames, as the player's queue does, so
// rendering overlaps it. The peer decodes the same eye at its full size into the same format
// with the reader's default options (what bench_frame_reader races against the ffmpeg command
// line), and does nothing else.
//
// "ratio" is preview fps / decode fps, the median over iterations that alternate the two
// (the goal: at least 0.9); "backend" is 1 for the OpenCL renderer, 0 for the CPU renderer,
// whichever the program picks (the CPU renderer where the OpenCL device is the processor).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewRenderer.hpp"
#include "QuillmontApp/core/SettingsTimelineMapping.hpp"
#include "VADCore/PixelBufferPool.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VADStabilization/StabilizationTimelineBuilder.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kFrames = 24;

struct Clip {
  qm::testkit::TemporaryDirectory dir;
  std::filesystem::path path;
  std::shared_ptr<const qm::StabilizationTimeline> timeline;
};

// One clip per eye size, made once: a camera that turns and shakes.
const Clip& clip(int eye) {
  static std::map<int, std::unique_ptr<Clip>> clips;
  auto& slot = clips[eye];
  if (slot) return *slot;
  slot = std::make_unique<Clip>();
  slot->path = slot->dir.file("eye.vad");
  qm::testkit::SyntheticSceneSettings setup;
  setup.width = setup.height = eye;
  setup.frameCount = kFrames;
  setup.orientation = [](double f) {
    return qm::testkit::SceneRotation::axisAngleDeg(0.1, 1, 0.2, 0.7 * f + 2.0 * std::sin(f));
  };
  setup.audio = false;
  setup.crf = 24;
  setup.threadedEncoder = true;
  qm::testkit::writeSyntheticSceneClip(slot->path, setup);
  qm::StabSettings settings;
  settings.mode = qm::StabilizationMode::lock;
  slot->timeline = std::make_shared<const qm::StabilizationTimeline>(qm::StabilizationTimelineBuilder().build(
      qm::IMUExtractor().extract(slot->path), 30.0f, qm::stabilizationTimelineOptions(settings)));
  return *slot;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames the player's queue holds ahead of the one shown.
constexpr int kDecodedAhead = 3;

int decodeOnly(const Clip& c) {
  qm::VideoFrameReader reader(c.path, 1);
  int frames = 0;
  while (auto frame = reader.next()) {
    benchmark::DoNotOptimize(frame->pixels.data());
    ++frames;
  }
  return frames;
}

qm::DecodedFrameSize previewSource(int eye) { return qm::decodedFrameSize(eye, eye, qm::kLivePreviewSourceSide); }

int decodeAndPreview(const Clip& c, int eye, qm::LivePreviewEyeRenderer& renderer, qm::PixelBufferPool& pictures) {
  const qm::DecodedFrameSize size = previewSource(eye);
  qm::VideoFrameReader reader(c.path, 1,
                              {.readAhead = kDecodedAhead, .outputWidth = size.width, .outputHeight = size.height});
  qm::StabSettings settings;  // the default output: side-by-side ERP with the camera's lens
  std::optional<qm::LivePreviewPicture> painted;
  int frames = 0;
  while (auto frame = reader.next()) {
    const qm::LivePreviewRequest request{frame->pixels, frame->presentationTime.seconds(), c.timeline, settings};
    frame.reset();  // the request holds the picture; the reader may decode on meanwhile
    painted = qm::LivePreviewRenderer::renderFrame(renderer, request, pictures);
    benchmark::DoNotOptimize(painted);
    ++frames;
  }
  return frames;
}

// The engine the program picks, in its order.
std::unique_ptr<qm::LivePreviewEyeRenderer> makeRenderer() {
  for (const auto& factory : qm::LivePreviewEyeRenderer::defaultFactories()) {
    try {
      return factory();
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("no live preview renderer");
}

void BM_LivePreviewAgainstDecoding(benchmark::State& state) {
  const int eye = static_cast<int>(state.range(0));
  const Clip& c = clip(eye);
  auto renderer = makeRenderer();
  qm::PixelBufferPool pictures;
  decodeAndPreview(c, eye, *renderer, pictures);  // warm-up: kernel build, caches
  double previewSeconds = 0, decodeSeconds = 0;
  int previewFrames = 0, decodeFrames = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const int p = decodeAndPreview(c, eye, *renderer, pictures);
    const double ps = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const int d = decodeOnly(c);
    const double ds = secondsSince(start);
    previewSeconds += ps;
    decodeSeconds += ds;
    previewFrames += p;
    decodeFrames += d;
    ratios.push_back((p / ps) / (d / ds));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["preview_fps"] = previewFrames / previewSeconds;
  state.counters["decode_fps"] = decodeFrames / decodeSeconds;
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  state.counters["backend"] = renderer->backend() == "opencl" ? 1.0 : 0.0;
  const qm::DecodedFrameSize source = previewSource(eye);
  state.counters["preview_source"] = source.width > 0 ? source.width : eye;
}

BENCHMARK(BM_LivePreviewAgainstDecoding)->Arg(2048)->Arg(3840)->Arg(5760)->Unit(benchmark::kSecond)->Iterations(7)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
