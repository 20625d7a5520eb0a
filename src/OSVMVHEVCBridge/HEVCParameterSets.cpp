#include "OSVMVHEVCBridge/HEVCParameterSets.hpp"

#include <algorithm>
#include <string>

#include "OSVMVHEVCBridge/HEVCBitReader.hpp"
#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {

[[noreturn]] void unsupportedByRewrite(const std::string& what) {
  throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite does not handle " + what);
}

// vui_parameters(), read to find the SPS extension flag after it.
void skipVui(HEVCBitReader& r) {
  if (r.flag() && r.u(8) == 255) r.skip(32);  // aspect_ratio_idc, extended SAR
  if (r.flag()) r.skip(1);                     // overscan_appropriate_flag
  if (r.flag()) {                              // video_signal_type_present_flag
    r.skip(4);
    if (r.flag()) r.skip(24);  // colour description
  }
  if (r.flag()) {  // chroma_loc_info_present_flag
    r.ue();
    r.ue();
  }
  r.skip(3);       // neutral_chroma_indication, field_seq, frame_field_info_present
  if (r.flag()) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) r.ue();
  }
  if (r.flag()) {  // vui_timing_info_present_flag
    r.skip(64);
    if (r.flag()) r.ue();  // vui_num_ticks_poc_diff_one_minus1
    if (r.flag()) unsupportedByRewrite("HRD parameters in the VUI");
  }
  if (r.flag()) {  // bitstream_restriction_flag
    r.skip(3);
    for (int i = 0; i < 5; ++i) r.ue();
  }
}

}  // namespace

std::vector<HEVCSubLayerOrdering> parseSubLayerOrdering(HEVCBitReader& r, int maxSubLayersMinus1, bool* present) {
  *present = r.flag();
  std::vector<HEVCSubLayerOrdering> out;
  for (int i = *present ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    HEVCSubLayerOrdering o;
    o.maxDecPicBufferingMinus1 = r.ue();
    o.maxNumReorderPics = r.ue();
    o.maxLatencyIncreasePlus1 = r.ue();
    out.push_back(o);
  }
  return out;
}

void writeSubLayerOrdering(HEVCBitWriter& w, bool present, const std::vector<HEVCSubLayerOrdering>& ordering) {
  w.flag(present);
  for (const auto& o : ordering) {
    w.ue(o.maxDecPicBufferingMinus1);
    w.ue(o.maxNumReorderPics);
    w.ue(o.maxLatencyIncreasePlus1);
  }
}

void parseVpsTiming(HEVCBitReader& r, HEVCVps& v) {
  v.timingInfoPresent = r.flag();
  if (!v.timingInfoPresent) return;
  v.numUnitsInTick = r.u(32);
  v.timeScale = r.u(32);
  v.pocProportionalToTiming = r.flag();
  if (v.pocProportionalToTiming) v.numTicksPocDiffOneMinus1 = r.ue();
  if (r.ue() != 0) unsupportedByRewrite("HRD parameters in the VPS");
}

void writeVpsTiming(HEVCBitWriter& w, const HEVCVps& v) {
  w.flag(v.timingInfoPresent);
  if (!v.timingInfoPresent) return;
  w.u(v.numUnitsInTick, 32);
  w.u(v.timeScale, 32);
  w.flag(v.pocProportionalToTiming);
  if (v.pocProportionalToTiming) w.ue(v.numTicksPocDiffOneMinus1);
  w.ue(0);  // vps_num_hrd_parameters
}

HEVCProfileTierLevel parseProfileTierLevel(HEVCBitReader& r, bool profilePresent, int maxSubLayersMinus1) {
  HEVCProfileTierLevel p;
  p.beginBit = r.position();
  if (profilePresent) {
    p.profileSpace = static_cast<int>(r.u(2));
    p.tierFlag = static_cast<int>(r.u(1));
    p.profileIdc = static_cast<int>(r.u(5));
    p.compatibilityFlags = r.u(32);
    r.skip(48);  // source flags, constraint flags, inbld/reserved bit
  }
  p.levelIdc = static_cast<int>(r.u(8));
  std::vector<bool> profileFlags, levelFlags;
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    profileFlags.push_back(r.flag());
    levelFlags.push_back(r.flag());
  }
  if (maxSubLayersMinus1 > 0)
    for (int i = maxSubLayersMinus1; i < 8; ++i) r.skip(2);
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    if (profileFlags[static_cast<std::size_t>(i)]) r.skip(88);
    if (levelFlags[static_cast<std::size_t>(i)]) r.skip(8);
  }
  p.endBit = r.position();
  return p;
}

