// Speed of VideoFrameReader decoding one HEVC eye into 'BGRA' against the ffmpeg command line
// doing the same on the same file, with the same scaler flags and decoder threads, at the
// camera's eye sizes (2048, 3840 and 5760 pixels square). The clips: a drifting detailed
// texture under fresh grain, HEVC 8-bit 4:2:0 at 80 Mbit/s, as a camera records it.
//
// Each iteration reads the whole clip with the reader (its default options: frames read ahead
// on the reader's own thread, N decoder and scaler threads, N the machine's cores) and then runs
//
//   ffmpeg -threads N -i eye.mov -sws_flags bilinear+accurate_rnd+full_chroma_int -pix_fmt bgra -f null -
//
// reported as "fps" and "ffmpeg_fps", with "ratio" the median of the iterations' ratios (the
// goal: at least 0.9 at every size), "minor_faults_per_frame", the page faults our side takes
// per frame, and "steady_faults_per_frame" the same once the decoder's own frame pools are
// filled (after the first kWarmUp frames): recycled pictures take next to none, where a new
// zero-filled picture per frame would take one per 4 KiB page (14 400 at 3840).
//
// Run by hand: build/release/bench/bench_frame_reader (takes a few minutes, most of it making
// the clips).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "CommandLineRace.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "testkit/CameraPatternClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr std::int64_t kBitRate = 80'000'000;
constexpr int kWarmUp = 16;

// Enough frames for a second or more of decoding at each size.
int framesFor(int eye) { return eye <= 2048 ? 120 : eye <= 3840 ? 60 : 30; }

struct Clip {
  qm::testkit::TemporaryDirectory dir;
  std::filesystem::path path;
};

const Clip& clip(int eye) {
  static std::map<int, std::unique_ptr<Clip>> clips;
  auto& slot = clips[eye];
  if (slot) return *slot;
  slot = std::make_unique<Clip>();
  slot->path = slot->dir.file("eye.mov");
  qm::testkit::writeCameraPatternMovie(slot->path, {.width = eye, .height = eye, .frameCount = framesFor(eye), .bitRate = kBitRate});
  return *slot;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_FrameReaderAgainstCommandLine(benchmark::State& state) {
  const int eye = static_cast<int>(state.range(0));
  const Clip& c = clip(eye);
  const int frames = framesFor(eye);
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::string command = "ffmpeg -nostdin -v error -threads " + std::to_string(threads) + " -i '" + c.path.string() +
                              "' -sws_flags bilinear+accurate_rnd+full_chroma_int -pix_fmt bgra -f null -";
  long faults = 0, steadyFaults = 0;
  int steadyFrames = 0;
  qm::bench::raceCommand(state, frames, command, [&] {
    const long before = minorFaults();
    qm::VideoFrameReader reader(c.path, 0, {.pixelFormat = qm::PixelFormat::BGRA8, .threads = threads});
    int read = 0;
    long steadyBefore = 0;
    while (auto frame = reader.next()) {
      benchmark::DoNotOptimize(frame->pixels.data());
      if (++read == kWarmUp) steadyBefore = minorFaults();
    }
    const long after = minorFaults();
    faults += after - before;
    if (read > kWarmUp) {
      steadyFaults += after - steadyBefore;
      steadyFrames += read - kWarmUp;
    }
    if (read == frames) return true;
    state.SkipWithError("the reader did not return every frame");
    return false;
  });
  if (state.iterations() > 0)
    state.counters["minor_faults_per_frame"] =
        static_cast<double>(faults) / (static_cast<double>(frames) * static_cast<double>(state.iterations()));
  if (steadyFrames > 0) state.counters["steady_faults_per_frame"] = static_cast<double>(steadyFaults) / steadyFrames;
  state.counters["clip_mbit_s"] =
      static_cast<double>(std::filesystem::file_size(c.path)) * 8.0 / (frames / 30.0) / 1e6;
}

BENCHMARK(BM_FrameReaderAgainstCommandLine)
    ->Arg(2048)
    ->Arg(3840)
    ->Arg(5760)
    ->Unit(benchmark::kSecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
