#pragma once
// The slice segment header of H.265, parsed whole to find where it ends, and its rewrite for
// the second layer of a two-view stream: another PPS id and, in an IDR picture, the picture
// order count LSBs that a second layer always carries. The slice data after the header is
// copied unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"
#include "OSVMVHEVCBridge/HEVCParameterSets.hpp"

namespace qm {

enum class HEVCSliceType : int { b = 0, p = 1, i = 2 };

struct HEVCSliceHeader {
  bool firstSliceSegmentInPic = false;
  bool noOutputOfPriorPics = false;
  int ppsId = 0;
  bool dependentSliceSegment = false;
  std::uint32_t sliceSegmentAddress = 0;
  HEVCSliceType sliceType = HEVCSliceType::i;
  bool picOutput = true;
  std::optional<std::uint32_t> pocLsb;  // absent in a single-layer IDR picture
  bool shortTermRpsFromSps = false;
  int shortTermRpsIndex = 0;
  int numLongTerm = 0;
  bool temporalMvp = false;
  bool saoLuma = false, saoChroma = false;
  int numRefIdxL0Active = 0, numRefIdxL1Active = 0;
  // Pictures of the same layer that the current picture may reference (NumPicTotalCurr
  // without inter-layer pictures).
  int numTemporalRefsCurr = 0;
  std::int32_t qpDelta = 0;
  std::uint32_t numEntryPoints = 0;

  // Bits of the RBSP: the PPS id field, where a second layer's IDR POC LSBs go, and the end
  // of the header before byte_alignment(); the slice data starts at dataByte.
  std::size_t ppsIdBeginBit = 0, ppsIdEndBit = 0, pocInsertBit = 0, endBit = 0;
  std::size_t dataByte = 0;

  bool operator==(const HEVCSliceHeader&) const = default;
};

// The parameter sets a slice header needs, and how the slice's NAL unit is layered.
struct HEVCSliceContext {
  const HEVCSps* sps = nullptr;
  const HEVCPps* pps = nullptr;
  // A second-layer slice of a two-view stream whose layer depends on the base layer with
  // default_ref_layers_active_flag 1: its POC LSBs are always present.
  bool secondLayer = false;
};

HEVCSliceHeader parseSliceHeader(const HEVCNalHeader& nal, const HEVCRbsp& rbsp, const HEVCSliceContext& context);

// The NAL unit of the same slice in layer 1: nuh_layer_id 1, PPS id `layerPpsId`, the base
// picture's POC LSBs (0) inserted into an IDR slice, the header's byte alignment recomputed and
// the escaped slice data copied from the original. Refuses a P or B slice whose active
// reference count would reach the inter-layer picture.
HEVCNalUnit rewriteSliceForSecondLayer(const HEVCNalUnit& slice, const HEVCSliceContext& context, int layerPpsId);

// The inverse: a layer-1 slice of a two-view stream (context.secondLayer true, with layer 1's
// SPS in single-layer form and its PPS) as a single-layer slice: nuh_layer_id 0, the POC LSBs
// of an IDR slice removed, the PPS id kept, the slice data copied. A P or B slice whose active
// references reach the inter-layer picture is predicted from the base layer and cannot be
// decoded alone: MVHEVCError (unsupportedStream) with kInterLayerPredictionMessage.
HEVCNalUnit rewriteSecondLayerSliceAsSingleLayer(const HEVCNalUnit& slice, const HEVCSliceContext& context);

inline constexpr const char* kInterLayerPredictionMessage =
    "The MV-HEVC movie's second view is predicted from its first view (inter-layer prediction), which this program "
    "does not decode";

}  // namespace qm
