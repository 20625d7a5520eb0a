#include "OSVMVHEVCBridge/HEVCSliceHeader.hpp"

#include <bit>
#include <stdexcept>
#include <string>

#include "OSVMVHEVCBridge/HEVCBitReader.hpp"
#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {



void skipPredWeightTable(HEVCBitReader& r, const HEVCSliceHeader& h, int chromaArrayType) {
  r.ue();  // luma_log2_weight_denom
  if (chromaArrayType != 0) r.se();
  auto list = [&](int count) {
    std::vector<bool> luma(static_cast<std::size_t>(count)), chroma(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) luma[static_cast<std::size_t>(i)] = r.flag();
    if (chromaArrayType != 0)
      for (int i = 0; i < count; ++i) chroma[static_cast<std::size_t>(i)] = r.flag();
    for (int i = 0; i < count; ++i) {
      if (luma[static_cast<std::size_t>(i)]) {
        r.se();
        r.se();
      }
      if (chroma[static_cast<std::size_t>(i)])
        for (int j = 0; j < 4; ++j) r.se();
    }
  };
  list(h.numRefIdxL0Active);
  if (h.sliceType == HEVCSliceType::b) list(h.numRefIdxL1Active);
}

void parseReferencePart(HEVCBitReader& r, const HEVCSps& sps, HEVCSliceHeader& h) {
  h.shortTermRpsFromSps = r.flag();
  const int numSets = static_cast<int>(sps.shortTermSets.size());
  if (!h.shortTermRpsFromSps) {
    h.numTemporalRefsCurr = parseShortTermRps(r, numSets, sps.shortTermSets).numUsedByCurr;
  } else {
    if (numSets == 0) throwMalformedStream("slice uses an SPS reference picture set, but the SPS has none");
    if (numSets > 1) h.shortTermRpsIndex = static_cast<int>(r.u(ceilLog2(static_cast<std::uint32_t>(numSets))));
    if (h.shortTermRpsIndex >= numSets) throwMalformedStream("slice reference picture set index out of range");
    h.numTemporalRefsCurr = sps.shortTermSets[static_cast<std::size_t>(h.shortTermRpsIndex)].numUsedByCurr;
  }
  if (sps.longTermRefsPresent) {
    std::uint32_t numLongTermSps = 0;
    if (sps.numLongTermRefPicsSps > 0) numLongTermSps = r.ue();
    const std::uint32_t numLongTermPics = r.ue();
    if (numLongTermSps > static_cast<std::uint32_t>(sps.numLongTermRefPicsSps) || numLongTermPics > 32)
      throwMalformedStream("slice long-term picture count out of range");
    h.numLongTerm = static_cast<int>(numLongTermSps + numLongTermPics);
    for (std::uint32_t i = 0; i < numLongTermSps + numLongTermPics; ++i) {
      if (i < numLongTermSps) {
        std::uint32_t index = 0;
        if (sps.numLongTermRefPicsSps > 1) index = r.u(ceilLog2(static_cast<std::uint32_t>(sps.numLongTermRefPicsSps)));
        if (index >= sps.usedByCurrPicLtSps.size()) throwMalformedStream("long-term picture index out of range");
        if (sps.usedByCurrPicLtSps[index]) ++h.numTemporalRefsCurr;
      } else {
        r.skip(static_cast<std::size_t>(sps.log2MaxPocLsbMinus4 + 4));
        if (r.flag()) ++h.numTemporalRefsCurr;
      }
      if (r.flag()) r.ue();  // delta_poc_msb_present_flag, delta_poc_msb_cycle_lt
    }
  }
  if (sps.temporalMvp) h.temporalMvp = r.flag();
}

void parseInterPart(HEVCBitReader& r, const HEVCSps& sps, const HEVCPps& pps, HEVCSliceHeader& h) {
  h.numRefIdxL0Active = pps.numRefIdxL0DefaultActive;
  h.numRefIdxL1Active = h.sliceType == HEVCSliceType::b ? pps.numRefIdxL1DefaultActive : 0;
  if (r.flag()) {  // num_ref_idx_active_override_flag
    h.numRefIdxL0Active = r.ueAtMost(14, "active reference count minus 1") + 1;
    if (h.sliceType == HEVCSliceType::b) h.numRefIdxL1Active = r.ueAtMost(14, "active reference count minus 1") + 1;
  }
  if (h.sliceType == HEVCSliceType::b) r.skip(1);  // mvd_l1_zero_flag
  if (pps.cabacInitPresent) r.skip(1);
  if (h.temporalMvp) {
    bool collocatedFromL0 = true;
    if (h.sliceType == HEVCSliceType::b) collocatedFromL0 = r.flag();
    if ((collocatedFromL0 && h.numRefIdxL0Active > 1) || (!collocatedFromL0 && h.numRefIdxL1Active > 1)) r.ue();
  }
  if ((pps.weightedPred && h.sliceType == HEVCSliceType::p) || (pps.weightedBipred && h.sliceType == HEVCSliceType::b))
    skipPredWeightTable(r, h, sps.chromaArrayType());
  if (r.ue() > 4) throwMalformedStream("merge candidate count out of range");  // five_minus_max_num_merge_cand
}

}  // namespace

