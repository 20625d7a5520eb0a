// Speed of the residual de-warper on a 4096 x 2048 side-by-side movie (two 2048 x 2048 eyes
// whose picture pans and jitters): the analysis alone (decode, eye images, optical flow on
// 384 x 384 images, a 16 x 16 grid per eye) and the whole pass (analysis, then decode, warp
// and encode HEVC). Each is reported in frames per second beside a plain decode + encode of the
// same movie through the media layer with the same encoder settings, run in the same process,
// and the ratio ours / plain.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VAZAdovidiv/ResidualFlowWarpStabilizer.hpp"
#include "testkit/JitterPanMovie.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kEye = 2048;
constexpr int kFrames = 8;
constexpr std::int64_t kBitRate = 40'000'000;

struct Fixture {
  qm::testkit::TemporaryDirectory dir;
  std::filesystem::path movie = dir.file("jitter.mov");
  Fixture() {
    qm::testkit::JitterPanMovieSettings s;
    s.eyeWidth = s.height = kEye;
    s.frameCount = kFrames;
    s.panPixelsPerFrame = 8.0;
    s.jitterPixels = {{{12.0, 0.0}, {0.0, 12.0}}};
    s.averageBitRate = kBitRate;
    s.encoderThreads = 0;
    qm::testkit::writeJitterPanMovie(movie, s);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

qm::ResidualFlowWarpOptions options(const std::filesystem::path& in, const std::filesystem::path& out) {
  return qm::ResidualFlowWarpOptions::make(in, out, 2, 16, 3.0, 384, 1.0, 20.0, qm::StereoVideoCodec::hevc, kBitRate,
                                           false, {}, false);
}

// The peer: decode every frame and encode it again, nothing in between.
void decodeAndEncode(const std::filesystem::path& in, const std::filesystem::path& out) {
  qm::VideoFrameReader reader(in, 0, {.pixelFormat = qm::PixelFormat::BGRA8, .readAhead = 2});
  qm::MovieWriterSettings s{.outputPath = out, .codec = qm::VideoCodec::hevc, .width = 2 * kEye, .height = kEye,
                            .frameRate = {30, 1}};
  s.averageBitRate = kBitRate;
  qm::MovieWriter writer(s);
  while (auto frame = reader.next()) writer.appendFrame(frame->pixels, frame->presentationTime);
  writer.finish();
}

void race(benchmark::State& state, const std::function<void()>& ours) {
  Fixture& f = fixture();
  auto secondsOf = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double oursSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    oursSeconds += secondsOf(ours);
    plainSeconds += secondsOf([&] { decodeAndEncode(f.movie, f.dir.file("plain.mov")); });
  }
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["fps"] = frames / oursSeconds;
  state.counters["plain_fps"] = frames / plainSeconds;
  state.counters["ratio"] = plainSeconds / oursSeconds;
}

void BM_ResidualAnalysis(benchmark::State& state) {
  Fixture& f = fixture();
  race(state, [&] {
    const auto grids = qm::ResidualFlowWarpStabilizer().analyzeGrids(options(f.movie, f.dir.file("unused.mov")));
    benchmark::DoNotOptimize(grids.rawResidualRMSPixels);
  });
}

void BM_ResidualDewarpPass(benchmark::State& state) {
  Fixture& f = fixture();
  race(state, [&] { qm::ResidualFlowWarpStabilizer().run(options(f.movie, f.dir.file("dewarped.mov"))); });
}

}  // namespace

BENCHMARK(BM_ResidualAnalysis)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ResidualDewarpPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
