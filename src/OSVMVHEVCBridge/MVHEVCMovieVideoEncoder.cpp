#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"

#include <algorithm>
#include <cmath>

#include "OSVMVHEVCBridge/MVHEVCSampleEntry.hpp"

namespace qm {

MVHEVCMovieVideoEncoder::MVHEVCMovieVideoEncoder(MVHEVCEncoderSettings settings, StereoVideoMetadata stereo)
    : encoder_(std::move(settings)), stereo_(std::move(stereo)) {
  stereo_.viewPacking.reset();
}

int MVHEVCMovieVideoEncoder::reorderDepth() const { return encoder_.reorderDepth(); }

std::uint16_t MVHEVCMovieVideoEncoder::averageFrameRate256() const {
  const auto& s = encoder_.settings();
  const double rate = 256.0 * static_cast<double>(s.frameRateNum) / static_cast<double>(s.frameRateDen);
  return static_cast<std::uint16_t>(std::clamp(std::lround(rate), 0L, 65535L));
}

std::vector<std::uint8_t> MVHEVCMovieVideoEncoder::codecConfiguration() const {
  return makeHEVCDecoderConfigurationRecord(encoder_.parameterSets(), averageFrameRate256());
}

std::vector<EncodedVideoSample> MVHEVCMovieVideoEncoder::samples(std::vector<MVHEVCEncodedAccessUnit> units) const {
  std::vector<EncodedVideoSample> out;
  out.reserve(units.size());
  for (auto& unit : units) {
    std::vector<HEVCNalUnit> nals;
    // The stereo SEI goes with every IRAP sample; the parameter sets live in the sample entry.
    if (unit.accessUnit.irap) nals.push_back(encoder_.parameterSets().stereoSei);
    nals.insert(nals.end(), unit.accessUnit.pictures.begin(), unit.accessUnit.pictures.end());
    out.push_back(EncodedVideoSample{lengthPrefixed(nals), unit.pts, unit.keyFrame});
  }
  return out;
}

std::vector<EncodedVideoSample> MVHEVCMovieVideoEncoder::encode(const std::vector<PixelBuffer>& views, std::int64_t pts) {
  if (views.size() != 2) throw std::invalid_argument("an MV-HEVC frame has two views");
  return samples(encoder_.encode(views[0], views[1], pts));
}

std::vector<EncodedVideoSample> MVHEVCMovieVideoEncoder::flush() { return samples(encoder_.drainNext()); }

std::string MVHEVCMovieVideoEncoder::sampleEntry() const {
  std::vector<std::string> boxes;
  for (auto& b : stereo_.sampleEntryBoxes()) {
    const std::string type = b.substr(4, 4);
    if (type == "vexu" || type == "hfov") boxes.push_back(std::move(b));
  }
  const auto& s = encoder_.settings();
  return makeMVHEVCSampleEntry(encoder_.parameterSets(), s.width, s.height, averageFrameRate256(), boxes);
}

}  // namespace qm
