#include "OSVMVHEVCBridge/MVHEVCParameterSetWriter.hpp"

#include "OSVMVHEVCBridge/HEVCBitReader.hpp"
#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {

constexpr int kStereoSeiPayloadType = 176;

// profile_tier_level(1, maxSubLayersMinus1) of layer 1: its profile, the base tier and level,
// the base stream's source flags, and the constraint flags of a 4:2:0 profile limited to the
// stream's bit depth; no sub-layer profiles or levels.
void writeSecondLayerPtl(HEVCBitWriter& w, const std::vector<std::uint8_t>& baseSpsRbsp, const HEVCSps& sps) {
  const bool eightBit = sps.bitDepthLumaMinus8 == 0 && sps.bitDepthChromaMinus8 == 0;
  const int profile = eightBit ? kMultiviewMainProfileIdc : kMultiviewExtended10ProfileIdc;
  w.u(0, 2);  // general_profile_space
  w.u(static_cast<std::uint32_t>(sps.ptl.tierFlag), 1);
  w.u(static_cast<std::uint32_t>(profile), 5);
  w.u(1u << (31 - profile), 32);  // compatible with its own profile only
  // progressive, interlaced, non-packed and frame-only flags as in the base stream
  w.copyBits(baseSpsRbsp, sps.ptl.beginBit + 40, sps.ptl.beginBit + 44);
  w.flag(true);        // max_12bit
  w.flag(true);        // max_10bit
  w.flag(eightBit);    // max_8bit
  w.flag(true);        // max_422chroma
  w.flag(true);        // max_420chroma
  w.flag(false);       // max_monochrome
  w.flag(false);       // intra
  w.flag(false);       // one_picture_only
  w.flag(true);        // lower_bit_rate
  w.u(0, 32);          // reserved zero bits: 34, then the inbld/reserved bit
  w.u(0, 3);
  w.u(static_cast<std::uint32_t>(sps.ptl.levelIdc), 8);
  for (int i = 0; i < sps.maxSubLayersMinus1; ++i) w.u(0, 2);
  if (sps.maxSubLayersMinus1 > 0)
    for (int i = sps.maxSubLayersMinus1; i < 8; ++i) w.u(0, 2);
}

// profile_tier_level(0, maxSubLayersMinus1): only the level.
void writeLevelOnlyPtl(HEVCBitWriter& w, int levelIdc, int maxSubLayersMinus1) {
  w.u(static_cast<std::uint32_t>(levelIdc), 8);
  for (int i = 0; i < maxSubLayersMinus1; ++i) w.u(0, 2);
  if (maxSubLayersMinus1 > 0)
    for (int i = maxSubLayersMinus1; i < 8; ++i) w.u(0, 2);
}

void writeRepFormat(HEVCBitWriter& w, const HEVCSps& sps) {
  w.u(sps.width, 16);
  w.u(sps.height, 16);
  w.flag(true);  // chroma_and_bit_depth_vps_present_flag
  w.u(static_cast<std::uint32_t>(sps.chromaFormatIdc), 2);
  if (sps.chromaFormatIdc == 3) w.flag(sps.separateColourPlane);
  w.u(static_cast<std::uint32_t>(sps.bitDepthLumaMinus8), 4);
  w.u(static_cast<std::uint32_t>(sps.bitDepthChromaMinus8), 4);
  w.flag(sps.conformanceWindow);
  if (sps.conformanceWindow)
    for (std::uint32_t offset : sps.conformanceOffsets) w.ue(offset);
}

// dpb_size() of output layer set 1 (layers 0 and 1), both layers with the SPS's values.
void writeDpbSize(HEVCBitWriter& w, const HEVCSps& sps) {
  const bool perSubLayer = sps.maxSubLayersMinus1 > 0;
  w.flag(perSubLayer);  // sub_layer_flag_info_present_flag
  for (int j = 0; j <= sps.maxSubLayersMinus1; ++j) {
    if (j > 0) w.flag(true);  // sub_layer_dpb_info_present_flag
    const HEVCSubLayerOrdering& o = sps.ordering[static_cast<std::size_t>(j)];
    w.ue(o.maxDecPicBufferingMinus1);
    w.ue(o.maxDecPicBufferingMinus1);
    w.ue(o.maxNumReorderPics);
    w.ue(o.maxLatencyIncreasePlus1);
  }
}

