#pragma once
// Clips whose pictures say which frame, and which track, they are. A picture is a grid of 8 x 8
// cells: the first two rows hold the frame number as 16 bits, most significant first, the third
// row a track mark as 8 bits (a cell is white for a 1 and black for a 0); the rest is grey. The
// cells are large enough to survive lossy coding and scaling, so a decoded frame reads back.
//
// writeFrameNumberClip() lays the clip out like the camera's recording (testkit
// TelemetryClipWriter) with real HEVC eye tracks: video track 0 (the right eye) marked 0,
// video track 1 (the left eye) marked 1, frame n of each starting at n * frameDuration.
//
//   FrameNumberClipSettings s;            // 128 x 128, 24 frames per second, two eyes
//   MovieLayout layout = writeFrameNumberClip(dir.file("numbered.vad"), s);
//   cutInsideSample(dir.file("numbered.vad"), layout, 0, 20);  // a clip cut short in frame 20
//   FrameNumber n = readFrameNumber(decodedPicture);  // n.frame, n.mark

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VADCore/PixelBuffer.hpp"
#include "testkit/BoxWriter.hpp"

namespace qm::testkit {

struct FrameNumber {
  int frame = 0;  // 0...65535
  int mark = 0;   // 0...255
};

// A 'BGRA' picture of `width` x `height` (multiples of 8, at least 64) showing `number`.
PixelBuffer frameNumberPicture(int width, int height, FrameNumber number);
// What a picture made by frameNumberPicture (or a decoded, scaled copy of one) shows.
FrameNumber readFrameNumber(const PixelBuffer& picture);

struct FrameNumberClipSettings {
  int width = 128, height = 128;
  int frameCount = 240;
  std::uint32_t timescale = 2400;
  std::uint32_t frameDuration = 100;  // 24 frames per second
  int videoTracks = 2;                // 2: both eyes; 1: video track 0 only
  double audioSeconds = 0;            // > 0: an AAC tone track of that length
  int keyFrameInterval = 24;          // frames between random-access pictures
  int bFrames = 0;                    // > 0: B-frames, stored in decode order with composition offsets
  bool openGOP = false;               // CRA pictures with leading pictures (see HEVCSampleEncoder)
  // Frames whose telemetry sample is missing (see TelemetryClipContent::framesWithoutTelemetry).
  std::vector<std::size_t> framesWithoutTelemetry;
  // Frames whose telemetry message holds no orientation, and frame messages per telemetry
  // sample (see TelemetryClipContent).
  std::vector<std::size_t> framesWithoutOrientation;
  std::size_t framesPerTelemetrySample = 1;
};

// Its sample tables come first ("moov" before "mdat"), as in the camera's recordings; the chunks
// follow in rounds (see MovieContent), one sample each.
MovieLayout writeFrameNumberClip(const std::filesystem::path& path, const FrameNumberClipSettings& settings = {});

// Cuts a file written with `layout` short in the middle of sample `sample` of track `track`
// (the first half of its bytes kept), as a card pulled while the camera records leaves a clip:
// its sample tables still list every sample.
void cutInsideSample(const std::filesystem::path& path, const MovieLayout& layout, std::size_t track,
                     std::size_t sample);
// The same, cut where sample `sample` of track `track` begins: none of its bytes are kept.
void cutBeforeSample(const std::filesystem::path& path, const MovieLayout& layout, std::size_t track,
                     std::size_t sample);

}  // namespace qm::testkit
