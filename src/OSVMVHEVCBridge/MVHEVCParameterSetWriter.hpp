#pragma once
// The parameter sets and SEI of a two-view MV-HEVC stream made from one single-layer stream's
// VPS, SPS and PPS: the VPS with its multi-layer extension (the right view as layer 1, view id
// 1, declared dependent on the base layer but never predicted from it), layer 1's own SPS and
// PPS (ids 1), and the 3D reference displays info SEI that names view 0 left and view 1 right.

#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"
#include "OSVMVHEVCBridge/HEVCParameterSets.hpp"

namespace qm {

// Layer 1's profile: Multiview Main for 8-bit streams, Multiview Extended 10 for 10-bit ones.
constexpr int kMultiviewMainProfileIdc = 6;
constexpr int kMultiviewExtended10ProfileIdc = 13;

struct MVHEVCParameterSets {
  HEVCNalUnit vps, baseSps, basePps, layerSps, layerPps, stereoSei;
  HEVCNalUnit singleLayerVps;  // the encoder's own VPS, as one eye's stream has it
  HEVCSps sps;  // the parsed single-layer SPS and PPS, shared by both layers
  HEVCPps pps;
};

// Builds every set from the single-layer VPS, SPS and PPS NAL units; throws MVHEVCError for a
// stream the rewrite does not handle.
MVHEVCParameterSets makeMVHEVCParameterSets(const HEVCNalUnit& vps, const HEVCNalUnit& sps, const HEVCNalUnit& pps);

// The SEI NAL unit (prefix, layer 0) with one 3D reference displays info message.
HEVCNalUnit makeStereoViewsSei(int leftViewId, int rightViewId);

// Layer 1's profile, tier and level as read back from a two-layer VPS (its third PTL).
HEVCProfileTierLevel secondLayerProfileTierLevel(const HEVCNalUnit& vps);

}  // namespace qm
