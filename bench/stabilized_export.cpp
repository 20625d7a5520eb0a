// Speed and memory of a whole stabilized export against the ffmpeg command line on the same
// clip. The clip at 2048 x 2048 pixels per eye: two HEVC eyes of a synthetic scene whose camera
// pans and shakes, read out over 20 ms. At the camera's own 3840 x 3840 the scene would take
// longer to render than the race itself, so there the eyes are the command line's moving test
// pattern ("testsrc2"), 60 frames at 50 Mbit/s, 8-bit 4:2:0. The export: HEVC
// Main10 side by side (two eyes of the clip's size), rendered on OpenCL with the per-row
// rolling-shutter correction. The command line only decodes the two eyes, stacks them
// ("hstack") and encodes with the same encoder settings (libx265 Main10, same bit rate, default
// preset, BT.709 tags). The two run in turn, three times over 60 frames; reported in frames per
// second, with the median of the three ratios ours / command line. The goal is a ratio of at
// least 0.95 (stabilizing costs less than a twentieth of the plain transcode).
//
// The raw fisheye eyes are cheaper to encode than the re-projected picture (black corners
// around each lens against texture to the edges), so the encoder alone makes our side slower
// than the command line's. To show what stabilizing itself costs, a third side per iteration is
// the command line transcoding our own output with the same settings: "same_pictures_fps",
// and "same_pictures_ratio", the median of ours / that (it decodes one 10-bit picture of both
// eyes where we decode two 8-bit eyes of the same pixel count).
//
// Both sides run as child processes of the benchmark, so that each one's peak resident memory
// is its own: the kernel's ru_maxrss of that child, as wait4 returns it. Our export runs in
// this program started again with "--export-child" (it builds the exporter, then times
// exportVideo alone and prints the seconds); the command line is timed from start to exit.
// Printed in MB: "peak_MB" and "ffmpeg_peak_MB" (medians over the 60-frame runs), and the same
// for one more run of each side over the first 30 frames ("peak_MB_30", "ffmpeg_peak_MB_30").
// The encoder's own memory grows over the first frames of an 8K-wide picture (its look-ahead
// and frame threads fill up) on both sides alike; our pictures are bounded when our peak grows
// from 30 to 60 frames by no more than the command line's does.
//
// Run by hand: build/bench/bench_stabilized_export (takes many minutes; --benchmark_filter=/3840
// runs the camera's size alone).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLineRace.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"
#include "testkit/SyntheticSceneClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kFrames = 60;
constexpr int kShortFrames = 30;
constexpr int kPatternEye = 3840;
constexpr std::int64_t kBitRate = 40'000'000;
constexpr std::string_view kChildFlag = "--export-child";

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

qm::testkit::SyntheticSceneSettings sceneOf(int eye) {
  qm::testkit::SyntheticSceneSettings scene;
  scene.width = scene.height = eye;
  scene.frameCount = kFrames;
  scene.orientation = camera;
  scene.readoutSeconds = 0.02;
  scene.audio = false;
  scene.crf = 22;
  scene.threadedEncoder = true;
  return scene;
}

// Two eyes of the command line's moving test pattern, as video tracks 0 and 1 of a QuickTime
// movie: kFrames frames of kPatternEye x kPatternEye pixels at 30 fps, HEVC at 50 Mbit/s.
std::vector<std::string> testPatternClipCommandLine(const std::filesystem::path& clip) {
  const std::string pattern = "testsrc2=size=" + std::to_string(kPatternEye) + "x" + std::to_string(kPatternEye) + ":rate=30";
  return {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", pattern, "-f", "lavfi", "-i", pattern,
          "-t", std::to_string(kFrames / 30), "-map", "0:v", "-map", "1:v", "-c:v", "libx265", "-preset", "ultrafast",
          "-b:v", "50000000", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-f", "mov",
          clip.string()};
}

