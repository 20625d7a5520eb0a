#pragma once
// The encoder shapes that every two-layer test runs through: GOP shapes, bit depths, sizes,
// slices and sub-layers, with the stereo movie a case makes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCTestPictures.hpp"
#include "VADMedia/MovieWriter.hpp"

namespace qm::mvhevctest {

struct EndToEndCase {
  const char* name;
  int width, height, bitDepth;
  int bFrames;
  bool bPyramid;
  int references;
  int slices;
  bool temporalSubLayers;
  int frames;
  std::optional<std::int64_t> averageBitRate;
};

inline void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

inline const EndToEndCase kCases[] = {
    {"P frames only, 8 bit", 96, 64, 8, 0, false, 1, 1, false, 14, std::nullopt},
    {"3 B-frames, 3 references, 10 bit", 96, 64, 10, 3, false, 3, 1, false, 14, std::nullopt},
    {"8 B-frames with pyramid, 5 references, 10 bit", 96, 64, 10, 8, true, 5, 1, false, 22, std::nullopt},
    {"8 B-frames with pyramid, 8 bit, average bit rate", 96, 64, 8, 8, true, 4, 1, false, 22, 400000},
    {"cropped 70 x 38, 3 B-frames with pyramid, 10 bit", 70, 38, 10, 3, true, 2, 1, false, 14, std::nullopt},
    {"two slices, 10 bit", 96, 128, 10, 3, true, 3, 2, false, 12, std::nullopt},
    {"two temporal sub-layers, 10 bit", 96, 64, 10, 3, false, 2, 1, true, 14, std::nullopt},
};

inline MVHEVCEncoderSettings settingsFor(const EndToEndCase& c) {
  MVHEVCEncoderSettings s;
  s.width = c.width;
  s.height = c.height;
  s.bitDepth = c.bitDepth;
  s.frameRateNum = 30;
  s.preset = "ultrafast";
  s.keyframeInterval = 12;
  s.bFrames = c.bFrames;
  s.bPyramid = c.bPyramid;
  s.references = c.references;
  s.slices = c.slices;
  s.temporalSubLayers = c.temporalSubLayers;
  s.averageBitRate = c.averageBitRate;
  s.threads = 2;
  return s;
}

inline std::string pixelFormatOf(const EndToEndCase& c) { return c.bitDepth == 8 ? "yuv420p" : "yuv420p10le"; }

// The stereo tags of our MV-HEVC movies.
inline StereoVideoMetadata stereoTags() {
  StereoVideoMetadata stereo;
  stereo.hasLeftStereoEyeView = stereo.hasRightStereoEyeView = true;
  stereo.heroEye = StereoVideoHeroEye::left;
  stereo.stereoCameraBaselineMicrometres = 63500;
  stereo.horizontalFieldOfViewThousandthsDeg = 180000;
  stereo.projection = StereoVideoProjection::halfEquirectangular;
  return stereo;
}

// A movie of the case's frames (eyePicture of both eyes), frame f at f / 30 s; returns the
// encoder, whose parameter sets the movie carries.
inline std::shared_ptr<MVHEVCMovieVideoEncoder> writeStereoMovie(const EndToEndCase& c, const std::filesystem::path& path,
                                                                  MVHEVCEncoderSettings settings) {
  auto videoEncoder = std::make_shared<MVHEVCMovieVideoEncoder>(std::move(settings), stereoTags());
  MovieWriterSettings w;
  w.outputPath = path;
  w.width = c.width;
  w.height = c.height;
  w.frameRate = {30, 1};
  w.videoEncoder = videoEncoder;
  MovieWriter writer(w);
  for (int f = 0; f < c.frames; ++f)
    writer.appendViews({eyePicture(f, 0, c.width, c.height), eyePicture(f, 1, c.width, c.height)}, MediaTime{f * 20, 600});
  writer.finish();
  return videoEncoder;
}

}  // namespace qm::mvhevctest
