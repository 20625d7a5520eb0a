#pragma once
// Two libx265 encoders driven in lock step, one per eye, with one parameter set and a fixed
// GOP, whose access units are merged into a two-view MV-HEVC stream (left eye = base layer,
// right eye = layer 1, coded without inter-layer prediction: about twice the bitrate of one
// eye). Pictures go in as 'BGRA' or 'RGhA' pixel buffers or as planar YUV; merged access
// units come out in decode order with their presentation index.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OSVMVHEVCBridge/MVHEVCAccessUnitMerger.hpp"
#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct MVHEVCEncoderSettings {
  int width = 0, height = 0;  // of one eye; even
  int bitDepth = 10;          // 8 (Main, Multiview Main) or 10 (Main10, Multiview Extended 10)
  std::int64_t frameRateNum = 30, frameRateDen = 1;
  std::optional<std::int64_t> averageBitRate;  // bits per second for both eyes together; none: quality default
  std::string preset;                          // x265 preset; empty: "medium"
  int keyframeInterval = 0;                    // frames between IDR pictures; 0: about 2 seconds
  std::optional<int> bFrames;                  // none: the preset's
  std::optional<bool> bPyramid;
  std::optional<int> references;
  int slices = 1;  // pictures less than three CTUs wide are always one slice
  bool temporalSubLayers = false;
  int threads = 0;  // frame threads per encoder; 0: automatic
  // Receives each eye's own single-layer access units (0 left, 1 right) as they come out.
  std::function<void(int eye, const std::vector<HEVCNalUnit>&)> eyeAccessUnitObserver;
};

struct MVHEVCEncodedAccessUnit {
  MVHEVCAccessUnit accessUnit;
  std::int64_t pts = 0;  // the presentation index given with the pictures
  bool keyFrame = false;
};

// One eye's picture as planar YUV 4:2:0 of the encoder's bit depth (16-bit samples above 8).
struct MVHEVCPlanarPicture {
  const void* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};  // bytes
};

class MVHEVCStereoEncoder {
 public:
  // Opens both encoders and merges their headers; throws MVHEVCError (encoderFailed) for
  // settings libx265 refuses.
  explicit MVHEVCStereoEncoder(MVHEVCEncoderSettings settings);
  ~MVHEVCStereoEncoder();
  MVHEVCStereoEncoder(const MVHEVCStereoEncoder&) = delete;
  MVHEVCStereoEncoder& operator=(const MVHEVCStereoEncoder&) = delete;

  // True when libx265 can encode at this bit depth.
  static bool available(int bitDepth);

  // Encodes one picture pair at presentation index `pts` (increasing); returns the access
  // units that both encoders have completed.
  std::vector<MVHEVCEncodedAccessUnit> encode(const PixelBuffer& left, const PixelBuffer& right, std::int64_t pts);
  std::vector<MVHEVCEncodedAccessUnit> encode(const MVHEVCPlanarPicture& left, const MVHEVCPlanarPicture& right, std::int64_t pts);
  // After the last picture: the access units both encoders complete next (at least one while
  // they hold pictures), none once both are drained. No more pictures after the first call.
  std::vector<MVHEVCEncodedAccessUnit> drainNext();
  // Drains both encoders whole; after it, no more pictures.
  std::vector<MVHEVCEncodedAccessUnit> flush();

  const MVHEVCParameterSets& parameterSets() const;
  // Pictures held inside the encoders between input and output order (the B-frame reorder depth).
  int reorderDepth() const;  // from the SPS: at most this many pictures come out before an earlier one
  const MVHEVCEncoderSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
