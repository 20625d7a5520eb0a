// Throughput of the stereo re-projection: two 3840 x 3840 fisheye eyes into one 8192 x 4096
// side-by-side equirectangular picture per frame, in output megapixels per second.
//
//  - OpenCLRenderer/<format>/<rolling shutter>/<alignment>: FisheyeERPOpenCLRenderer::renderStereo,
//    'BGRA' or 'RGhA' in and out, with and without rolling-shutter correction and alignment.
//  - CPURenderer: FisheyeERPPixelRenderer, one renderBGRA call per eye ('BGRA' only; it has no
//    rolling-shutter or alignment input).
//  - FFmpegV360: libavfilter's v360 filter (fisheye to equirectangular, bilinear) on the same
//    sizes, side by side in and out, with as many slice threads as the machine has cores. It
//    computes one fixed mapping when the graph is configured and reuses it for every frame,
//    where our renderers turn every frame by its own correction.
//
// Every case is raced against v360 in alternating rounds (see race() below) and prints its
// megapixels per second, v360's over the same rounds and "vs_v360", the median ratio. A run
// takes a few minutes; run by hand, e.g. POCL_CACHE_DIR=... bench_opencl_renderer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace {

constexpr int kEye = 3840;
constexpr int kOutW = 8192;
constexpr int kOutH = 4096;
constexpr double kOutputMegapixels = kOutW * static_cast<double>(kOutH) / 1e6;
constexpr double kInputFov = 190;
constexpr double kOutputFov = 180;

unsigned threadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// A fisheye eye with texture everywhere, so that no sample is cheaper than another.
qm::PixelBuffer fisheyeEye(qm::PixelFormat format, std::uint32_t seed) {
  qm::PixelBuffer source(format, kEye, kEye);
  std::uint32_t state = seed;
  for (int y = 0; y < kEye; ++y) {
    std::uint8_t* row = source.row(y);
    for (int x = 0; x < kEye; ++x) {
      state = state * 1664525u + 1013904223u;
      const std::uint8_t b = static_cast<std::uint8_t>(x ^ y), g = static_cast<std::uint8_t>(state >> 24),
                         r = static_cast<std::uint8_t>(y);
      if (format == qm::PixelFormat::BGRA8) {
        row[x * 4 + 0] = b;
        row[x * 4 + 1] = g;
        row[x * 4 + 2] = r;
        row[x * 4 + 3] = 255;
      } else {
        const std::uint16_t h[4] = {qm::floatToHalf(r / 255.0f), qm::floatToHalf(g / 255.0f),
                                    qm::floatToHalf(b / 255.0f), qm::floatToHalf(1.0f)};
        std::memcpy(row + static_cast<std::size_t>(x) * 8, h, sizeof h);
      }
    }
  }
  return source;
}

qm::FisheyeERPPixelRenderOptions eyeOptions() {
  qm::FisheyeERPPixelRenderOptions options;
  options.outputWidth = kOutW / 2;
  options.outputHeight = kOutH;
  options.inputFovDeg = kInputFov;
  options.outputFovDeg = kOutputFov;
  options.distortionK1 = -0.02;
  options.distortionK2 = 0.003;
  return options;
}

