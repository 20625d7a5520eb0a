// Throughput of the still-frame renderer: one 4096 x 4096 fisheye eye into a 4096 x 4096
// equirectangular picture, in output megapixels per second, beside the CPU pixel renderer
// doing the same re-projection (same eye, lens, correction and output) in the same process.
//
//  - FrameRendererRemap: FisheyeERPFrameRenderer::remap, the re-projection alone.
//  - CPURenderer: FisheyeERPPixelRenderer::renderBGRA, the peer.
//  - FrameRendererWithFiles: FisheyeERPFrameRenderer::render, with reading the eye's PNG and
//    writing the result's PNG.
//
// Every figure carries "vs_cpu_renderer": its megapixels per second divided by the peer's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "VADCore/ImageFile.hpp"
#include "ZIRUzadided/FisheyeERPFrameRenderer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kEye = 4096;
constexpr int kOut = 4096;
constexpr double kOutputMegapixels = kOut * static_cast<double>(kOut) / 1e6;

const qm::PixelBuffer& eye() {
  static const qm::PixelBuffer source = [] {
    qm::PixelBuffer picture(qm::PixelFormat::BGRA8, kEye, kEye);
    std::uint32_t state = 12345;
    for (int y = 0; y < kEye; ++y) {
      std::uint8_t* row = picture.row(y);
      for (int x = 0; x < kEye; ++x) {
        state = state * 1664525u + 1013904223u;
        row[x * 4 + 0] = static_cast<std::uint8_t>(x ^ y);
        row[x * 4 + 1] = static_cast<std::uint8_t>(state >> 24);
        row[x * 4 + 2] = static_cast<std::uint8_t>(y);
        row[x * 4 + 3] = 255;
      }
    }
    return picture;
  }();
  return source;
}

const qm::StabilizationQuaternion kCorrection = qm::StabilizationQuaternion::fromRotationVector(0.05, -0.08, 0.03);

qm::FisheyeERPPixelRenderOptions pixelOptions() {
  qm::FisheyeERPPixelRenderOptions o;
  o.outputWidth = kOut;
  o.outputHeight = kOut;
  o.inputFovDeg = 190;
  o.outputFovDeg = 180;
  o.distortionK1 = -0.02;
  o.distortionK2 = 0.003;
  return o;
}

qm::FisheyeERPFrameOptions frameOptions() {
  const auto p = pixelOptions();
  qm::FisheyeERPFrameOptions o;
  o.outputWidth = p.outputWidth;
  o.outputHeight = p.outputHeight;
  o.inputFovDeg = p.inputFovDeg;
  o.outputFovDeg = p.outputFovDeg;
  o.distortionK1 = p.distortionK1;
  o.distortionK2 = p.distortionK2;
  const auto q = kCorrection.normalized();
  o.correctionWXYZ = std::vector<double>{q.w, q.x, q.y, q.z};
  return o;
}

void cpuRendererFrame(qm::PixelBuffer& destination) {
  benchmark::DoNotOptimize(qm::FisheyeERPPixelRenderer().renderBGRA(eye(), destination, 0, 0, pixelOptions(), kCorrection));
}

// The peer's megapixels per second: what BM_CPURenderer measured, or one warm-up frame and
// two timed ones when it was filtered out.
std::optional<double> cpuRendererRate;

double cpuRendererMegapixelsPerSecond() {
  if (!cpuRendererRate) {
    qm::PixelBuffer destination(qm::PixelFormat::BGRA8, kOut, kOut);
    cpuRendererFrame(destination);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) cpuRendererFrame(destination);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    cpuRendererRate = 2 * kOutputMegapixels / seconds.count();
  }
  return *cpuRendererRate;
}

template <typename F>
void measure(benchmark::State& state, F&& frame, bool isPeer = false) {
  frame();  // warm-up
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::ClobberMemory();
  }
  const double rate = static_cast<double>(state.iterations()) * kOutputMegapixels / seconds;
  if (isPeer) cpuRendererRate = rate;
  state.counters["MP/s"] = rate;
  state.counters["vs_cpu_renderer"] = rate / cpuRendererMegapixelsPerSecond();
}

void BM_CPURenderer(benchmark::State& state) {
  qm::PixelBuffer destination(qm::PixelFormat::BGRA8, kOut, kOut);
  measure(state, [&] { cpuRendererFrame(destination); }, true);
}

void BM_FrameRendererRemap(benchmark::State& state) {
  const auto options = frameOptions();
  measure(state, [&] { benchmark::DoNotOptimize(qm::FisheyeERPFrameRenderer::remap(eye(), options)); });
}

void BM_FrameRendererWithFiles(benchmark::State& state) {
  qm::testkit::TemporaryDirectory dir;
  auto options = frameOptions();
  options.inputURL = dir.file("eye.png");
  options.outputURL = dir.file("erp.png");
  qm::ImageFile::writePNG(options.inputURL, eye());
  measure(state, [&] { benchmark::DoNotOptimize(qm::FisheyeERPFrameRenderer().render(options)); });
}

BENCHMARK(BM_CPURenderer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameRendererRemap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameRendererWithFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
