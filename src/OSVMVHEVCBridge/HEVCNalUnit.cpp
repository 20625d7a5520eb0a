#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"

#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

HEVCNalHeader HEVCNalUnit::header() const {
  if (bytes.size() < 2) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 NAL unit shorter than its header");
  if (bytes[0] & 0x80) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 NAL unit with the forbidden bit set");
  HEVCNalHeader h;
  h.type = (bytes[0] >> 1) & 0x3F;
  h.layerId = ((bytes[0] & 1) << 5) | (bytes[1] >> 3);
  h.temporalIdPlus1 = bytes[1] & 7;
  if (h.temporalIdPlus1 == 0) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "H.265 NAL unit with temporal id plus 1 of 0");
  return h;
}

HEVCBytes makeNalHeader(const HEVCNalHeader& h) {
  return {static_cast<std::uint8_t>(((h.type & 0x3F) << 1) | ((h.layerId >> 5) & 1)),
          static_cast<std::uint8_t>(((h.layerId & 0x1F) << 3) | (h.temporalIdPlus1 & 7))};
}

HEVCRbsp unescapeRbsp(std::span<const std::uint8_t> payload) {
  HEVCRbsp out;
  out.bytes.reserve(payload.size());
  out.escapedOffsets.reserve(payload.size() + 1);
  int zeros = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const std::uint8_t b = payload[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;  // emulation prevention byte
    }
    out.bytes.push_back(b);
    out.escapedOffsets.push_back(i);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  out.escapedOffsets.push_back(payload.size());
  return out;
}

HEVCBytes escapeRbsp(std::span<const std::uint8_t> rbsp) {
  HEVCBytes out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 4);
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

HEVCNalUnit makeNalUnit(const HEVCNalHeader& header, std::span<const std::uint8_t> rbsp) {
  HEVCNalUnit nal{makeNalHeader(header)};
  const HEVCBytes escaped = escapeRbsp(rbsp);
  nal.bytes.insert(nal.bytes.end(), escaped.begin(), escaped.end());
  return nal;
}

HEVCRbsp rbspOf(const HEVCNalUnit& nal) {
  (void)nal.header();
  return unescapeRbsp(std::span<const std::uint8_t>(nal.bytes).subspan(2));
}

std::vector<HEVCNalUnit> splitAnnexB(std::span<const std::uint8_t> stream) {
  std::vector<HEVCNalUnit> out;
  const std::size_t n = stream.size();
  auto startCodeAt = [&](std::size_t i) { return i + 3 <= n && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1; };
  std::size_t i = 0;
  while (i < n && !startCodeAt(i)) ++i;
  while (i < n) {
    const std::size_t begin = i + 3;
    std::size_t end = begin;
    while (end < n && !startCodeAt(end)) ++end;
    std::size_t last = end;
    while (last > begin && stream[last - 1] == 0) --last;  // zero bytes before the next start code
    if (last > begin) out.push_back(HEVCNalUnit{HEVCBytes(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                                                          stream.begin() + static_cast<std::ptrdiff_t>(last))});
    i = end;
  }
  return out;
}

HEVCBytes lengthPrefixed(const std::vector<HEVCNalUnit>& nals) {
  HEVCBytes out;
  for (const auto& nal : nals) {
    const auto size = static_cast<std::uint32_t>(nal.bytes.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), nal.bytes.begin(), nal.bytes.end());
  }
  return out;
}

HEVCBytes annexB(const std::vector<HEVCNalUnit>& nals) {
  HEVCBytes out;
  for (const auto& nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.bytes.begin(), nal.bytes.end());
  }
  return out;
}

}  // namespace qm