// The v360 graph: buffer source -> v360 -> buffer sink, planar 8-bit G, B, R, A (v360 takes no
// packed RGB; this is its four-channel 8-bit format, the same bytes per pixel as 'BGRA').
class V360Graph {
 public:
  V360Graph() {
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) throw std::runtime_error("avfilter_graph_alloc failed");
    graph_->nb_threads = static_cast<int>(threadCount());
    const std::string sourceArgs = "video_size=" + std::to_string(2 * kEye) + "x" + std::to_string(kEye) +
                                   ":pix_fmt=" + std::to_string(AV_PIX_FMT_GBRAP) + ":time_base=1/30:pixel_aspect=1/1";
    const std::string v360Args = "input=fisheye:output=e:interp=linear:in_stereo=sbs:out_stereo=sbs:w=" +
                                 std::to_string(kOutW / 2) + ":h=" + std::to_string(kOutH) +
                                 ":ih_fov=190:iv_fov=190:h_fov=180:v_fov=180";
    AVFilterContext* v360 = nullptr;
    check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", sourceArgs.c_str(), nullptr,
                                       graph_),
          "buffer");
    check(avfilter_graph_create_filter(&v360, avfilter_get_by_name("v360"), "v360", v360Args.c_str(), nullptr, graph_),
          "v360");
    check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_),
          "buffersink");
    const AVPixelFormat formats[] = {AV_PIX_FMT_GBRAP, AV_PIX_FMT_NONE};
    check(av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN), "pix_fmts");
    check(avfilter_link(source_, 0, v360, 0), "link");
    check(avfilter_link(v360, 0, sink_, 0), "link");
    check(avfilter_graph_config(graph_, nullptr), "avfilter_graph_config");
    // No conversion filter may have been put in between.
    if (graph_->nb_filters != 3) throw std::runtime_error("v360 needs a pixel conversion for GBRAP");

    input_ = av_frame_alloc();
    output_ = av_frame_alloc();
    input_->format = AV_PIX_FMT_GBRAP;
    input_->width = 2 * kEye;
    input_->height = kEye;
    check(av_frame_get_buffer(input_, 64), "av_frame_get_buffer");
    // Planes G, B, R, A of the same eyes the renderers see.
    const qm::PixelBuffer left = fisheyeEye(qm::PixelFormat::BGRA8, 1), right = fisheyeEye(qm::PixelFormat::BGRA8, 2);
    constexpr int planeOfByte[4] = {1, 0, 2, 3};  // B, G, R, A
    for (int y = 0; y < kEye; ++y) {
      for (int eye = 0; eye < 2; ++eye) {
        const std::uint8_t* row = (eye == 0 ? left : right).row(y);
        for (int x = 0; x < kEye; ++x) {
          for (int c = 0; c < 4; ++c) {
            input_->data[planeOfByte[c]][static_cast<std::size_t>(y) * input_->linesize[planeOfByte[c]] +
                                        static_cast<std::size_t>(eye * kEye + x)] = row[x * 4 + c];
          }
        }
      }
    }
  }
  V360Graph(const V360Graph&) = delete;
  V360Graph& operator=(const V360Graph&) = delete;
  ~V360Graph() {
    av_frame_free(&input_);
    av_frame_free(&output_);
    avfilter_graph_free(&graph_);
  }

  void frame() {
    input_->pts = pts_++;
    check(av_buffersrc_add_frame_flags(source_, input_, AV_BUFFERSRC_FLAG_KEEP_REF), "av_buffersrc_add_frame");
    check(av_buffersink_get_frame(sink_, output_), "av_buffersink_get_frame");
    if (output_->width != kOutW || output_->height != kOutH)
      throw std::runtime_error("v360 made " + std::to_string(output_->width) + "x" + std::to_string(output_->height));
    av_frame_unref(output_);
  }

 private:
  static void check(int status, const char* what) {
    if (status < 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(status, text, sizeof text);
      throw std::runtime_error(std::string(what) + ": " + text);
    }
  }

  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* input_ = nullptr;
  AVFrame* output_ = nullptr;
  std::int64_t pts_ = 0;
};

// Our renderers and v360 are raced in the same process: every round times a few frames of
// v360 and then the same number of frames of ours, and a figure is the median over the rounds,
// so that a change of the machine's load between rounds moves both sides alike. Every case
// prints its own median megapixels per second, v360's over the same rounds, and the median of
// the rounds' ratios ("vs_v360").
constexpr int kRounds = 7;
constexpr int kFramesPerRound = 3;  // 21 timed frames of each side

V360Graph& v360Graph() {
  static V360Graph graph;
  return graph;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The process's processor time (all threads), in seconds.
double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0;       // seconds
  double processor = 0;  // seconds of all threads
};

template <typename F>
Timing secondsFor(F&& frame) {
  const double processorStart = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFramesPerRound; ++i) frame();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          processorSeconds() - processorStart};
}

