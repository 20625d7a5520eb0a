// Speed of a whole MV-HEVC stabilized export against a side-by-side export of the same clip at
// the same per-eye size and settings (HEVC Main10, same total bit rate, OpenCL renderer), run
// in the same process. The MV-HEVC export renders each eye into its own view and encodes them
// with two libx265 encoders in lock step, whose access units are rewritten into one two-layer
// stream; the side-by-side export encodes one picture twice as wide. Reported in frames per
// second with the ratio MV-HEVC / side by side.
//
// Run by hand: build/release/bench/bench_mvhevc_export (takes a minute or two).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kEye = 1024;
constexpr int kFrames = 16;
constexpr std::int64_t kBitRate = 20'000'000;

using qm::testkit::SceneRotation;

SceneRotation camera(double f) {
  return SceneRotation::axisAngleDeg(0, 1, 0, 0.8 * f + 2.0 * std::sin(0.7 * f)) *
         SceneRotation::axisAngleDeg(1, 0, 0, 1.5 * std::cos(0.5 * f));
}

qm::StabilizationTimeline lockedTimeline() {
  qm::StabilizationTimeline t;
  for (int f = 0; f < kFrames; ++f) {
    const SceneRotation c = camera(f).inverse();
    qm::StabilizationFrameTransform s;
    s.frameIndex = f;
    s.correction = qm::StabilizationQuaternion{c.w, c.x, c.y, c.z};
    s.correctionAngleDeg = s.correction.angleDeg();
    t.samples.push_back(s);
  }
  return t;
}

double secondsOf(qm::StabilizedSBSERPVideoExporter& exporter, const qm::StabilizedSBSERPVideoOptions& options,
                 benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  const auto report = exporter.exportVideo(options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (report.writtenFrameCount != kFrames) state.SkipWithError("an export did not write every frame");
  return seconds;
}

void BM_MVHEVCExportAgainstSideBySide(benchmark::State& state) {
  qm::testkit::TemporaryDirectory dir;
  const auto clip = dir.file("eyes.vad");
  qm::testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = kEye;
  scene.frameCount = kFrames;
  scene.orientation = camera;
  scene.rightEyeRotation = SceneRotation::axisAngleDeg(0, 1, 0, 3.0);
  scene.crf = 22;
  scene.threadedEncoder = true;
  qm::testkit::writeSyntheticSceneClip(clip, scene);
  qm::StabilizedSBSERPVideoExporter exporter;
  if (!exporter.hasOpenCLRenderer()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  qm::StabilizedSBSERPVideoOptions o;
  o.inputURL = clip;
  o.outputWidthPerEye = kEye;
  o.outputHeightPerEye = kEye;
  o.inputFovDeg = scene.lens.fieldOfViewDeg;
  o.outputFovDeg = 180;
  o.timeline = lockedTimeline();
  o.codec = qm::StereoVideoCodec::hevcMain10;
  o.averageBitrate = kBitRate;
  o.renderBackend = qm::StabilizedSBSERPRenderBackend::opencl;
  o.includeAudio = true;
  auto mvhevc = o;
  mvhevc.outputURL = dir.file("mvhevc.mov");
  mvhevc.outputPacking = qm::StabilizedERPOutputPacking::mvhevc;
  auto sideBySide = o;
  sideBySide.outputURL = dir.file("sbs.mov");
  sideBySide.outputPacking = qm::StabilizedERPOutputPacking::sbs;

  double mvhevcSeconds = 0, sideBySideSeconds = 0;
  for (auto _ : state) {
    mvhevcSeconds += secondsOf(exporter, mvhevc, state);
    sideBySideSeconds += secondsOf(exporter, sideBySide, state);
  }
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["mvhevc_fps"] = frames / mvhevcSeconds;
  state.counters["sbs_fps"] = frames / sideBySideSeconds;
  state.counters["ratio"] = sideBySideSeconds / mvhevcSeconds;
  state.counters["mvhevc_bytes"] = static_cast<double>(std::filesystem::file_size(mvhevc.outputURL));
  state.counters["sbs_bytes"] = static_cast<double>(std::filesystem::file_size(sideBySide.outputURL));
}

BENCHMARK(BM_MVHEVCExportAgainstSideBySide)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
