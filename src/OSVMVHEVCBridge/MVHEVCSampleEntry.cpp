#include "OSVMVHEVCBridge/MVHEVCSampleEntry.hpp"

#include <stdexcept>

#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

Bytes box(const char (&type)[5], const Bytes& payload) {
  Bytes out(payload.size() + 8);
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    out[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(type[i]);
  }
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

// The NAL unit arrays of a configuration record, one array per NAL unit type, complete.
void putArrays(Bytes& out, const std::vector<const HEVCNalUnit*>& nals) {
  std::vector<std::vector<const HEVCNalUnit*>> arrays;
  for (const HEVCNalUnit* nal : nals) {
    const int type = nal->header().type;
    if (arrays.empty() || arrays.back().front()->header().type != type) arrays.push_back({});
    arrays.back().push_back(nal);
  }
  out.push_back(static_cast<std::uint8_t>(arrays.size()));
  for (const auto& array : arrays) {
    out.push_back(static_cast<std::uint8_t>(0x80 | array.front()->header().type));  // array_completeness 1
    put16(out, static_cast<std::uint32_t>(array.size()));
    for (const HEVCNalUnit* nal : array) {
      if (nal->bytes.size() > 0xFFFF) throw std::length_error("parameter set larger than 64 KiB");
      put16(out, static_cast<std::uint32_t>(nal->bytes.size()));
      out.insert(out.end(), nal->bytes.begin(), nal->bytes.end());
    }
  }
}

// numTemporalLayers, temporalIdNested and lengthSizeMinusOne 3, packed as in both records.
std::uint8_t temporalByte(const HEVCSps& sps, std::uint8_t constantFrameRate) {
  return static_cast<std::uint8_t>((constantFrameRate << 6) | ((sps.maxSubLayersMinus1 + 1) << 3) |
                                   ((sps.temporalIdNesting ? 1 : 0) << 2) | 3);
}

}  // namespace

std::vector<std::uint8_t> makeHEVCDecoderConfigurationRecord(const MVHEVCParameterSets& sets, std::uint16_t averageFrameRate256) {
  const HEVCSps& sps = sets.sps;
  const HEVCRbsp rbsp = rbspOf(sets.baseSps);
  Bytes out;
  out.push_back(1);  // configurationVersion
  // general_profile_space ... general_level_idc: the 12 bytes of the SPS's PTL, which starts
  // on a byte boundary right after the first SPS byte.
  const std::size_t ptlByte = sps.ptl.beginBit / 8;
  if (sps.ptl.beginBit % 8 != 0 || rbsp.bytes.size() < ptlByte + 12) throw std::logic_error("SPS PTL not byte aligned");
  out.insert(out.end(), rbsp.bytes.begin() + static_cast<std::ptrdiff_t>(ptlByte), rbsp.bytes.begin() + static_cast<std::ptrdiff_t>(ptlByte + 12));
  put16(out, 0xF000);  // min_spatial_segmentation_idc 0
  out.push_back(0xFC);  // parallelismType 0
  out.push_back(static_cast<std::uint8_t>(0xFC | sps.chromaFormatIdc));
  out.push_back(static_cast<std::uint8_t>(0xF8 | sps.bitDepthLumaMinus8));
  out.push_back(static_cast<std::uint8_t>(0xF8 | sps.bitDepthChromaMinus8));
  put16(out, averageFrameRate256);
  out.push_back(temporalByte(sps, 0));
  putArrays(out, {&sets.vps, &sets.baseSps, &sets.basePps, &sets.stereoSei});
  return out;
}

std::vector<std::uint8_t> makeLHEVCDecoderConfigurationRecord(const MVHEVCParameterSets& sets) {
  Bytes out;
  out.push_back(1);     // configurationVersion
  put16(out, 0xF000);   // min_spatial_segmentation_idc 0
  out.push_back(0xFC);  // parallelismType 0
  out.push_back(static_cast<std::uint8_t>(temporalByte(sets.sps, 0) | 0xC0));  // two reserved 1 bits first
  putArrays(out, {&sets.layerSps, &sets.layerPps});
  return out;
}