void writeVpsExtension(HEVCBitWriter& w, const std::vector<std::uint8_t>& baseSpsRbsp, const HEVCSps& sps, int maxSubLayersMinus1) {
  writeLevelOnlyPtl(w, sps.ptl.levelIdc, maxSubLayersMinus1);  // PTL 1: the base layer in layer set 0
  w.flag(false);  // splitting_flag
  for (int i = 0; i < 16; ++i) w.flag(i == kMultiviewScalabilityIndex);
  w.u(0, 3);      // dimension_id_len_minus1[0]
  w.flag(false);  // vps_nuh_layer_id_present_flag
  w.u(1, 1);      // dimension_id[1][0]: view order index 1
  w.u(1, 4);      // view_id_len
  w.u(0, 1);      // view_id_val[0]
  w.u(1, 1);      // view_id_val[1]
  w.flag(true);   // direct_dependency_flag[1][0]
  w.flag(false);  // vps_sub_layers_max_minus1_present_flag
  w.flag(false);  // max_tid_ref_present_flag
  w.flag(true);   // default_ref_layers_active_flag
  w.ue(2);        // vps_num_profile_tier_level_minus1
  w.flag(true);   // vps_profile_present_flag[2]
  writeSecondLayerPtl(w, baseSpsRbsp, sps);
  w.ue(0);        // num_add_olss
  w.u(0, 2);      // default_output_layer_idc: every layer is output
  w.u(1, 2);      // profile_tier_level_idx[1][0]
  w.u(2, 2);      // profile_tier_level_idx[1][1]
  w.ue(0);        // vps_num_rep_formats_minus1
  writeRepFormat(w, sps);
  w.flag(true);   // max_one_active_ref_layer_flag
  w.flag(true);   // vps_poc_lsb_aligned_flag: both layers' pictures of an access unit share their POC LSBs
  writeDpbSize(w, sps);
  w.ue(0);        // direct_dep_type_len_minus2
  w.flag(true);   // direct_dependency_all_layers_flag
  w.u(2, 2);      // direct_dependency_all_layers_type: sample and motion
  w.ue(0);        // vps_non_vui_extension_length
  w.flag(false);  // vps_vui_present_flag
}

HEVCNalUnit makeTwoLayerVps(const HEVCNalUnit& vpsNal, const HEVCSps& sps, const std::vector<std::uint8_t>& baseSpsRbsp) {
  const HEVCRbsp rbsp = rbspOf(vpsNal);
  const HEVCVps v = parseVps(rbsp);
  if (v.maxSubLayersMinus1 != sps.maxSubLayersMinus1) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite does not handle a VPS and SPS with different sub-layer counts");
  HEVCBitWriter w;
  w.u(0, 4);      // vps_video_parameter_set_id
  w.flag(true);   // vps_base_layer_internal_flag
  w.flag(true);   // vps_base_layer_available_flag
  w.u(1, 6);      // vps_max_layers_minus1
  w.u(static_cast<std::uint32_t>(v.maxSubLayersMinus1), 3);
  w.flag(v.temporalIdNesting);
  w.u(0xFFFF, 16);
  w.copyBits(rbsp.bytes, v.ptl.beginBit, v.ptl.endBit);
  writeSubLayerOrdering(w, v.subLayerOrderingInfoPresent, v.ordering);
  w.u(1, 6);     // vps_max_layer_id
  w.ue(1);       // vps_num_layer_sets_minus1
  w.flag(true);  // layer set 1 holds layer 0 ...
  w.flag(true);  // ... and layer 1
  writeVpsTiming(w, v);
  w.flag(true);  // vps_extension_flag
  w.alignWithOnes();
  writeVpsExtension(w, baseSpsRbsp, sps, v.maxSubLayersMinus1);
  w.flag(false);  // vps_extension2_flag
  w.rbspTrailingBits();
  return makeNalUnit(vpsNal.header(), w.bytes());
}

// Layer 1's SPS in multi-layer form: no PTL or sub-layer ordering (taken from the VPS), the
// representation format of the VPS, everything after copied bit for bit up to the extensions,
// then a multilayer extension (inter-view motion vectors unconstrained), as the makers' own
// MV-HEVC files have it.
HEVCNalUnit makeSecondLayerSps(const HEVCNalUnit& spsNal, const HEVCSps& sps) {
  if (sps.extensionPresent) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite does not handle SPS extensions");
  const HEVCRbsp rbsp = rbspOf(spsNal);
  HEVCBitWriter w;
  w.u(static_cast<std::uint32_t>(sps.vpsId), 4);
  w.u(7, 3);      // sps_ext_or_max_sub_layers_minus1: multi-layer form
  w.ue(1);        // sps_seq_parameter_set_id
  w.flag(false);  // update_rep_format_flag
  w.ue(static_cast<std::uint32_t>(sps.log2MaxPocLsbMinus4));
  w.copyBits(rbsp.bytes, sps.afterSubLayerOrderingBit, sps.extensionFlagBit);
  w.flag(true);   // sps_extension_present_flag
  w.flag(false);  // sps_range_extension_flag
  w.flag(true);   // sps_multilayer_extension_flag
  w.flag(false);  // sps_3d_extension_flag
  w.flag(false);  // sps_scc_extension_flag
  w.u(0, 4);      // sps_extension_4bits
  w.flag(false);  // inter_view_mv_vert_constraint_flag
  w.rbspTrailingBits();
  HEVCNalHeader h = spsNal.header();
  h.layerId = 1;
  return makeNalUnit(h, w.bytes());
}