HEVCVps parseVps(const HEVCRbsp& rbsp) {
  HEVCBitReader r(rbsp.bytes);
  HEVCVps v;
  r.skip(4);  // vps_video_parameter_set_id
  if (!r.flag() || !r.flag()) unsupportedByRewrite("a VPS without an internal base layer");
  if (r.u(6) != 0) unsupportedByRewrite("a VPS that already has several layers");
  v.maxSubLayersMinus1 = static_cast<int>(r.u(3));
  v.temporalIdNesting = r.flag();
  if (r.u(16) != 0xFFFF) throwMalformedStream("VPS reserved bits are not 0xFFFF");
  v.ptl = parseProfileTierLevel(r, true, v.maxSubLayersMinus1);
  v.ordering = parseSubLayerOrdering(r, v.maxSubLayersMinus1, &v.subLayerOrderingInfoPresent);
  if (r.u(6) != 0) unsupportedByRewrite("a VPS whose maximum layer id is not 0");
  if (r.ue() != 0) unsupportedByRewrite("a VPS with several layer sets");
  parseVpsTiming(r, v);
  if (r.flag()) unsupportedByRewrite("a VPS extension");
  return v;
}

HEVCShortTermRps parseShortTermRps(HEVCBitReader& r, int index, const std::vector<HEVCShortTermRps>& spsSets) {
  const int numSpsSets = static_cast<int>(spsSets.size());
  HEVCShortTermRps s;
  const bool interPrediction = index != 0 && r.flag();
  if (interPrediction) {
    std::uint32_t deltaIdxMinus1 = 0;
    if (index == numSpsSets) deltaIdxMinus1 = r.ue();
    if (static_cast<std::int64_t>(deltaIdxMinus1) + 1 > index) throwMalformedStream("reference picture set predicted from a set that does not exist");
    r.skip(1);  // delta_rps_sign
    r.ue();     // abs_delta_rps_minus1
    const HEVCShortTermRps& ref = spsSets[static_cast<std::size_t>(index - static_cast<int>(deltaIdxMinus1) - 1)];
    for (int j = 0; j <= ref.numDeltaPocs; ++j) {
      const bool used = r.flag();
      const bool useDelta = used || r.flag();
      if (useDelta) ++s.numDeltaPocs;
      if (used) ++s.numUsedByCurr;
    }
    return s;
  }
  const std::uint32_t negative = r.ue();
  const std::uint32_t positive = r.ue();
  if (negative > 16 || positive > 16 || negative + positive > 16) throwMalformedStream("reference picture set with too many pictures");
  for (std::uint32_t i = 0; i < negative + positive; ++i) {
    r.ue();  // delta_poc_sX_minus1
    if (r.flag()) ++s.numUsedByCurr;
  }
  s.numDeltaPocs = static_cast<int>(negative + positive);
  return s;
}

std::uint32_t HEVCSps::picSizeInCtbs() const {
  const std::uint32_t ctb = 1u << log2CtbSize;
  return ((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb);
}

HEVCSps parseSps(const HEVCRbsp& rbsp) {
  HEVCBitReader r(rbsp.bytes);
  HEVCSps s;
  s.vpsId = static_cast<int>(r.u(4));
  s.maxSubLayersMinus1 = static_cast<int>(r.u(3));
  if (s.maxSubLayersMinus1 > 6) throwMalformedStream("SPS with more than 7 sub-layers");
  s.temporalIdNesting = r.flag();
  s.ptl = parseProfileTierLevel(r, true, s.maxSubLayersMinus1);
  s.spsId = r.ueAtMost(15, "SPS id");
  s.chromaFormatIdc = r.ueAtMost(3, "chroma format");
  if (s.chromaFormatIdc == 3) s.separateColourPlane = r.flag();
  s.width = r.ue();
  s.height = r.ue();
  if (s.width == 0 || s.height == 0 || s.width > 65535 || s.height > 65535) throwMalformedStream("SPS picture size out of range");
  s.conformanceWindow = r.flag();
  if (s.conformanceWindow)
    for (auto& offset : s.conformanceOffsets) offset = r.ue();
  s.bitDepthLumaMinus8 = r.ueAtMost(8, "luma bit depth minus 8");
  s.bitDepthChromaMinus8 = r.ueAtMost(8, "chroma bit depth minus 8");
  s.log2MaxPocLsbMinus4 = r.ueAtMost(12, "POC LSB length minus 4");
  bool orderingPresent = false;
  s.ordering = parseSubLayerOrdering(r, s.maxSubLayersMinus1, &orderingPresent);
  while (static_cast<int>(s.ordering.size()) < s.maxSubLayersMinus1 + 1) s.ordering.insert(s.ordering.begin(), s.ordering.front());
  s.afterSubLayerOrderingBit = r.position();
  s.log2MinCbSize = r.ueAtMost(3, "minimum coding block size") + 3;
  s.log2CtbSize = s.log2MinCbSize + r.ueAtMost(3, "coding tree block size difference");
  if (s.log2CtbSize > 6) throwMalformedStream("CTB size above 64");
  r.ue();  // log2_min_luma_transform_block_size_minus2
  r.ue();  // log2_diff_max_min_luma_transform_block_size
  r.ue();  // max_transform_hierarchy_depth_inter
  r.ue();  // max_transform_hierarchy_depth_intra
  if (r.flag()) unsupportedByRewrite("scaling lists");
  r.skip(1);  // amp_enabled_flag
  s.sampleAdaptiveOffset = r.flag();
  if (r.flag()) {  // pcm_enabled_flag
    r.skip(8);
    r.ue();
    r.ue();
    r.skip(1);
  }
  const auto numSets = static_cast<std::uint32_t>(r.ueAtMost(64, "short-term reference picture set count"));
  for (std::uint32_t i = 0; i < numSets; ++i) s.shortTermSets.push_back(parseShortTermRps(r, static_cast<int>(i), s.shortTermSets));
  s.longTermRefsPresent = r.flag();
  if (s.longTermRefsPresent) {
    const auto n = static_cast<std::uint32_t>(r.ueAtMost(32, "long-term reference picture count"));
    s.numLongTermRefPicsSps = static_cast<int>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      r.skip(static_cast<std::size_t>(s.log2MaxPocLsbMinus4 + 4));
      s.usedByCurrPicLtSps.push_back(r.flag());
    }
  }
  s.temporalMvp = r.flag();
  r.skip(1);  // strong_intra_smoothing_enabled_flag
  if (r.flag()) skipVui(r);  // vui_parameters_present_flag
  s.extensionFlagBit = r.position();
  s.extensionPresent = r.flag();
  s.stopBit = rbspStopBitPosition(rbsp.bytes);
  return s;
}