// Races `frame` against v360 and reports both rates and their ratio. "cpu_vs_v360", the median
// ratio of processor time (all threads) that v360 and ours spend on a frame, moves less with
// the machine's load than the wall-clock ratio, for comparing changes on a busy machine; on a
// quiet one the two agree when both sides keep every core busy.
template <typename F>
void race(benchmark::State& state, F&& frame) {
  V360Graph& v360 = v360Graph();
  // Warm-up: first use of the wrapped memory, kernel caches, v360's mapping.
  v360.frame();
  frame();
  std::vector<double> ours, theirs, ratios, processorRatios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const Timing v360Time = secondsFor([&] { v360.frame(); });
      const Timing ourTime = secondsFor(frame);
      benchmark::ClobberMemory();
      ours.push_back(kFramesPerRound * kOutputMegapixels / ourTime.wall);
      theirs.push_back(kFramesPerRound * kOutputMegapixels / v360Time.wall);
      ratios.push_back(v360Time.wall / ourTime.wall);
      processorRatios.push_back(v360Time.processor / ourTime.processor);
    }
    // The reported time is that of one frame at the median rate.
    state.SetIterationTime(kOutputMegapixels / median(ours));
  }
  state.counters["MP/s"] = median(ours);
  state.counters["v360_MP/s"] = median(theirs);
  state.counters["vs_v360"] = median(ratios);
  state.counters["cpu_vs_v360"] = median(processorRatios);
}

// v360 alone, for reference: the median of its rounds.
void BM_FFmpegV360(benchmark::State& state) {
  V360Graph& v360 = v360Graph();
  v360.frame();
  std::vector<double> rates;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double seconds = secondsFor([&] { v360.frame(); }).wall;
      rates.push_back(kFramesPerRound * kOutputMegapixels / seconds);
    }
    state.SetIterationTime(kOutputMegapixels / median(rates));
  }
  state.counters["MP/s"] = median(rates);
}

// Arguments: format (0 'BGRA', 1 'RGhA'), rolling shutter (0/1), alignment (0/1).
void BM_OpenCLRenderer(benchmark::State& state) {
  const qm::PixelFormat format = state.range(0) == 0 ? qm::PixelFormat::BGRA8 : qm::PixelFormat::RGBAHalf;
  qm::FisheyeERPOpenCLRenderer renderer;
  state.SetLabel(renderer.device().name);
  const qm::PixelBuffer left = fisheyeEye(format, 1), right = fisheyeEye(format, 2);
  qm::PixelBuffer destination(format, kOutW, kOutH);
  std::optional<qm::FisheyeERPRollingShutterCorrection> rollingShutter;
  if (state.range(1) != 0)
    rollingShutter.emplace(qm::StabilizationQuaternion::fromRotationVector(0.01, -0.02, 0.0),
                           qm::StabilizationQuaternion::fromRotationVector(-0.01, 0.02, 0.005), 1.0);
  std::optional<qm::ManualEyeAlignment> alignment;
  if (state.range(2) != 0) {
    alignment.emplace();
    alignment->translateXNormalized = 0.004;
    alignment->rollDeg = 0.3;
    alignment->scale = 1.002;
  }
  const std::vector<qm::FisheyeERPOpenCLRenderer::EyeRenderRequest> eyes{
      {left, 0, 0, qm::StabilizationQuaternion::fromRotationVector(0.05, -0.08, 0.03), std::nullopt, rollingShutter},
      {right, kOutW / 2, 0, qm::StabilizationQuaternion::fromRotationVector(0.05, -0.07, 0.03), alignment,
       rollingShutter}};
  const auto options = eyeOptions();
  race(state, [&] { benchmark::DoNotOptimize(renderer.renderStereo(eyes, destination, options)); });
}

void BM_CPURenderer(benchmark::State& state) {
  const qm::PixelBuffer left = fisheyeEye(qm::PixelFormat::BGRA8, 1), right = fisheyeEye(qm::PixelFormat::BGRA8, 2);
  qm::PixelBuffer destination(qm::PixelFormat::BGRA8, kOutW, kOutH);
  const qm::FisheyeERPPixelRenderer renderer;
  const auto options = eyeOptions();
  const auto q = qm::StabilizationQuaternion::fromRotationVector(0.05, -0.08, 0.03);
  race(state, [&] {
    benchmark::DoNotOptimize(renderer.renderBGRA(left, destination, 0, 0, options, q));
    benchmark::DoNotOptimize(renderer.renderBGRA(right, destination, kOutW / 2, 0, options, q));
  });
}

BENCHMARK(BM_FFmpegV360)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpenCLRenderer)
    ->ArgNames({"rghA", "rollingShutter", "alignment"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_CPURenderer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
