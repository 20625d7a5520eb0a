// Cost of extracting telemetry: a 30-minute clip at 50 frames per second (90,000 "djmd"
// samples, each with a fused quaternion, gravity, readout time and a 10-quaternion window,
// beside two eye tracks and audio), reported as milliseconds per minute of clip and per clip.
// Beside it, in the same iterations, the time to only read the same telemetry bytes with one
// pread per chunk of the track; "ratio" is that read time over the whole extraction's time
// (1 would mean decoding costs nothing beyond the reads).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "VADContainer/ISOBoxParser.hpp"
#include "VADContainer/SampleLocator.hpp"
#include "VADContainer/TrackParser.hpp"
#include "testkit/TelemetryClipWriter.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace {

constexpr std::size_t kFrames = 90'000;
constexpr double kClipMinutes = static_cast<double>(kFrames) / 50.0 / 60.0;
constexpr std::size_t kWindowSize = 10;

std::array<float, 4> turn(double t) {
  const double half = 0.5 * (0.3 * std::sin(0.7 * t) + 0.05 * std::sin(9.0 * t));
  return {static_cast<float>(std::cos(half)), 0.0f, static_cast<float>(std::sin(half)), 0.0f};
}

const std::filesystem::path& clipPath() {
  static const qm::testkit::TemporaryDirectory directory;
  static const std::filesystem::path path = [] {
    qm::testkit::TelemetryClipContent clip;
    clip.frameCount = kFrames;
    clip.timescale = 50'000;
    clip.frameDuration = 1'000;
    clip.fusedQuaternions.reserve(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / 50.0;
      clip.fusedQuaternions.push_back(turn(t));
      clip.gravityVectors.push_back({0.01f * static_cast<float>(std::sin(t)), -1.0f, 0.0f});
      clip.readoutMicroseconds.push_back(8'300);
      qm::testkit::TelemetryWindow window;
      window.imuTimestamp = 20'000 * i;
      window.packetIndex = i;
      window.frontIndex = i % 7;
      window.rollingReadoutMilliseconds = 8.3f;
      for (std::size_t k = 0; k < kWindowSize; ++k)
        window.quaternions.push_back(turn(t + static_cast<double>(k) / (50.0 * kWindowSize)));
      clip.windows.push_back(std::move(window));
    }
    const auto file = directory.file("clip.vad");
    qm::testkit::writeTelemetryClip(file, clip);
    return file;
  }();
  return path;
}

// The telemetry track's chunks: runs of samples that lie back to back, as (offset, bytes).
std::vector<std::pair<std::uint64_t, std::uint64_t>> telemetryChunks(const std::filesystem::path& path) {
  const qm::ISOBoxParser parser(path, qm::ISOBoxParser::defaultMaxStoredPayloadBytes);
  for (const auto& track : qm::TrackParser::parseTracks(parser.parse())) {
    if (track.sampleDescriptions.empty() || track.sampleDescriptions.front().format != "djmd") continue;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    for (const auto& s : qm::SampleLocator::locateSamples(track.sampleTable, std::nullopt, parser.fileSize())) {
      if (!chunks.empty() && chunks.back().first + chunks.back().second == s.offset)
        chunks.back().second += s.size;
      else
        chunks.emplace_back(s.offset, s.size);
    }
    return chunks;
  }
  throw std::runtime_error("the benchmark clip has no telemetry track");
}

double readChunksMilliseconds(const std::filesystem::path& path,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& chunks) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the benchmark clip");
  std::vector<std::uint8_t> buffer;
  std::uint64_t total = 0;
  for (const auto& [offset, bytes] : chunks) {
    buffer.resize(bytes);
    const ssize_t n = ::pread(fd, buffer.data(), bytes, static_cast<off_t>(offset));
    if (n > 0) total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_TelemetryExtraction(benchmark::State& state) {
  const std::filesystem::path& path = clipPath();
  const auto chunks = telemetryChunks(path);
  const qm::IMUExtractor extractor;
  std::vector<double> extraction, reads;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    qm::IMUExtractionReport report = extractor.extract(path);
    extraction.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (report.tracks.size() != 1 || report.tracks[0].physicalQuaternionWindowCount != static_cast<std::int64_t>(kFrames))
      throw std::runtime_error("the benchmark clip did not decode completely");
    benchmark::DoNotOptimize(report.tracks.data());
    state.PauseTiming();
    reads.push_back(readChunksMilliseconds(path, chunks));
    state.ResumeTiming();
  }
  const double extractMs = median(extraction), readMs = median(reads);
  state.counters["ms_per_clip"] = extractMs;
  state.counters["ms_per_clip_minute"] = extractMs / kClipMinutes;
  state.counters["pread_per_chunk_ms"] = readMs;
  state.counters["chunks"] = static_cast<double>(chunks.size());
  state.counters["ratio"] = readMs / extractMs;
}

BENCHMARK(BM_TelemetryExtraction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
