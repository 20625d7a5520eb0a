#pragma once
// Shared by the benchmarks that race one of our side-by-side Main10 encodes against the ffmpeg
// command line doing the plain job on the same clip: decode the two eyes (video track 1 on the
// left, track 0 on the right), "hstack" them and encode HEVC Main10 with libx265, BT.709 tags,
// 'hvc1', in a QuickTime movie.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::bench {

struct CommandLineEncode {
  std::int64_t bitRate = 0;
  std::string preset;  // empty: libx265's default
};

inline bool commandLineAvailable() { return std::system("ffmpeg -nostdin -v quiet -version > /dev/null 2>&1") == 0; }

inline bool sideBySideWithCommandLine(const std::filesystem::path& clip, const std::filesystem::path& out,
                                      const CommandLineEncode& encode) {
  const std::string preset = encode.preset.empty() ? "" : " -preset " + encode.preset;
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + clip.string() +
                              "' -filter_complex '[0:v:1][0:v:0]hstack=inputs=2' -an -c:v libx265" + preset +
                              " -profile:v main10 -pix_fmt yuv420p10le -b:v " + std::to_string(encode.bitRate) +
                              " -x265-params log-level=error -colorspace bt709 -color_primaries bt709 -color_trc bt709"
                              " -tag:v hvc1 -f mov '" + out.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Each iteration times `ours` (which returns false, after SkipWithError, to stop) and then the
// command line, so the two alternate; reports both in frames per second over all iterations and
// "ratio", the median of the iterations' ratios ours / command line (a change of the machine's
// load between iterations moves both sides of one ratio alike).
inline void raceCommandLine(benchmark::State& state, int frames, const std::filesystem::path& clip,
                            const std::filesystem::path& commandLineOutput, const CommandLineEncode& encode,
                            const std::function<bool()>& ours) {
  if (!commandLineAvailable()) {
    state.SkipWithError("the ffmpeg command line is not installed");
    return;
  }
  auto secondsSince = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double oursSeconds = 0, commandLineSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!ours()) return;
    const double oursThisTime = secondsSince(start);
    start = std::chrono::steady_clock::now();
    if (!sideBySideWithCommandLine(clip, commandLineOutput, encode)) {
      state.SkipWithError("the ffmpeg command line failed");
      return;
    }
    const double commandLineThisTime = secondsSince(start);
    oursSeconds += oursThisTime;
    commandLineSeconds += commandLineThisTime;
    ratios.push_back(commandLineThisTime / oursThisTime);
  }
  const double done = static_cast<double>(frames) * static_cast<double>(state.iterations());
  state.counters["fps"] = done / oursSeconds;
  state.counters["ffmpeg_fps"] = done / commandLineSeconds;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  state.counters["ratio"] = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

}  // namespace qm::bench