// The child's side: exports the first `frames` frames of `clip` and prints the seconds that
// exportVideo took. Exit status 0 only when every frame was written with the correction.
int runExportChild(const std::filesystem::path& clip, const std::filesystem::path& out, int eye, int frames) {
  qm::StabilizedSBSERPVideoExporter exporter;
  if (!exporter.hasOpenCLRenderer()) {
    std::cerr << "no OpenCL device\n";
    return 2;
  }
  qm::StabilizedSBSERPVideoOptions o;
  o.inputURL = clip;
  o.outputURL = out;
  o.outputWidthPerEye = eye;
  o.outputHeightPerEye = eye;
  o.inputFovDeg = sceneOf(eye).lens.fieldOfViewDeg;
  o.outputFovDeg = 180;
  o.timeline = lockedTimeline();
  o.codec = qm::StereoVideoCodec::hevcMain10;
  o.averageBitrate = kBitRate;
  o.renderBackend = qm::StabilizedSBSERPRenderBackend::opencl;
  o.rollingShutterCorrectionEnabled = true;
  o.rollingShutterReadoutSeconds = 0.02;
  o.maxFrames = frames;
  const auto start = std::chrono::steady_clock::now();
  const auto report = exporter.exportVideo(o);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (report.writtenFrameCount != frames || !report.rollingShutterApplied) {
    std::cerr << "the export did not write every frame with rolling-shutter correction\n";
    return 3;
  }
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  std::cout << std::string_view(text, static_cast<std::size_t>(end - text)) << std::endl;
  return 0;
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Our export of the first `frames` frames in a child process; its run with the export's own
// seconds in place of the child's whole life.
std::optional<qm::bench::ChildRun> oursInChild(const std::filesystem::path& clip, const std::filesystem::path& out,
                                               int eye, int frames) {
  auto run = qm::bench::runChild(
      {selfPath(), std::string(kChildFlag), clip.string(), out.string(), std::to_string(eye), std::to_string(frames)});
  if (!run) return std::nullopt;
  double seconds = 0;
  const auto parsed = std::from_chars(run->output.data(), run->output.data() + run->output.size(), seconds);
  if (parsed.ec != std::errc() || !(seconds > 0)) return std::nullopt;
  run->seconds = seconds;
  return run;
}

void BM_StabilizedExportMain10RollingShutter(benchmark::State& state) {
  const int eye = static_cast<int>(state.range(0));
  if (!qm::bench::commandLineAvailable()) {
    state.SkipWithError("the ffmpeg command line is not installed");
    return;
  }
  qm::testkit::TemporaryDirectory dir;
  const auto clip = dir.file("eyes.vad");
  if (eye == kPatternEye) {
    if (!qm::bench::runChild(testPatternClipCommandLine(clip))) {
      state.SkipWithError("the ffmpeg command line could not make the test pattern clip");
      return;
    }
  } else {
    qm::testkit::writeSyntheticSceneClip(clip, sceneOf(eye));
  }
  const qm::bench::CommandLineEncode encode{.bitRate = kBitRate};

  double oursSeconds = 0, commandLineSeconds = 0, samePicturesSeconds = 0;
  std::vector<double> ratios, samePicturesRatios, oursPeaks, commandLinePeaks;
  for (auto _ : state) {
    const auto ours = oursInChild(clip, dir.file("ours.mov"), eye, kFrames);
    if (!ours) {
      state.SkipWithError("our export failed (its message is above)");
      return;
    }
    const auto commandLine = qm::bench::runChild(qm::bench::sideBySideCommandLine(clip, dir.file("ffmpeg.mov"), encode));
    if (!commandLine) {
      state.SkipWithError("the ffmpeg command line failed");
      return;
    }
    const auto samePictures =
        qm::bench::runChild(qm::bench::transcodeCommandLine(dir.file("ours.mov"), dir.file("transcoded.mov"), encode));
    if (!samePictures) {
      state.SkipWithError("the ffmpeg command line failed to transcode our export");
      return;
    }
    oursSeconds += ours->seconds;
    commandLineSeconds += commandLine->seconds;
    samePicturesSeconds += samePictures->seconds;
    ratios.push_back(commandLine->seconds / ours->seconds);
    samePicturesRatios.push_back(samePictures->seconds / ours->seconds);
    oursPeaks.push_back(ours->peakResidentMB);
    commandLinePeaks.push_back(commandLine->peakResidentMB);
  }
  const auto oursShort = oursInChild(clip, dir.file("ours.mov"), eye, kShortFrames);
  const auto commandLineShort =
      qm::bench::runChild(qm::bench::sideBySideCommandLine(clip, dir.file("ffmpeg.mov"), encode, kShortFrames));
  if (!oursShort || !commandLineShort) {
    state.SkipWithError("a run over the first frames failed");
    return;
  }
  const double done = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["fps"] = done / oursSeconds;
  state.counters["ffmpeg_fps"] = done / commandLineSeconds;
  state.counters["ratio"] = qm::bench::median(ratios);
  state.counters["same_pictures_fps"] = done / samePicturesSeconds;
  state.counters["same_pictures_ratio"] = qm::bench::median(samePicturesRatios);
  state.counters["peak_MB"] = qm::bench::median(oursPeaks);
  state.counters["ffmpeg_peak_MB"] = qm::bench::median(commandLinePeaks);
  state.counters["peak_MB_30"] = oursShort->peakResidentMB;
  state.counters["ffmpeg_peak_MB_30"] = commandLineShort->peakResidentMB;
}

BENCHMARK(BM_StabilizedExportMain10RollingShutter)
    ->Arg(2048)
    ->Arg(3840)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && argv[1] == kChildFlag) {
    int eye = 0, frames = 0;
    std::from_chars(argv[4], argv[4] + std::strlen(argv[4]), eye);
    std::from_chars(argv[5], argv[5] + std::strlen(argv[5]), frames);
    return runExportChild(argv[2], argv[3], eye, frames);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
