// Speed of a whole stabilized export against the ffmpeg command line on the same clip. The
// clip: two 2048 x 2048 HEVC eyes of a synthetic scene whose camera pans and shakes, read out
// over 20 ms. The export: HEVC Main10 side by side (4096 x 2048), rendered on OpenCL with the
// per-row rolling-shutter correction. The command line only decodes the two eyes, stacks them
// ("hstack") and encodes with the same encoder settings (libx265 Main10, same bit rate, default
// preset, BT.709 tags). The two run in turn, three times over 60 frames; reported in frames per
// second, with the median of the three ratios ours / command line. The goal is a ratio of at
// least 0.95 (stabilizing costs less than a twentieth of the plain transcode).
//
// Run by hand: build/bench/bench_stabilized_export (takes several minutes).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "CommandLineRace.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kEye = 2048;
constexpr int kFrames = 60;
constexpr std::int64_t kBitRate = 40'000'000;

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

void BM_StabilizedExportMain10RollingShutter(benchmark::State& state) {
  qm::testkit::TemporaryDirectory dir;
  const auto clip = dir.file("eyes.vad");
  qm::testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = kEye;
  scene.frameCount = kFrames;
  scene.orientation = camera;
  scene.readoutSeconds = 0.02;
  scene.audio = false;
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
  o.outputURL = dir.file("ours.mov");
  o.outputWidthPerEye = kEye;
  o.outputHeightPerEye = kEye;
  o.inputFovDeg = scene.lens.fieldOfViewDeg;
  o.outputFovDeg = 180;
  o.timeline = lockedTimeline();
  o.codec = qm::StereoVideoCodec::hevcMain10;
  o.averageBitrate = kBitRate;
  o.renderBackend = qm::StabilizedSBSERPRenderBackend::opencl;
  o.rollingShutterCorrectionEnabled = true;
  o.rollingShutterReadoutSeconds = 0.02;

  qm::bench::raceCommandLine(state, kFrames, clip, dir.file("ffmpeg.mov"), {.bitRate = kBitRate}, [&] {
    const auto report = exporter.exportVideo(o);
    if (report.writtenFrameCount == kFrames && report.rollingShutterApplied) return true;
    state.SkipWithError("the export did not write every frame with rolling-shutter correction");
    return false;
  });
}

BENCHMARK(BM_StabilizedExportMain10RollingShutter)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
