#include "OSVMVHEVCBridge/MVHEVCParameterSetReader.hpp"

#include <array>
#include <bit>
#include <string>

#include "OSVMVHEVCBridge/HEVCBitReader.hpp"
#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {


[[noreturn]] void unsupportedByReader(const std::string& what) {
  throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC reader does not handle " + what);
}


struct RepFormat {
  std::uint32_t width = 0, height = 0;
  int chromaFormatIdc = 1;
  bool separateColourPlane = false;
  int bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
  bool conformanceWindow = false;
  std::array<std::uint32_t, 4> conformanceOffsets{};
};

// What the single-layer streams need of a two-layer VPS.
struct TwoLayerVps {
  int vpsId = 0;
  HEVCVps base;  // the base part: sub-layers, PTL, sub-layer ordering, timing
  bool layerDependsOnBase = false;
  bool defaultRefLayersActive = false;
  std::vector<RepFormat> repFormats;
  int layerRepFormatIndex = 0;  // vps_rep_format_idx[1]
};

RepFormat parseRepFormat(HEVCBitReader& r, const RepFormat* previous) {
  RepFormat f;
  f.width = r.u(16);
  f.height = r.u(16);
  if (r.flag()) {  // chroma_and_bit_depth_vps_present_flag
    f.chromaFormatIdc = static_cast<int>(r.u(2));
    if (f.chromaFormatIdc == 3) f.separateColourPlane = r.flag();
    f.bitDepthLumaMinus8 = static_cast<int>(r.u(4));
    f.bitDepthChromaMinus8 = static_cast<int>(r.u(4));
  } else if (previous) {
    f.chromaFormatIdc = previous->chromaFormatIdc;
    f.separateColourPlane = previous->separateColourPlane;
    f.bitDepthLumaMinus8 = previous->bitDepthLumaMinus8;
    f.bitDepthChromaMinus8 = previous->bitDepthChromaMinus8;
  } else {
    throwMalformedStream("first VPS representation format without chroma format and bit depths");
  }
  if (f.width == 0 || f.height == 0) throwMalformedStream("VPS representation format of size 0");
  f.conformanceWindow = r.flag();
  if (f.conformanceWindow)
    for (auto& offset : f.conformanceOffsets) offset = r.ue();
  return f;
}

// The VPS extension up to the representation formats, for two layers (layer 1 a view).
void parseVpsExtension(HEVCBitReader& r, TwoLayerVps& v) {
  parseProfileTierLevel(r, false, v.base.maxSubLayersMinus1);  // the base layer in layer set 0
  if (r.flag()) unsupportedByReader("a VPS with splitting_flag");
  int scalabilityTypes = 0;
  for (int i = 0; i < 16; ++i) {
    const bool set = r.flag();
    if (set && i != kMultiviewScalabilityIndex) unsupportedByReader("scalability other than multiview");
    scalabilityTypes += set ? 1 : 0;
  }
  if (scalabilityTypes != 1) unsupportedByReader("a second layer that is not a view");
  const int dimensionIdBits = static_cast<int>(r.u(3)) + 1;
  const bool layerIdPresent = r.flag();
  if (layerIdPresent && r.u(6) != 1) unsupportedByReader("a second layer whose nuh_layer_id is not 1");
  r.skip(static_cast<std::size_t>(dimensionIdBits));  // dimension_id[1][0]: the view order index
  const int viewIdBits = static_cast<int>(r.u(4));
  r.skip(static_cast<std::size_t>(viewIdBits) * 2);  // view_id_val of both views
  v.layerDependsOnBase = r.flag();  // direct_dependency_flag[1][0]
  // An independent second layer brings added layer sets and its own output layer sets.
  if (!v.layerDependsOnBase) unsupportedByReader("a second layer that does not depend on the base layer");
  if (r.flag()) r.skip(3 * 2);      // sub_layers_vps_max_minus1 of both layers
  if (r.flag()) r.skip(3);          // max_tid_il_ref_pics_plus1[0][1]
  v.defaultRefLayersActive = r.flag();
  if (!v.defaultRefLayersActive)
    unsupportedByReader("a second layer whose slices choose their inter-layer references");
  const std::uint32_t ptlCountMinus1 = static_cast<std::uint32_t>(r.ueAtMost(63, "VPS profile-tier-level count minus 1"));
  for (std::uint32_t i = 2; i <= ptlCountMinus1; ++i) parseProfileTierLevel(r, r.flag(), v.base.maxSubLayersMinus1);
  // Layer sets 0 and 1 only: no added output layer sets.
  if (r.ue() != 0) unsupportedByReader("added output layer sets");
  const std::uint32_t defaultOutputLayerIdc = r.u(2);
  if (defaultOutputLayerIdc > 1) unsupportedByReader("explicitly signalled output layers");
  if (ptlCountMinus1 > 0) r.skip(static_cast<std::size_t>(ceilLog2(ptlCountMinus1 + 1)) * 2);  // PTL of layers 0, 1
  if (defaultOutputLayerIdc == 1) r.skip(1);  // alt_output_layer_flag: only the second layer is output
  const std::uint32_t repFormatsMinus1 = static_cast<std::uint32_t>(r.ueAtMost(15, "VPS representation format count minus 1"));
  for (std::uint32_t i = 0; i <= repFormatsMinus1; ++i)
    v.repFormats.push_back(parseRepFormat(r, v.repFormats.empty() ? nullptr : &v.repFormats.back()));
  v.layerRepFormatIndex = static_cast<int>(repFormatsMinus1 > 0 ? 1 : 0);
  if (repFormatsMinus1 > 0 && r.flag()) {  // rep_format_idx_present_flag
    v.layerRepFormatIndex = static_cast<int>(r.u(ceilLog2(repFormatsMinus1 + 1)));
    if (v.layerRepFormatIndex > static_cast<int>(repFormatsMinus1)) throwMalformedStream("VPS representation format index out of range");
  }
}

