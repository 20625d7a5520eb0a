#pragma once
// The movie writer's video encoder for MV-HEVC stereo movies: the two-layer encoder, samples
// of whole access units (base layer first, then layer 1, length-prefixed, no parameter sets),
// and the 'hvc1' sample entry with 'hvcC', 'lhvC', the stereo boxes and 'pasp'.

#include <memory>

#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"
#include "VADMedia/MovieVideoEncoder.hpp"
#include "VADMedia/StereoVideoMetadata.hpp"

namespace qm {

class MVHEVCMovieVideoEncoder : public MovieVideoEncoder {
 public:
  // `stereo` gives the 'vexu' and 'hfov' boxes of the sample entry (its side-by-side and
  // spherical-video boxes are not written: the views are not packed into one picture).
  MVHEVCMovieVideoEncoder(MVHEVCEncoderSettings settings, StereoVideoMetadata stereo);

  int viewCount() const override { return 2; }
  int reorderDepth() const override;
  std::vector<std::uint8_t> codecConfiguration() const override;
  std::vector<EncodedVideoSample> encode(const std::vector<PixelBuffer>& views, std::int64_t pts) override;
  std::vector<EncodedVideoSample> flush() override;
  std::string sampleEntry() const override;

  const MVHEVCStereoEncoder& encoder() const { return encoder_; }

 private:
  std::vector<EncodedVideoSample> samples(std::vector<MVHEVCEncodedAccessUnit> units) const;
  std::uint16_t averageFrameRate256() const;

  MVHEVCStereoEncoder encoder_;
  StereoVideoMetadata stereo_;
};

}  // namespace qm
