#pragma once
// Pictures, streams and slices for the MV-HEVC tests: two eyes of a moving pattern that differ,
// the raw streams of an encode, and slice headers written by hand.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"
#include "VADCore/PixelBuffer.hpp"

namespace qm::mvhevctest {

// A textured picture with a square that moves from frame to frame; the right eye's pattern is
// shifted and tinted so that a swapped view shows.
inline PixelBuffer eyePicture(int frame, int eye, int width, int height) {
  PixelBuffer p(PixelFormat::BGRA8, width, height);
  const int squareX = (frame * 5 + eye * 7) % std::max(1, width - 16);
  const int squareY = (frame * 3) % std::max(1, height - 16);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = p.row(y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t h = static_cast<std::uint32_t>((x + eye * 11) * 73856093u ^ y * 19349663u ^ (x / 8) * 83492791u);
      h ^= h >> 13;
      const bool inSquare = x >= squareX && x < squareX + 16 && y >= squareY && y < squareY + 16;
      const auto base = static_cast<std::uint8_t>(((x + frame) * 4 + y * 2) & 0xFF);
      row[4 * x + 0] = inSquare ? 30 : static_cast<std::uint8_t>(base ^ (h & 0x1F));
      row[4 * x + 1] = inSquare ? 220 : static_cast<std::uint8_t>((base / 2 + eye * 60) & 0xFF);
      row[4 * x + 2] = inSquare ? 40 : static_cast<std::uint8_t>((255 - base) ^ ((h >> 5) & 0x0F));
      row[4 * x + 3] = 255;
    }
  }
  return p;
}

// Each eye's own single-layer stream (Annex B), filled by an encoder's observer.
struct EyeStreams {
  std::vector<std::uint8_t> streams[2];
  std::function<void(int, const std::vector<HEVCNalUnit>&)> observer() {
    return [this](int eye, const std::vector<HEVCNalUnit>& nals) {
      const auto bytes = annexB(nals);
      streams[eye].insert(streams[eye].end(), bytes.begin(), bytes.end());
    };
  }
  // The stream of an eye with the encoder's parameter sets in front.
  std::vector<std::uint8_t> stream(int eye, const MVHEVCParameterSets& sets) const {
    auto out = annexB({sets.singleLayerVps, sets.baseSps, sets.basePps});
    out.insert(out.end(), streams[eye].begin(), streams[eye].end());
    return out;
  }
};

// Writes a slice header for an SPS and PPS as a single-layer stream has it (or, with
// `layerId` 1, a non-IDR slice of a second layer, whose header is the same): an I slice of an
// IDR picture, or a P slice using one earlier picture with `activeReferences` active
// references; then `data` as slice data.
inline HEVCNalUnit craftSlice(const HEVCSps& sps, const HEVCPps& pps, bool idr, int activeReferences,
                              const std::vector<std::uint8_t>& data, int layerId = 0) {
  HEVCBitWriter w;
  w.flag(true);  // first_slice_segment_in_pic_flag
  if (idr) w.flag(false);  // no_output_of_prior_pics_flag
  w.ue(static_cast<std::uint32_t>(pps.ppsId));
  w.ue(idr ? 2 : 1);
  if (pps.outputFlagPresent) w.flag(true);
  if (!idr) {
    w.u(1, sps.log2MaxPocLsbMinus4 + 4);
    w.flag(false);  // short_term_ref_pic_set_sps_flag
    if (!sps.shortTermSets.empty()) w.flag(false);  // inter_ref_pic_set_prediction_flag
    w.ue(1);        // one negative picture ...
    w.ue(0);
    w.ue(0);
    w.flag(true);   // ... used by the current picture
    if (sps.longTermRefsPresent) {
      if (sps.numLongTermRefPicsSps > 0) w.ue(0);
      w.ue(0);
    }
    if (sps.temporalMvp) w.flag(false);
  }
  if (sps.sampleAdaptiveOffset) {
    w.flag(false);
    w.flag(false);
  }
  if (!idr) {
    w.flag(true);  // num_ref_idx_active_override_flag
    w.ue(static_cast<std::uint32_t>(activeReferences - 1));
    if (pps.cabacInitPresent) w.flag(false);
    if (pps.weightedPred) {
      w.ue(0);
      w.se(0);
      for (int i = 0; i < 2 * activeReferences; ++i) w.flag(false);
    }
    w.ue(0);  // five_minus_max_num_merge_cand
  }
  w.se(0);  // slice_qp_delta
  if (pps.sliceChromaQpOffsetsPresent) {
    w.se(0);
    w.se(0);
  }
  if (pps.deblockingOverrideEnabled) w.flag(false);
  if (pps.loopFilterAcrossSlices && !pps.deblockingDisabled) w.flag(false);
  if (pps.tiles || pps.entropyCodingSync) w.ue(0);
  if (pps.sliceHeaderExtensionPresent) w.ue(0);
  w.byteAlignment();
  std::vector<std::uint8_t> rbsp = w.bytes();
  rbsp.insert(rbsp.end(), data.begin(), data.end());
  return makeNalUnit(HEVCNalHeader{idr ? kHEVCNalIdrWRadl : kHEVCNalTrailN + 1, layerId, 1}, rbsp);
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qm::mvhevctest