TwoLayerVps parseTwoLayerVps(const HEVCRbsp& rbsp) {
  HEVCBitReader r(rbsp.bytes);
  TwoLayerVps v;
  v.vpsId = static_cast<int>(r.u(4));
  if (!r.flag() || !r.flag()) unsupportedByReader("a VPS without an internal base layer");
  if (r.u(6) != 1) unsupportedByReader("a VPS that does not have exactly two layers");
  HEVCVps& b = v.base;
  b.maxSubLayersMinus1 = static_cast<int>(r.u(3));
  if (b.maxSubLayersMinus1 > 6) throwMalformedStream("VPS with more than 7 sub-layers");
  b.temporalIdNesting = r.flag();
  if (r.u(16) != 0xFFFF) throwMalformedStream("VPS reserved bits are not 0xFFFF");
  b.ptl = parseProfileTierLevel(r, true, b.maxSubLayersMinus1);
  b.ordering = parseSubLayerOrdering(r, b.maxSubLayersMinus1, &b.subLayerOrderingInfoPresent);
  if (r.u(6) != 1) unsupportedByReader("a VPS whose maximum layer id is not 1");
  if (r.ue() != 1) unsupportedByReader("a VPS without exactly one layer set of both layers");
  if (!r.flag() || !r.flag()) unsupportedByReader("a layer set that lacks one of the two layers");
  parseVpsTiming(r, b);
  if (!r.flag()) unsupportedByReader("a two-layer VPS without its extension");
  while (!r.byteAligned())
    if (!r.flag()) throwMalformedStream("VPS extension alignment bits are not 1");
  parseVpsExtension(r, v);
  return v;
}

// The base part of the two-layer VPS as a single-layer VPS.
HEVCNalUnit makeSingleLayerVps(const HEVCNalUnit& vpsNal, const HEVCRbsp& rbsp, const TwoLayerVps& v) {
  HEVCBitWriter w;
  w.u(static_cast<std::uint32_t>(v.vpsId), 4);
  w.flag(true);  // vps_base_layer_internal_flag
  w.flag(true);  // vps_base_layer_available_flag
  w.u(0, 6);     // vps_max_layers_minus1
  w.u(static_cast<std::uint32_t>(v.base.maxSubLayersMinus1), 3);
  w.flag(v.base.temporalIdNesting);
  w.u(0xFFFF, 16);
  w.copyBits(rbsp.bytes, v.base.ptl.beginBit, v.base.ptl.endBit);
  writeSubLayerOrdering(w, v.base.subLayerOrderingInfoPresent, v.base.ordering);
  w.u(0, 6);  // vps_max_layer_id
  w.ue(0);    // vps_num_layer_sets_minus1
  writeVpsTiming(w, v.base);
  w.flag(false);  // vps_extension_flag
  w.rbspTrailingBits();
  HEVCNalHeader h = vpsNal.header();
  h.layerId = 0;
  return makeNalUnit(h, w.bytes());
}

