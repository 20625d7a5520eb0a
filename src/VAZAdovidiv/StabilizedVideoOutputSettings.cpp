#include "VAZAdovidiv/StabilizedVideoOutputSettings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"
#include "VADCore/NumberText.hpp"

namespace qm {

namespace {

constexpr std::uint32_t kStereoCameraBaselineMicrometres = 63500;

VideoCodec writerCodec(StereoVideoCodec codec) {
  switch (codec) {
    case StereoVideoCodec::hevc: return VideoCodec::hevc;
    case StereoVideoCodec::hevcMain10: return VideoCodec::hevcMain10;
    case StereoVideoCodec::h264: return VideoCodec::h264;
    case StereoVideoCodec::proRes422: return VideoCodec::proRes422;
  }
  return VideoCodec::hevc;
}

std::uint32_t fieldOfViewThousandths(double degrees) {
  if (!(degrees < 360.0)) return 360000;  // 360 or more, or NaN
  return static_cast<std::uint32_t>(truncClamped(std::max(degrees, 1.0) * 1000.0, 1000, 360000, 360000));
}

// The writer's frame rate from the single-precision rate: whole rates stay whole, NTSC-style
// rates (29.97, 23.976, 59.94) become n * 1000 / 1001, anything else thousandths.
Rational approximateRate(double rate, int fallback) {
  constexpr std::int64_t kMaxRate = 1'000'000;
  if (!std::isfinite(rate) || rate <= 0.0) return Rational{fallback, 1};
  const std::int64_t whole = roundClamped(rate, 0, kMaxRate, 0);
  if (whole >= 1 && std::fabs(rate - static_cast<double>(whole)) < 1e-3) return Rational{whole, 1};
  const std::int64_t ntsc = roundClamped(rate * 1.001, 0, kMaxRate, 0);
  if (ntsc >= 1 && std::fabs(rate * 1.001 - static_cast<double>(ntsc)) < 1e-3) return Rational{ntsc * 1000, 1001};
  return Rational{roundClamped(rate * 1000.0, 1, kMaxRate * 1000, 1), 1000};
}

}  // namespace

StabilizedVideoOutputSettings videoOutputSettings(int width, int height, float frameRate, StereoVideoCodec codec,
                                                  StabilizedERPOutputPacking outputPacking,
                                                  double horizontalFovDeg, std::optional<std::int64_t> averageBitrate,
                                                  OutputProjectionKind projectionKind) {
  StabilizedVideoOutputSettings s;
  s.writer.codec = writerCodec(codec);
  s.writer.width = width;
  s.writer.height = height;
  s.writer.averageBitRate = averageBitrate;

  const double rate = static_cast<double>(frameRate);
  s.expectedSourceFrameRate =
      std::isfinite(rate) ? static_cast<int>(roundClamped(rate, 1, std::numeric_limits<int>::max(), 1)) : 1;
  s.writer.frameRate = approximateRate(rate, s.expectedSourceFrameRate);

  s.hevcMain10AutoLevel = isMain10(codec);
  if (outputPacking == StabilizedERPOutputPacking::mvhevc) {
    s.mvhevcVideoLayerIDs = std::array<int, 2>{0, 1};
    s.mvhevcViewIDs = std::array<int, 2>{0, 1};
    s.mvhevcLeftAndRightViewIDs = std::array<int, 2>{0, 1};
  }
  if (projectionKind == OutputProjectionKind::equirectangular) {
    StereoVideoMetadata& m = s.writer.stereoMetadata;
    m.horizontalFieldOfViewThousandthsDeg = fieldOfViewThousandths(horizontalFovDeg);
    m.hasLeftStereoEyeView = true;
    m.hasRightStereoEyeView = true;
    m.stereoCameraBaselineMicrometres = kStereoCameraBaselineMicrometres;
    m.projection = StereoVideoProjection::halfEquirectangular;
    if (outputPacking == StabilizedERPOutputPacking::sbs) m.viewPacking = StereoVideoViewPacking::sideBySide;
  }
  return s;
}

void useMVHEVCEncoder(StabilizedVideoOutputSettings& output, int bitDepth) {
  MovieWriterSettings& writer = output.writer;
  MVHEVCEncoderSettings encoder;
  encoder.width = writer.width;
  encoder.height = writer.height;
  encoder.bitDepth = bitDepth;
  encoder.frameRateNum = writer.frameRate.num;
  encoder.frameRateDen = writer.frameRate.den;
  encoder.averageBitRate = writer.averageBitRate;
  encoder.preset = writer.encoderPreset;
  encoder.threads = writer.threads;
  StereoVideoMetadata stereo = writer.stereoMetadata;
  if (stereo.hasLeftStereoEyeView) stereo.heroEye = StereoVideoHeroEye::left;
  writer.stereoMetadata = StereoVideoMetadata{};
  writer.videoEncoder = std::make_shared<MVHEVCMovieVideoEncoder>(std::move(encoder), std::move(stereo));
}

}  // namespace qm
