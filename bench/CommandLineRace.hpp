#pragma once
// Shared by the benchmarks that race our code against the ffmpeg command line doing the plain
// job on the same clip in the same run. The exports race a side-by-side Main10 encode: decode
// the two eyes (video track 1 on the left, track 0 on the right), "hstack" them and encode HEVC
// Main10 with libx265, BT.709 tags, 'hvc1', in a QuickTime movie.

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

inline std::string sideBySideCommand(const std::filesystem::path& clip, const std::filesystem::path& out,
                                     const CommandLineEncode& encode) {
  const std::string preset = encode.preset.empty() ? "" : " -preset " + encode.preset;
  return "ffmpeg -nostdin -v error -y -i '" + clip.string() +
         "' -filter_complex '[0:v:1][0:v:0]hstack=inputs=2' -an -c:v libx265" + preset +
         " -profile:v main10 -pix_fmt yuv420p10le -b:v " + std::to_string(encode.bitRate) +
         " -x265-params log-level=error -colorspace bt709 -color_primaries bt709 -color_trc bt709"
         " -tag:v hvc1 -f mov '" + out.string() + "'";
}

// Each iteration times `ours` (which returns false, after SkipWithError, to stop) and then the
// shell command `commandLine`, so the two alternate; reports both in frames per second over all
// iterations and "ratio", the median of the iterations' ratios ours / command line (a change of
// the machine's load between iterations moves both sides of one ratio alike).
inline void raceCommand(benchmark::State& state, int frames, const std::string& commandLine,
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
    if (std::system(commandLine.c_str()) != 0) {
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

// raceCommand() against the side-by-side encode above.
inline void raceCommandLine(benchmark::State& state, int frames, const std::filesystem::path& clip,
                            const std::filesystem::path& commandLineOutput, const CommandLineEncode& encode,
                            const std::function<bool()>& ours) {
  raceCommand(state, frames, sideBySideCommand(clip, commandLineOutput, encode), ours);
}

}  // namespace qm::bench