std::string makeMVHEVCSampleEntry(const MVHEVCParameterSets& sets, int width, int height, std::uint16_t averageFrameRate256,
                                  const std::vector<std::string>& extraBoxes) {
  Bytes payload(6, 0);  // reserved
  put16(payload, 1);    // data_reference_index
  put16(payload, 0);    // pre_defined
  put16(payload, 0);    // reserved
  for (int i = 0; i < 3; ++i) put32(payload, 0);
  put16(payload, static_cast<std::uint32_t>(width));
  put16(payload, static_cast<std::uint32_t>(height));
  put32(payload, 0x00480000);  // 72 dpi
  put32(payload, 0x00480000);
  put32(payload, 0);
  put16(payload, 1);  // frame_count
  Bytes name(32, 0);  // compressorname: a Pascal string
  const std::string compressor = "MV-HEVC";
  name[0] = static_cast<std::uint8_t>(compressor.size());
  std::copy(compressor.begin(), compressor.end(), name.begin() + 1);
  payload.insert(payload.end(), name.begin(), name.end());
  put16(payload, 0x0018);  // depth
  put16(payload, 0xFFFF);  // pre_defined -1
  const Bytes hvcC = box("hvcC", makeHEVCDecoderConfigurationRecord(sets, averageFrameRate256));
  const Bytes lhvC = box("lhvC", makeLHEVCDecoderConfigurationRecord(sets));
  payload.insert(payload.end(), hvcC.begin(), hvcC.end());
  payload.insert(payload.end(), lhvC.begin(), lhvC.end());
  for (const auto& extra : extraBoxes) payload.insert(payload.end(), extra.begin(), extra.end());
  Bytes pasp;
  put32(pasp, 1);
  put32(pasp, 1);
  const Bytes paspBox = box("pasp", pasp);
  payload.insert(payload.end(), paspBox.begin(), paspBox.end());
  const Bytes entry = box("hvc1", payload);
  return std::string(entry.begin(), entry.end());
}

namespace {

[[noreturn]] void badEntry(const std::string& what) {
  throw MVHEVCError(MVHEVCError::Kind::malformedStream, "HEVC sample entry " + what);
}

std::uint32_t read32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// The NAL unit arrays of a configuration record from `at` on.
std::vector<HEVCNalUnit> readArrays(const std::string& record, std::size_t at) {
  auto need = [&](std::size_t n) {
    if (at + n > record.size()) badEntry("has a configuration record cut short");
  };
  std::vector<HEVCNalUnit> out;
  need(1);
  const int arrays = static_cast<std::uint8_t>(record[at++]);
  for (int a = 0; a < arrays; ++a) {
    need(3);
    const std::size_t count = (static_cast<std::uint8_t>(record[at + 1]) << 8) | static_cast<std::uint8_t>(record[at + 2]);
    at += 3;
    for (std::size_t i = 0; i < count; ++i) {
      need(2);
      const std::size_t size = (static_cast<std::uint8_t>(record[at]) << 8) | static_cast<std::uint8_t>(record[at + 1]);
      at += 2;
      need(size);
      out.push_back(HEVCNalUnit{HEVCBytes(record.begin() + static_cast<std::ptrdiff_t>(at),
                                          record.begin() + static_cast<std::ptrdiff_t>(at + size))});
      at += size;
    }
  }
  return out;
}

}  // namespace

MVHEVCSampleEntryConfiguration readMVHEVCSampleEntry(const std::string& entry) {
  constexpr std::size_t kChildrenOffset = 8 + 78;  // box header, visual sample entry fields
  if (entry.size() < kChildrenOffset) badEntry("is shorter than a visual sample entry");
  const std::string format = entry.substr(4, 4);
  if (format != "hvc1" && format != "hev1") badEntry("has format '" + format + "', not HEVC");
  MVHEVCSampleEntryConfiguration out;
  bool hasBase = false;
  for (std::size_t at = kChildrenOffset; at + 8 <= entry.size();) {
    const std::uint32_t size = read32(entry, at);
    if (size < 8 || at + size > entry.size()) badEntry("has a box that runs past its end");
    const std::string type = entry.substr(at + 4, 4);
    const std::string payload = entry.substr(at + 8, size - 8);
    if (type == "hvcC") {
      if (payload.size() < 23) badEntry("has an 'hvcC' box cut short");
      out.nalLengthSize = (static_cast<std::uint8_t>(payload[21]) & 3) + 1;
      out.baseNalUnits = readArrays(payload, 22);
      hasBase = true;
    } else if (type == "lhvC") {
      if (payload.size() < 6) badEntry("has an 'lhvC' box cut short");
      out.layerNalUnits = readArrays(payload, 5);
      out.hasLayerConfiguration = true;
    }
    at += size;
  }
  if (!hasBase) badEntry("has no 'hvcC' box");
  return out;
}

}  // namespace qm
