#pragma once
// Writes a movie of one eye, or two eyes side by side, whose picture pans smoothly and jitters
// by a few pixels: frame f of eye e shows a smooth random texture moved by
//
//   offset(f, e) = (panPixelsPerFrame * f + jx(e) * s(f), jy(e) * s(f)),  s(f) = +1 for even f, -1 for odd f
//
// (a positive offset moves the content right or down). The eyes show different parts of the
// texture. Written by the media layer's MovieWriter (untagged), optionally with an AAC tone.
//
//   JitterPanMovieSettings s;
//   s.jitterPixels = {{{3, 0}, {0, -2}}};  // left eye jitters in x, right eye in y
//   writeJitterPanMovie(dir.file("jitter.mov"), s);
//   // jitterPanOffset(s, f, eye), jitterPanPicture(s, f)

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "VADCore/PixelBuffer.hpp"
#include "VADMedia/MovieWriter.hpp"

namespace qm::testkit {

struct JitterPanMovieSettings {
  int eyeWidth = 128, height = 128;  // even, at least 16
  int eyeCount = 2;                  // 1 or 2
  int frameCount = 30;
  int frameRate = 30;
  double panPixelsPerFrame = 1.0;    // horizontal, both eyes
  std::array<std::array<double, 2>, 2> jitterPixels{{{3.0, 0.0}, {0.0, 3.0}}};  // per eye, (x, y)
  double audioSeconds = 0.0;         // 0: no audio track
  VideoCodec codec = VideoCodec::hevc;
  std::int64_t averageBitRate = 4'000'000;
  int encoderThreads = 1;            // 1: the same file from run to run
};

// Content offset of one eye at one frame, in pixels.
std::array<double, 2> jitterPanOffset(const JitterPanMovieSettings& settings, int frame, int eye);

// The 'BGRA' picture of frame f, eyes side by side, exactly as the writer receives it.
PixelBuffer jitterPanPicture(const JitterPanMovieSettings& settings, int frame);

// Throws std::invalid_argument for unusable settings, MediaError when writing fails.
void writeJitterPanMovie(const std::filesystem::path& path, const JitterPanMovieSettings& settings);

}  // namespace qm::testkit
