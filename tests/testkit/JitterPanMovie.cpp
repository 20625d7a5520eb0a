#include "testkit/JitterPanMovie.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "testkit/SyntheticAudio.hpp"

namespace qm::testkit {

namespace {

// A lattice value in -1...1 from integer coordinates.
double lattice(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                    static_cast<std::uint64_t>(seed) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xFFFFFF) / static_cast<double>(0xFFFFFF) * 2.0 - 1.0;
}

// Smoothly interpolated lattice noise with cells of `cell` pixels.
double valueNoise(double u, double v, double cell, std::uint32_t seed) {
  const double x = u / cell, y = v / cell;
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double top = lattice(ix, iy, seed) * (1 - tx) + lattice(ix + 1, iy, seed) * tx;
  const double bottom = lattice(ix, iy + 1, seed) * (1 - tx) + lattice(ix + 1, iy + 1, seed) * tx;
  return top * (1 - ty) + bottom * ty;
}

double texture(double u, double v) {
  return std::clamp(0.5 + 0.28 * valueNoise(u, v, 9.0, 1) + 0.18 * valueNoise(u, v, 4.0, 2), 0.0, 1.0);
}

}  // namespace

std::array<double, 2> jitterPanOffset(const JitterPanMovieSettings& settings, int frame, int eye) {
  const double sign = frame % 2 == 0 ? 1.0 : -1.0;
  const auto& jitter = settings.jitterPixels[static_cast<std::size_t>(std::clamp(eye, 0, 1))];
  return {settings.panPixelsPerFrame * frame + jitter[0] * sign, jitter[1] * sign};
}

PixelBuffer jitterPanPicture(const JitterPanMovieSettings& settings, int frame) {
  PixelBuffer picture(PixelFormat::BGRA8, settings.eyeWidth * settings.eyeCount, settings.height);
  for (int eye = 0; eye < settings.eyeCount; ++eye) {
    const auto offset = jitterPanOffset(settings, frame, eye);
    const double eyeShift = 1000.0 * eye;  // another part of the texture
    for (int y = 0; y < settings.height; ++y) {
      std::uint8_t* row = picture.row(y);
      for (int x = 0; x < settings.eyeWidth; ++x) {
        const double value = texture(x - offset[0] + eyeShift, y - offset[1]);
        const auto grey = static_cast<std::uint8_t>(std::lround(value * 255.0));
        std::uint8_t* px = row + static_cast<std::size_t>(eye * settings.eyeWidth + x) * 4;
        px[0] = grey;
        px[1] = static_cast<std::uint8_t>(std::lround(value * 200.0 + 20.0));
        px[2] = static_cast<std::uint8_t>(255 - grey);
        px[3] = 255;
      }
    }
  }
  return picture;
}

void writeJitterPanMovie(const std::filesystem::path& path, const JitterPanMovieSettings& settings) {
  if (settings.eyeCount < 1 || settings.eyeCount > 2 || settings.eyeWidth < 16 || settings.height < 16 ||
      settings.frameCount < 1 || settings.frameRate < 1)
    throw std::invalid_argument("unusable jitter-pan movie settings");
  MovieWriterSettings s;
  s.outputPath = path;
  s.codec = settings.codec;
  s.width = settings.eyeWidth * settings.eyeCount;
  s.height = settings.height;
  s.frameRate = Rational{settings.frameRate, 1};
  s.averageBitRate = settings.averageBitRate;
  s.encoderPreset = "ultrafast";
  s.threads = settings.encoderThreads;
  const std::filesystem::path tone = path.string() + ".tone.mov";
  if (settings.audioSeconds > 0.0) {
    writeToneMovie(tone, settings.audioSeconds);
    s.audio.push_back(AudioPassthrough{.sourcePath = tone, .audioTrackIndex = 0});
  }
  {
    MovieWriter writer(s);
    for (int f = 0; f < settings.frameCount; ++f)
      writer.appendFrame(jitterPanPicture(settings, f), MediaTime{static_cast<std::int64_t>(f) * 600 / settings.frameRate, 600});
    writer.finish();
  }
  if (settings.audioSeconds > 0.0) std::filesystem::remove(tone);
}

}  // namespace qm::testkit
