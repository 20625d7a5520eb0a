// The player at the camera's size: a two-eye 3840 x 3840, 30 frames per second clip (HEVC
// 8-bit 4:2:0 at 60 Mbit/s per eye) played for 10 s on the offscreen platform without a sound
// device, its frames painted by the video surface, once with the live preview off and once with
// it on (the preview's view takes the player's frame tap and renders on OpenCL, else the CPU).
//
// Prints per pass: "shown" frames that became current, "skipped" frames dropped as late,
// "skipped_pct" of the clip's frames, "played_s" the wall time from play to the end,
// "shown_fps" frames shown per second of it, "preview_pps" the preview's pictures per second,
// and the process's peak resident memory when the playhead passes 5 s ("peak_rss_5s_mb"), at
// the end ("peak_rss_10s_mb") and after playing the clip once more ("peak_rss_20s_mb"), which
// stay level when memory does not grow with the length played. The clip is made by a child process first, so that the peak is the player's alone; the
// second pass's peak includes the first's (the process's peak never falls), so run one pass with
// --benchmark_filter='preview:1' to see it on its own. The goal: at most 5 % of the frames
// skipped on an otherwise idle machine.
//
// Run by hand: build/release/bench/bench_playback (a minute or two, most of it making the clip).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "QuillmontApp/core/LivePreviewTimeline.hpp"
#include "QuillmontApp/ui/LivePreviewView.hpp"
#include "QuillmontApp/ui/MediaPlayer.hpp"
#include "QuillmontApp/ui/VideoSurface.hpp"
#include "testkit/CameraPatternClip.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr int kEye = 3840;
constexpr int kFrameRate = 30;
constexpr int kSeconds = 10;

std::filesystem::path clipPath;  // made before the benchmarks run

// Writes the clip in a child process, whose memory (the encoders hold many 3840 pictures) does
// not count in this process's peak.
bool makeClip(const std::filesystem::path& path) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    try {
      qm::testkit::writeCameraPatternClip(path, {.width = kEye,
                                                 .height = kEye,
                                                 .frameCount = kFrameRate * kSeconds,
                                                 .frameRate = kFrameRate,
                                                 .bitRate = 60'000'000});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "making the clip failed: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Runs the GUI thread's events until `done` holds or `timeoutMs` passed.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void BM_PlaybackAt3840(benchmark::State& state) {
  const bool preview = state.range(0) != 0;
  for (auto _ : state) {
    qm::MediaPlayer player(qm::MediaPlayerOptions{.audio = false});
    qm::VideoSurface surface(player);
    surface.resize(960, 960);
    surface.show();
    std::unique_ptr<qm::LivePreviewView> view;
    int pictures = 0;
    if (preview) {
      view = std::make_unique<qm::LivePreviewView>();
      view->resize(512, 512);
      view->setTimeline(std::make_shared<const qm::StabilizationTimeline>(qm::LivePreviewTimeline::build(clipPath, {})));
      QObject::connect(view.get(), &qm::LivePreviewView::pictureChanged, [&] { ++pictures; });
      view->show();
      player.setFrameTap(view->frameTap());
      if (!runUntil([&] { return !view->backend().isEmpty(); }, 60000)) {
        state.SkipWithError("the live preview made no renderer");
        return;
      }
    }
    player.setSource(clipPath, 1);
    if (!runUntil([&] { return player.currentFrame() != nullptr; }, 60000)) {
      state.SkipWithError("the player showed no first frame");
      return;
    }
    int shown = 0;
    QObject::connect(&player, &qm::Player::frameChanged, [&] { ++shown; });
    const int picturesBefore = pictures;
    QElapsedTimer played;
    played.start();
    player.play();
    // Peaks when the playhead passes 5 s and at the end (or when a slow machine gives up).
    runUntil([&] { return player.currentTime() >= kSeconds / 2.0 || !player.isPlaying(); }, kSeconds * 6000);
    state.counters["peak_rss_5s_mb"] = peakResidentMegabytes();
    runUntil([&] { return !player.isPlaying(); }, kSeconds * 6000);
    const double seconds = static_cast<double>(played.elapsed()) / 1000.0;
    state.counters["peak_rss_10s_mb"] = peakResidentMegabytes();
    const double frames = kFrameRate * kSeconds;
    shown += 1;  // the first frame, shown before playing
    state.counters["shown"] = shown;
    state.counters["skipped"] = static_cast<double>(player.droppedFrames());
    state.counters["skipped_pct"] = 100.0 * static_cast<double>(player.droppedFrames()) / frames;
    // Frames shown per second of playing: the clip's rate when decoding keeps up; below it, the
    // player shows every frame late (a frame cannot be skipped before it is decoded).
    state.counters["shown_fps"] = shown / seconds;
    state.counters["played_s"] = seconds;
    if (preview) state.counters["preview_pps"] = (pictures - picturesBefore) / seconds;
    // Played once more from the start: 20 s played in all.
    player.play();
    runUntil([&] { return !player.isPlaying(); }, kSeconds * 6000);
    state.counters["peak_rss_20s_mb"] = peakResidentMegabytes();
  }
}

BENCHMARK(BM_PlaybackAt3840)->ArgName("preview")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const qm::testkit::TemporaryDirectory dir;
  clipPath = dir.file("clip.vad");
  if (!makeClip(clipPath)) return 1;  // before any thread of this process starts
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
