#pragma once
// Shared by the benchmarks that race our code against the ffmpeg command line doing the plain
// job on the same clip in the same run. The exports race a side-by-side Main10 encode: decode
// the two eyes (video track 1 on the left, track 0 on the right), "hstack" them and encode HEVC
// Main10 with libx265, BT.709 tags, 'hvc1', in a QuickTime movie.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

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

// The same job's arguments for running ffmpeg directly (no shell), optionally limited to the
// first `frames` frames.
inline std::vector<std::string> sideBySideCommandLine(const std::filesystem::path& clip,
                                                      const std::filesystem::path& out,
                                                      const CommandLineEncode& encode, int frames = 0) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip.string(), "-filter_complex",
                                "[0:v:1][0:v:0]hstack=inputs=2", "-an"};
  if (frames > 0) args.insert(args.end(), {"-frames:v", std::to_string(frames)});
  args.insert(args.end(), {"-c:v", "libx265"});
  if (!encode.preset.empty()) args.insert(args.end(), {"-preset", encode.preset});
  args.insert(args.end(), {"-profile:v", "main10", "-pix_fmt", "yuv420p10le", "-b:v", std::to_string(encode.bitRate),
                           "-x265-params", "log-level=error", "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-tag:v", "hvc1", "-f", "mov", out.string()});
  return args;
}

// The same encode of a movie's first video track alone: the command line transcoding a
// picture it is given whole (used on our own stabilized output, to race an encode of the very
// pictures we encode).
inline std::vector<std::string> transcodeCommandLine(const std::filesystem::path& movie,
                                                     const std::filesystem::path& out,
                                                     const CommandLineEncode& encode) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie.string(), "-map", "0:v:0",
                                "-an", "-c:v", "libx265"};
  if (!encode.preset.empty()) args.insert(args.end(), {"-preset", encode.preset});
  args.insert(args.end(), {"-profile:v", "main10", "-pix_fmt", "yuv420p10le", "-b:v", std::to_string(encode.bitRate),
                           "-x265-params", "log-level=error", "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-tag:v", "hvc1", "-f", "mov", out.string()});
  return args;
}

// One finished child process: how long it ran, its peak resident memory (the kernel's
// ru_maxrss of the child alone, from wait4), and what it wrote to its standard output.
struct ChildRun {
  double seconds = 0;
  double peakResidentMB = 0;
  std::string output;
};

// Runs `args` (args[0] looked up in PATH) as a child process and waits for it; nothing when
// it cannot start or does not exit with status 0.
inline std::optional<ChildRun> runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  ChildRun run;
  if (spawned == 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
      if (n > 0) run.output.append(chunk, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return std::nullopt;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakResidentMB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return run;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