// Layer 1's SPS in single-layer form. A multi-layer-form SPS takes the VPS's profile, tier and
// level, sub-layer ordering and representation format; the rest is copied bit for bit, and any
// SPS extension (the multilayer one) is dropped.
HEVCNalUnit makeSingleLayerSps(const HEVCNalUnit& spsNal, const HEVCRbsp& vpsRbsp, const TwoLayerVps& v) {
  const HEVCRbsp rbsp = rbspOf(spsNal);
  HEVCBitReader r(rbsp.bytes);
  HEVCBitWriter w;
  const std::uint32_t vpsId = r.u(4);
  const std::uint32_t extOrMaxSubLayers = r.u(3);
  if (extOrMaxSubLayers != 7) {
    // A complete single-layer SPS carried in layer 1: only its extensions go.
    w.copyBits(rbsp.bytes, 0, rbspStopBitPosition(rbsp.bytes));
  } else {
    const std::uint32_t spsId = static_cast<std::uint32_t>(r.ueAtMost(15, "SPS id"));
    const RepFormat* format = &v.repFormats.at(static_cast<std::size_t>(v.layerRepFormatIndex));
    if (r.flag()) {  // update_rep_format_flag
      const std::uint32_t index = r.u(8);
      if (index >= v.repFormats.size()) throwMalformedStream("SPS representation format index out of range");
      format = &v.repFormats[index];
    }
    const std::uint32_t log2MaxPocLsbMinus4 = static_cast<std::uint32_t>(r.ueAtMost(12, "POC LSB length minus 4"));
    const std::size_t restBit = r.position();
    w.u(vpsId, 4);
    w.u(static_cast<std::uint32_t>(v.base.maxSubLayersMinus1), 3);
    w.flag(v.base.temporalIdNesting);
    w.copyBits(vpsRbsp.bytes, v.base.ptl.beginBit, v.base.ptl.endBit);
    w.ue(spsId);
    w.ue(static_cast<std::uint32_t>(format->chromaFormatIdc));
    if (format->chromaFormatIdc == 3) w.flag(format->separateColourPlane);
    w.ue(format->width);
    w.ue(format->height);
    w.flag(format->conformanceWindow);
    if (format->conformanceWindow)
      for (std::uint32_t offset : format->conformanceOffsets) w.ue(offset);
    w.ue(static_cast<std::uint32_t>(format->bitDepthLumaMinus8));
    w.ue(static_cast<std::uint32_t>(format->bitDepthChromaMinus8));
    w.ue(log2MaxPocLsbMinus4);
    // The base part's sub-layer ordering: a second layer coded in lock step with the base shares it.
    writeSubLayerOrdering(w, v.base.subLayerOrderingInfoPresent, v.base.ordering);
    w.copyBits(rbsp.bytes, restBit, rbspStopBitPosition(rbsp.bytes));
  }
  w.rbspTrailingBits();
  // Parsed once to find the extension flag, then cut there.
  HEVCRbsp candidate;
  candidate.bytes = w.bytes();
  const HEVCSps parsed = parseSps(candidate);
  HEVCBitWriter out;
  out.copyBits(candidate.bytes, 0, parsed.extensionFlagBit);
  out.flag(false);  // sps_extension_present_flag
  out.rbspTrailingBits();
  HEVCNalHeader h = spsNal.header();
  h.layerId = 0;
  return makeNalUnit(h, out.bytes());
}

HEVCNalUnit withLayerZero(const HEVCNalUnit& nal) {
  HEVCNalHeader h = nal.header();
  h.layerId = 0;
  HEVCNalUnit out = nal;
  const HEVCBytes header = makeNalHeader(h);
  out.bytes[0] = header[0];
  out.bytes[1] = header[1];
  return out;
}

void expectType(const HEVCNalUnit& nal, int type, int layer, const char* what) {
  const HEVCNalHeader h = nal.header();
  if (h.type != type || h.layerId != layer) throwMalformedStream(std::string("MV-HEVC configuration lacks ") + what);
}

}  // namespace

MVHEVCSingleLayerParameterSets readMVHEVCParameterSets(const HEVCNalUnit& vps, const HEVCNalUnit& baseSps,
                                                       const HEVCNalUnit& basePps, const HEVCNalUnit& layerSps,
                                                       const HEVCNalUnit& layerPps) {
  expectType(vps, kHEVCNalVps, 0, "the VPS");
  expectType(baseSps, kHEVCNalSps, 0, "the base layer's SPS");
  expectType(basePps, kHEVCNalPps, 0, "the base layer's PPS");
  expectType(layerSps, kHEVCNalSps, 1, "the second layer's SPS");
  expectType(layerPps, kHEVCNalPps, 1, "the second layer's PPS");
  const HEVCRbsp vpsRbsp = rbspOf(vps);
  const TwoLayerVps v = parseTwoLayerVps(vpsRbsp);

  MVHEVCSingleLayerParameterSets out;
  out.vps = makeSingleLayerVps(vps, vpsRbsp, v);
  out.baseSps = baseSps;
  out.basePps = basePps;
  out.layerSps = makeSingleLayerSps(layerSps, vpsRbsp, v);
  out.layerPps = withLayerZero(layerPps);
  out.layerSpsFields = parseSps(rbspOf(out.layerSps));
  out.layerPpsFields = parsePps(rbspOf(out.layerPps));
  if (out.layerPpsFields.spsId != out.layerSpsFields.spsId)
    unsupportedByReader("a second-layer PPS that refers to another SPS than the second layer's");
  out.layerDependsOnBase = v.layerDependsOnBase;
  return out;
}

}  // namespace qm