HEVCPps parsePps(const HEVCRbsp& rbsp) {
  HEVCBitReader r(rbsp.bytes);
  HEVCPps p;
  p.ppsId = r.ueAtMost(63, "PPS id");
  p.spsId = r.ueAtMost(15, "SPS id");
  p.afterSpsIdBit = r.position();
  p.dependentSliceSegments = r.flag();
  p.outputFlagPresent = r.flag();
  p.numExtraSliceHeaderBits = static_cast<int>(r.u(3));
  if (p.numExtraSliceHeaderBits != 0) unsupportedByRewrite("extra slice header bits");
  r.skip(1);  // sign_data_hiding_enabled_flag
  p.cabacInitPresent = r.flag();
  p.numRefIdxL0DefaultActive = r.ueAtMost(14, "default active reference count minus 1") + 1;
  p.numRefIdxL1DefaultActive = r.ueAtMost(14, "default active reference count minus 1") + 1;
  r.se();     // init_qp_minus26
  r.skip(2);  // constrained_intra_pred_flag, transform_skip_enabled_flag
  if (r.flag()) r.ue();  // cu_qp_delta_enabled_flag, diff_cu_qp_delta_depth
  r.se();
  r.se();  // pps_cb_qp_offset, pps_cr_qp_offset
  p.sliceChromaQpOffsetsPresent = r.flag();
  p.weightedPred = r.flag();
  p.weightedBipred = r.flag();
  r.skip(1);  // transquant_bypass_enabled_flag
  p.tiles = r.flag();
  p.entropyCodingSync = r.flag();
  if (p.tiles) {
    const auto columns = static_cast<std::uint32_t>(r.ueAtMost(64, "tile column count"));
    const auto rows = static_cast<std::uint32_t>(r.ueAtMost(64, "tile row count"));
    if (!r.flag()) {
      for (std::uint32_t i = 0; i < columns; ++i) r.ue();
      for (std::uint32_t i = 0; i < rows; ++i) r.ue();
    }
    r.skip(1);  // loop_filter_across_tiles_enabled_flag
  }
  p.loopFilterAcrossSlices = r.flag();
  if (r.flag()) {  // deblocking_filter_control_present_flag
    p.deblockingOverrideEnabled = r.flag();
    p.deblockingDisabled = r.flag();
    if (!p.deblockingDisabled) {
      r.se();
      r.se();
    }
  }
  if (r.flag()) unsupportedByRewrite("scaling lists in the PPS");
  p.listsModificationPresent = r.flag();
  if (p.listsModificationPresent) unsupportedByRewrite("reference picture list modification");
  r.ue();  // log2_parallel_merge_level_minus2
  p.sliceHeaderExtensionPresent = r.flag();
  if (r.flag()) unsupportedByRewrite("PPS extensions");
  p.stopBit = rbspStopBitPosition(rbsp.bytes);
  return p;
}

}  // namespace qm
