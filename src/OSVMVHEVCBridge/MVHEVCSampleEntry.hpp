#pragma once
// The sample entry of an MV-HEVC movie track: 'hvc1' with the base layer's configuration
// ('hvcC': VPS with its extension, SPS and PPS of layer 0, the stereo SEI), layer 1's
// configuration ('lhvC': its SPS and PPS), the stereo boxes and 'pasp' 1:1.

#include <cstdint>
#include <string>
#include <vector>

#include "OSVMVHEVCBridge/MVHEVCParameterSetWriter.hpp"

namespace qm {

// HEVCDecoderConfigurationRecord: the payload of 'hvcC' (and the muxer's codec configuration).
std::vector<std::uint8_t> makeHEVCDecoderConfigurationRecord(const MVHEVCParameterSets& sets, std::uint16_t averageFrameRate256);
// LHEVCDecoderConfigurationRecord: the payload of 'lhvC'.
std::vector<std::uint8_t> makeLHEVCDecoderConfigurationRecord(const MVHEVCParameterSets& sets);

// The whole 'hvc1' sample entry for pictures of width x height per view; `extraBoxes`
// (complete boxes) follow 'lhvC', before 'pasp'.
std::string makeMVHEVCSampleEntry(const MVHEVCParameterSets& sets, int width, int height, std::uint16_t averageFrameRate256,
                                  const std::vector<std::string>& extraBoxes);

// What a reader needs of an HEVC sample entry ('hvc1' or 'hev1'): the NAL units of its 'hvcC'
// and, for a two-layer movie, of its 'lhvC', and the length size of the samples' NAL units.
struct MVHEVCSampleEntryConfiguration {
  std::vector<HEVCNalUnit> baseNalUnits;
  std::vector<HEVCNalUnit> layerNalUnits;
  bool hasLayerConfiguration = false;  // an 'lhvC' box is present
  int nalLengthSize = 4;
};
// Throws MVHEVCError (malformedStream) for an entry that is not an HEVC video sample entry with
// an 'hvcC' box, or whose records are cut short.
MVHEVCSampleEntryConfiguration readMVHEVCSampleEntry(const std::string& entry);

}  // namespace qm
