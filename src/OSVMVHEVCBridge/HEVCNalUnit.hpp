#pragma once
// H.265 NAL units: the two-byte header, Annex B byte streams, and the emulation prevention
// that turns a NAL unit's payload into its RBSP and back. The unescaped RBSP keeps a map to
// the escaped bytes, so that the part of a NAL unit after a rewritten header can be copied
// unchanged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm {

using HEVCBytes = std::vector<std::uint8_t>;

enum HEVCNalType : int {
  kHEVCNalTrailN = 0,
  kHEVCNalRaslR = 9,
  kHEVCNalBlaWLp = 16,
  kHEVCNalIdrWRadl = 19,
  kHEVCNalIdrNLp = 20,
  kHEVCNalCra = 21,
  kHEVCNalRsvIrap23 = 23,
  kHEVCNalVps = 32,
  kHEVCNalSps = 33,
  kHEVCNalPps = 34,
  kHEVCNalAud = 35,
  kHEVCNalEos = 36,
  kHEVCNalEob = 37,
  kHEVCNalFd = 38,
  kHEVCNalPrefixSei = 39,
  kHEVCNalSuffixSei = 40,
};

// VPS, SPS and PPS.
inline bool isParameterSet(int type) { return type == kHEVCNalVps || type == kHEVCNalSps || type == kHEVCNalPps; }

struct HEVCNalHeader {
  int type = 0;
  int layerId = 0;
  int temporalIdPlus1 = 1;

  bool isVCL() const { return type < 32; }
  bool isIRAP() const { return type >= kHEVCNalBlaWLp && type <= kHEVCNalRsvIrap23; }
  bool isIDR() const { return type == kHEVCNalIdrWRadl || type == kHEVCNalIdrNLp; }
  bool operator==(const HEVCNalHeader&) const = default;
};

// A NAL unit's bytes (header included, no start code or length prefix).
struct HEVCNalUnit {
  HEVCBytes bytes;
  HEVCNalHeader header() const;  // throws MVHEVCError for fewer than 2 bytes or a set forbidden bit
};

HEVCBytes makeNalHeader(const HEVCNalHeader& header);

// The RBSP of a NAL unit's payload (the bytes after the two-byte header) and, for every RBSP
// byte, its offset in the escaped payload; escapedOffsets has one more entry, the payload size.
struct HEVCRbsp {
  HEVCBytes bytes;
  std::vector<std::size_t> escapedOffsets;
};
HEVCRbsp unescapeRbsp(std::span<const std::uint8_t> payload);
// Inserts an emulation prevention byte 3 wherever two zero bytes precede a byte of 0...3.
HEVCBytes escapeRbsp(std::span<const std::uint8_t> rbsp);

// A whole NAL unit from a header and an RBSP.
HEVCNalUnit makeNalUnit(const HEVCNalHeader& header, std::span<const std::uint8_t> rbsp);
// The RBSP of a NAL unit (its payload after the header, unescaped).
HEVCRbsp rbspOf(const HEVCNalUnit& nal);

// The NAL units of an Annex B byte stream (3- or 4-byte start codes); trailing zero bytes of a
// NAL unit belong to the next start code and are dropped.
std::vector<HEVCNalUnit> splitAnnexB(std::span<const std::uint8_t> stream);
// Length-prefixed NAL units (4-byte big-endian sizes), as a sample of a movie holds them.
HEVCBytes lengthPrefixed(const std::vector<HEVCNalUnit>& nals);
// Annex B: each NAL unit after a 4-byte start code.
HEVCBytes annexB(const std::vector<HEVCNalUnit>& nals);

}  // namespace qm