HEVCSliceHeader parseSliceHeader(const HEVCNalHeader& nal, const HEVCRbsp& rbsp, const HEVCSliceContext& context) {
  if (!context.sps || !context.pps) throw std::invalid_argument("slice header without parameter sets");
  const HEVCSps& sps = *context.sps;
  const HEVCPps& pps = *context.pps;
  HEVCBitReader r(rbsp.bytes);
  HEVCSliceHeader h;
  h.firstSliceSegmentInPic = r.flag();
  if (nal.type >= kHEVCNalBlaWLp && nal.type <= kHEVCNalRsvIrap23) h.noOutputOfPriorPics = r.flag();
  h.ppsIdBeginBit = r.position();
  h.ppsId = r.ueAtMost(63, "slice PPS id");
  h.ppsIdEndBit = r.position();
  if (h.ppsId != pps.ppsId) throwMalformedStream("slice refers to PPS " + std::to_string(h.ppsId) + ", not the stream's PPS");
  if (!h.firstSliceSegmentInPic) {
    if (pps.dependentSliceSegments) h.dependentSliceSegment = r.flag();
    h.sliceSegmentAddress = r.u(ceilLog2(sps.picSizeInCtbs()));
    if (h.sliceSegmentAddress >= sps.picSizeInCtbs()) throwMalformedStream("slice segment address beyond the picture");
  }
  h.pocInsertBit = r.position();
  if (!h.dependentSliceSegment) {
    h.sliceType = static_cast<HEVCSliceType>(r.ueAtMost(2, "slice type"));
    if (pps.outputFlagPresent) h.picOutput = r.flag();
    if (sps.separateColourPlane) r.skip(2);
    h.pocInsertBit = r.position();
    if (context.secondLayer || !nal.isIDR()) h.pocLsb = r.u(sps.log2MaxPocLsbMinus4 + 4);
    if (!nal.isIDR()) parseReferencePart(r, sps, h);
    if (sps.sampleAdaptiveOffset) {
      h.saoLuma = r.flag();
      if (sps.chromaArrayType() != 0) h.saoChroma = r.flag();
    }
    if (h.sliceType != HEVCSliceType::i) parseInterPart(r, sps, pps, h);
    h.qpDelta = r.se();
    if (pps.sliceChromaQpOffsetsPresent) {
      r.se();
      r.se();
    }
    bool deblockingDisabled = pps.deblockingDisabled;
    if (pps.deblockingOverrideEnabled && r.flag()) {
      deblockingDisabled = r.flag();
      if (!deblockingDisabled) {
        r.se();
        r.se();
      }
    }
    if (pps.loopFilterAcrossSlices && (h.saoLuma || h.saoChroma || !deblockingDisabled)) r.skip(1);
  }
  if (pps.tiles || pps.entropyCodingSync) {
    h.numEntryPoints = r.ue();
    if (h.numEntryPoints > sps.picSizeInCtbs()) throwMalformedStream("more entry points than CTBs");
    if (h.numEntryPoints > 0) {
      const std::uint32_t offsetLenMinus1 = r.ue();
      if (offsetLenMinus1 > 31) throwMalformedStream("entry point offset length above 32");
      r.skip(static_cast<std::size_t>(h.numEntryPoints) * (offsetLenMinus1 + 1));
    }
  }
  if (pps.sliceHeaderExtensionPresent) {
    const std::uint32_t length = r.ue();
    if (length > 256) throwMalformedStream("slice header extension longer than 256 bytes");
    r.skip(static_cast<std::size_t>(length) * 8);
  }
  h.endBit = r.position();
  // byte_alignment(): a 1 bit, then zeros.
  if (r.u(1) != 1) throwMalformedStream("slice header does not end in byte_alignment()");
  while (!r.byteAligned())
    if (r.u(1) != 0) throwMalformedStream("slice header does not end in byte_alignment()");
  h.dataByte = r.position() / 8;
  return h;
}

