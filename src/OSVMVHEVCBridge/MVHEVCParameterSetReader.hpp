#pragma once
// The inverse of the two-view parameter sets: from the VPS (with its multi-layer extension),
// the base layer's SPS and PPS and layer 1's SPS and PPS of a two-view MV-HEVC stream, the
// parameter sets of two single-layer streams that a plain H.265 decoder decodes: the base
// layer as it is, and layer 1 turned back into a single layer (nuh_layer_id 0, its SPS in
// single-layer form with the profile, sub-layer ordering and representation format of the
// VPS, no multi-layer extension; ids kept). Streams laid out otherwise than ours (several
// layer sets, splitting, scalability other than multiview, a second layer whose slices choose
// their inter-layer references) are refused with MVHEVCError (unsupportedStream).

#include <vector>

#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"
#include "OSVMVHEVCBridge/HEVCParameterSets.hpp"

namespace qm {

struct MVHEVCSingleLayerParameterSets {
  HEVCNalUnit vps;                  // single-layer VPS for both streams
  HEVCNalUnit baseSps, basePps;     // layer 0's, unchanged
  HEVCNalUnit layerSps, layerPps;   // layer 1's, in single-layer form
  HEVCSps layerSpsFields;           // parsed, for layer 1's slice headers
  HEVCPps layerPpsFields;
  bool layerDependsOnBase = false;  // direct_dependency_flag[1][0]

  std::vector<HEVCNalUnit> baseStreamSets() const { return {vps, baseSps, basePps}; }
  std::vector<HEVCNalUnit> layerStreamSets() const { return {vps, layerSps, layerPps}; }
};

// Throws MVHEVCError: unsupportedStream for a layout this reader does not handle,
// malformedStream for truncated or inconsistent sets.
MVHEVCSingleLayerParameterSets readMVHEVCParameterSets(const HEVCNalUnit& vps, const HEVCNalUnit& baseSps,
                                                       const HEVCNalUnit& basePps, const HEVCNalUnit& layerSps,
                                                       const HEVCNalUnit& layerPps);

}  // namespace qm