HEVCNalUnit makeSecondLayerPps(const HEVCNalUnit& ppsNal, const HEVCPps& pps) {
  const HEVCRbsp rbsp = rbspOf(ppsNal);
  HEVCBitWriter w;
  w.ue(1);  // pps_pic_parameter_set_id
  w.ue(1);  // pps_seq_parameter_set_id
  w.copyBits(rbsp.bytes, pps.afterSpsIdBit, pps.stopBit);
  w.rbspTrailingBits();
  HEVCNalHeader h = ppsNal.header();
  h.layerId = 1;
  return makeNalUnit(h, w.bytes());
}

}  // namespace

HEVCNalUnit makeStereoViewsSei(int leftViewId, int rightViewId) {
  // three_dimensional_reference_displays_info(): one reference display of unspecified width.
  HEVCBitWriter payload;
  payload.ue(31);     // prec_ref_display_width
  payload.flag(false);  // ref_viewing_distance_flag
  payload.ue(0);      // num_ref_displays_minus1
  payload.ue(static_cast<std::uint32_t>(leftViewId));
  payload.ue(static_cast<std::uint32_t>(rightViewId));
  payload.u(0, 6);    // exponent_ref_display_width
  payload.u(0, 1);    // mantissa_ref_display_width: Max(0, prec - 30) bits
  payload.flag(false);  // additional_shift_present_flag
  payload.flag(false);  // three_dimensional_reference_displays_extension_flag
  if (!payload.byteAligned()) payload.rbspTrailingBits();  // payload_bit_equal_to_one, zeros
  HEVCBitWriter w;
  w.u(kStereoSeiPayloadType, 8);
  w.u(static_cast<std::uint32_t>(payload.bytes().size()), 8);
  for (std::uint8_t b : payload.bytes()) w.u(b, 8);
  w.rbspTrailingBits();
  return makeNalUnit(HEVCNalHeader{kHEVCNalPrefixSei, 0, 1}, w.bytes());
}

MVHEVCParameterSets makeMVHEVCParameterSets(const HEVCNalUnit& vps, const HEVCNalUnit& sps, const HEVCNalUnit& pps) {
  for (const auto* nal : {&vps, &sps, &pps})
    if (nal->header().layerId != 0) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite needs a single-layer stream");
  MVHEVCParameterSets out;
  const HEVCRbsp spsRbsp = rbspOf(sps);
  out.sps = parseSps(spsRbsp);
  out.pps = parsePps(rbspOf(pps));
  if (out.pps.spsId != out.sps.spsId) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite needs a PPS that refers to the stream's SPS");
  if (out.sps.ptl.profileSpace != 0) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite does not handle a profile space other than 0");
  out.vps = makeTwoLayerVps(vps, out.sps, spsRbsp.bytes);
  out.singleLayerVps = vps;
  out.baseSps = sps;
  out.basePps = pps;
  out.layerSps = makeSecondLayerSps(sps, out.sps);
  out.layerPps = makeSecondLayerPps(pps, out.pps);
  out.stereoSei = makeStereoViewsSei(0, 1);
  return out;
}

HEVCProfileTierLevel secondLayerProfileTierLevel(const HEVCNalUnit& vpsNal) {
  // Reads the base part as written above, then the extension up to the third PTL.
  const HEVCRbsp rbsp = rbspOf(vpsNal);
  HEVCBitReader r(rbsp.bytes);
  r.skip(6);
  if (r.u(6) != 1) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "not a two-layer VPS");
  const int maxSub = static_cast<int>(r.u(3));
  r.skip(17);
  parseProfileTierLevel(r, true, maxSub);
  const bool orderingPresent = r.flag();
  for (int i = orderingPresent ? 0 : maxSub; i <= maxSub; ++i) {
    r.ue();
    r.ue();
    r.ue();
  }
  r.skip(6);
  const std::uint32_t layerSets = r.ue();
  r.skip(static_cast<std::size_t>(layerSets) * 2);
  if (r.flag()) {
    r.skip(64);
    if (r.flag()) r.ue();
    if (r.ue() != 0) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "HRD parameters in the VPS");
  }
  if (!r.flag()) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "a VPS without extension");
  while (!r.byteAligned()) r.skip(1);
  parseProfileTierLevel(r, false, maxSub);
  r.skip(1 + 16 + 3 + 1 + 1 + 4 + 2 + 1 + 1 + 1 + 1);  // up to default_ref_layers_active_flag
  if (r.ue() != 2) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "a VPS without a layer-1 PTL");
  r.skip(1);
  return parseProfileTierLevel(r, true, maxSub);
}

}  // namespace qm
