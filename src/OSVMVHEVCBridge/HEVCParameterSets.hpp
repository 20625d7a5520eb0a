#pragma once
// The fields of H.265 parameter sets (single-layer, as one encoder writes them) that the
// two-layer rewrite reads, with the bit positions of the parts it copies unchanged. Features
// that the rewrite does not handle are refused with MVHEVCError (unsupportedStream).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"

namespace qm {

class HEVCBitReader;
class HEVCBitWriter;

// profile_tier_level(): the general profile fields and where the structure lies.
struct HEVCProfileTierLevel {
  int profileSpace = 0, tierFlag = 0, profileIdc = 0, levelIdc = 0;
  std::uint32_t compatibilityFlags = 0;  // bit 31 is flag 0
  std::size_t beginBit = 0, endBit = 0;  // in the RBSP
};
HEVCProfileTierLevel parseProfileTierLevel(HEVCBitReader& r, bool profilePresent, int maxSubLayersMinus1);

struct HEVCSubLayerOrdering {
  std::uint32_t maxDecPicBufferingMinus1 = 0, maxNumReorderPics = 0, maxLatencyIncreasePlus1 = 0;
  bool operator==(const HEVCSubLayerOrdering&) const = default;
};

struct HEVCVps {
  int maxSubLayersMinus1 = 0;
  bool temporalIdNesting = false;
  HEVCProfileTierLevel ptl;
  bool subLayerOrderingInfoPresent = false;
  std::vector<HEVCSubLayerOrdering> ordering;  // as coded: one entry, or one per sub-layer
  bool timingInfoPresent = false;
  std::uint32_t numUnitsInTick = 0, timeScale = 0;
  bool pocProportionalToTiming = false;
  std::uint32_t numTicksPocDiffOneMinus1 = 0;
};
HEVCVps parseVps(const HEVCRbsp& rbsp);

// sub_layer_ordering_info of a VPS or SPS: the present flag, then one entry, or one per
// sub-layer when present.
std::vector<HEVCSubLayerOrdering> parseSubLayerOrdering(HEVCBitReader& r, int maxSubLayersMinus1, bool* present);
void writeSubLayerOrdering(HEVCBitWriter& w, bool present, const std::vector<HEVCSubLayerOrdering>& ordering);
// The VPS's timing fields, from vps_timing_info_present_flag to vps_num_hrd_parameters (HRD
// parameters are refused, and written as none).
void parseVpsTiming(HEVCBitReader& r, HEVCVps& vps);
void writeVpsTiming(HEVCBitWriter& w, const HEVCVps& vps);

// One short-term reference picture set: how many pictures it names and how many of them the
// current picture uses.
struct HEVCShortTermRps {
  int numDeltaPocs = 0;
  int numUsedByCurr = 0;
};
HEVCShortTermRps parseShortTermRps(HEVCBitReader& r, int index, const std::vector<HEVCShortTermRps>& spsSets);

struct HEVCSps {
  int vpsId = 0, maxSubLayersMinus1 = 0, spsId = 0;
  bool temporalIdNesting = false;
  HEVCProfileTierLevel ptl;
  int chromaFormatIdc = 1;
  bool separateColourPlane = false;
  std::uint32_t width = 0, height = 0;
  bool conformanceWindow = false;
  std::array<std::uint32_t, 4> conformanceOffsets{};  // left, right, top, bottom
  int bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
  int log2MaxPocLsbMinus4 = 0;
  std::vector<HEVCSubLayerOrdering> ordering;  // one per sub-layer, filled in when coded once
  int log2MinCbSize = 3, log2CtbSize = 4;
  bool sampleAdaptiveOffset = false;
  std::vector<HEVCShortTermRps> shortTermSets;
  bool longTermRefsPresent = false;
  int numLongTermRefPicsSps = 0;
  std::vector<bool> usedByCurrPicLtSps;
  bool temporalMvp = false;
  bool extensionPresent = false;  // sps_extension_present_flag
  // Bit positions: the first bit after the sub-layer ordering info (log2_min_luma_coding_block_
  // size_minus3), sps_extension_present_flag, and the stop bit of the RBSP.
  std::size_t afterSubLayerOrderingBit = 0, extensionFlagBit = 0, stopBit = 0;

  int chromaArrayType() const { return separateColourPlane ? 0 : chromaFormatIdc; }
  std::uint32_t picSizeInCtbs() const;
};
HEVCSps parseSps(const HEVCRbsp& rbsp);

struct HEVCPps {
  int ppsId = 0, spsId = 0;
  bool dependentSliceSegments = false, outputFlagPresent = false;
  int numExtraSliceHeaderBits = 0;
  bool cabacInitPresent = false;
  int numRefIdxL0DefaultActive = 1, numRefIdxL1DefaultActive = 1;
  bool sliceChromaQpOffsetsPresent = false;
  bool weightedPred = false, weightedBipred = false;
  bool tiles = false, entropyCodingSync = false;
  bool loopFilterAcrossSlices = false;
  bool deblockingOverrideEnabled = false, deblockingDisabled = false;
  bool listsModificationPresent = false;
  bool sliceHeaderExtensionPresent = false;
  std::size_t afterSpsIdBit = 0, stopBit = 0;
};
HEVCPps parsePps(const HEVCRbsp& rbsp);

// The scalability dimension of multiview layers (scalability_mask_flag and dimension_id index).
inline constexpr int kMultiviewScalabilityIndex = 1;

}  // namespace qm