namespace {

// Whether a P or B slice's active references go past its pictures of the same layer, where a
// second layer's list holds the inter-layer picture.
bool reachesInterLayerPicture(const HEVCSliceHeader& h) {
  return h.sliceType != HEVCSliceType::i &&
         (h.numRefIdxL0Active > h.numTemporalRefsCurr ||
          (h.sliceType == HEVCSliceType::b && h.numRefIdxL1Active > h.numTemporalRefsCurr));
}

// The slice's NAL unit with a new header (`headerBits` before byte_alignment()) and the
// original escaped slice data.
HEVCNalUnit withNewHeader(const HEVCNalUnit& slice, const HEVCRbsp& rbsp, const HEVCSliceHeader& h,
                          const HEVCNalHeader& nal, HEVCBitWriter& headerBits) {
  headerBits.byteAlignment();
  HEVCNalUnit out = makeNalUnit(nal, headerBits.bytes());
  // The header ends in a non-zero byte, so the escaped slice data copies over unchanged.
  const std::size_t dataOffset = 2 + rbsp.escapedOffsets[h.dataByte];
  out.bytes.insert(out.bytes.end(), slice.bytes.begin() + static_cast<std::ptrdiff_t>(dataOffset), slice.bytes.end());
  return out;
}

}  // namespace

HEVCNalUnit rewriteSliceForSecondLayer(const HEVCNalUnit& slice, const HEVCSliceContext& context, int layerPpsId) {
  HEVCNalHeader nal = slice.header();
  if (!nal.isVCL() || nal.layerId != 0) throwMalformedStream("only base-layer slices are rewritten for the second layer");
  const HEVCRbsp rbsp = rbspOf(slice);
  HEVCSliceContext baseContext = context;
  baseContext.secondLayer = false;
  const HEVCSliceHeader h = parseSliceHeader(nal, rbsp, baseContext);
  if (reachesInterLayerPicture(h))
    throw MVHEVCError(MVHEVCError::Kind::unsupportedStream,
                      "MV-HEVC rewrite refuses a slice whose " + std::to_string(std::max(h.numRefIdxL0Active, h.numRefIdxL1Active)) +
                          " active references reach past its " + std::to_string(h.numTemporalRefsCurr) +
                          " pictures of the same layer into the inter-layer picture");

  HEVCBitWriter w;
  w.copyBits(rbsp.bytes, 0, h.ppsIdBeginBit);
  w.ue(static_cast<std::uint32_t>(layerPpsId));
  w.copyBits(rbsp.bytes, h.ppsIdEndBit, h.pocInsertBit);
  if (!h.dependentSliceSegment && nal.isIDR()) w.u(0, context.sps->log2MaxPocLsbMinus4 + 4);
  w.copyBits(rbsp.bytes, h.pocInsertBit, h.endBit);
  nal.layerId = 1;
  return withNewHeader(slice, rbsp, h, nal, w);
}

HEVCNalUnit rewriteSecondLayerSliceAsSingleLayer(const HEVCNalUnit& slice, const HEVCSliceContext& context) {
  HEVCNalHeader nal = slice.header();
  if (!nal.isVCL() || nal.layerId != 1) throwMalformedStream("only second-layer slices are rewritten as single-layer slices");
  if (!context.secondLayer) throw std::invalid_argument("a second-layer slice needs a second-layer context");
  const HEVCRbsp rbsp = rbspOf(slice);
  const HEVCSliceHeader h = parseSliceHeader(nal, rbsp, context);
  if (reachesInterLayerPicture(h)) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, kInterLayerPredictionMessage);

  HEVCBitWriter w;
  if (!h.dependentSliceSegment && nal.isIDR()) {
    // A single-layer IDR slice has no POC LSBs.
    w.copyBits(rbsp.bytes, 0, h.pocInsertBit);
    w.copyBits(rbsp.bytes, h.pocInsertBit + static_cast<std::size_t>(context.sps->log2MaxPocLsbMinus4 + 4), h.endBit);
  } else {
    w.copyBits(rbsp.bytes, 0, h.endBit);
  }
  nal.layerId = 0;
  return withNewHeader(slice, rbsp, h, nal, w);
}

}  // namespace qm
