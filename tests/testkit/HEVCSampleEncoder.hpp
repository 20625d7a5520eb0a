#pragma once
// Encodes pictures into HEVC samples ready for an ISO BMFF 'hvc1' track: libx265 (through
// libavcodec), 4:2:0 8-bit Main (or 4:4:4 on request), BT.709 limited range, a random-access
// picture every `keyFrameInterval` frames. By default without B-frames (decode order equals
// presentation order) and with closed groups (each random-access picture an IDR); on request
// with B-frames, and with open groups: CRA pictures whose leading pictures (shown before the
// CRA, decoded after it) refer to the group before, as libx265 makes them by default.
// Each sample is one access unit with 4-byte NAL lengths and without parameter sets; the
// parameter sets go into the 'hvcC' decoder configuration record.
//
//   HEVCSampleEncoder encoder({.width = 128, .height = 128});
//   for (const PixelBuffer& p : pictures) encoder.append(p);
//   HEVCStream stream = encoder.finish();
//   Box entry = visualSampleEntry("hvc1", 128, 128, {Box::leaf("hvcC", stream.hvcC)});

#include <cstdint>
#include <memory>
#include <vector>

#include "VADCore/PixelBuffer.hpp"

namespace qm::testkit {

struct HEVCEncoderSettings {
  int width = 0, height = 0;  // at least 16; even unless fullChroma
  bool fullChroma = false;    // 4:4:4 (Main 4:4:4 profile) instead of 4:2:0: takes odd sizes too
  int frameRateNum = 30, frameRateDen = 1;
  double crf = 18;            // x265 constant rate factor; lower is better quality
  std::int64_t bitRate = 0;   // > 0: this average bit rate (bits per second) in place of crf
  int keyFrameInterval = 30;  // frames between random-access pictures
  int bFrames = 0;            // consecutive B-frames (a fixed pattern)
  bool openGOP = false;       // random-access pictures after the first are CRA pictures
  const char* preset = "ultrafast";
  bool threaded = false;      // false: one thread, output identical from run to run
};

struct HEVCStream {
  int width = 0, height = 0;
  std::vector<std::uint8_t> hvcC;                 // HEVCDecoderConfigurationRecord
  std::vector<std::vector<std::uint8_t>> samples; // one per frame, in decode order
  std::vector<std::uint32_t> syncSamples;         // 1-based numbers of the IDR and CRA samples
  std::vector<int> pictureIndices;                // per sample: the 0-based number of its picture
};

class HEVCSampleEncoder {
 public:
  // Throws std::runtime_error when libx265 is missing or refuses the settings.
  explicit HEVCSampleEncoder(const HEVCEncoderSettings& settings);
  ~HEVCSampleEncoder();
  HEVCSampleEncoder(const HEVCSampleEncoder&) = delete;
  HEVCSampleEncoder& operator=(const HEVCSampleEncoder&) = delete;

  // One picture of exactly the encoder's size ('BGRA' or 'RGhA').
  void append(const PixelBuffer& picture);
  HEVCStream finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The decoder configuration record built from Annex B parameter sets (VPS, SPS and PPS, in
// any order, with start codes), as ISO/IEC 14496-15 lays it out; NAL lengths of 4 bytes.
// Throws std::runtime_error when a parameter set is missing or the SPS cannot be read.
std::vector<std::uint8_t> hvcCFromParameterSets(const std::uint8_t* annexB, std::size_t size);

// The NAL units of an Annex B byte stream (without start codes).
std::vector<std::vector<std::uint8_t>> splitAnnexB(const std::uint8_t* data, std::size_t size);

}  // namespace qm::testkit
