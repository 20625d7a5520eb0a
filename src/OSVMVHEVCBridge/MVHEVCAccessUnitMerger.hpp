#pragma once
// Merges two single-layer H.265 streams, coded in lock step, into one two-view MV-HEVC
// stream: the left eye's access units become the base layer, the right eye's slices become
// layer 1. Each pair of access units is checked: same NAL unit types, POC, slice types and
// temporal ids in both eyes, and byte-identical parameter sets. A mismatch throws MVHEVCError
// (lockStepLost): never a stream whose views are silently wrong.

#include <optional>
#include <vector>

#include "OSVMVHEVCBridge/HEVCNalUnit.hpp"
#include "OSVMVHEVCBridge/MVHEVCParameterSetWriter.hpp"

namespace qm {

struct MVHEVCAccessUnit {
  bool irap = false;
  // VPS, SPS and PPS of both layers and the stereo SEI, at an IRAP access unit; else empty.
  std::vector<HEVCNalUnit> parameterSets;
  // The base layer's slices (with its own SEI), then layer 1's slices.
  std::vector<HEVCNalUnit> pictures;

  std::vector<HEVCNalUnit> allNalUnits() const;  // parameter sets first: a raw stream's access unit
};

class MVHEVCAccessUnitMerger {
 public:
  // Takes the parameter sets from the encoders' headers (VPS, SPS, PPS of each eye), before
  // any access unit. Both eyes' sets must be byte-identical.
  void setHeaders(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right);
  // One access unit of each eye, in decode order.
  MVHEVCAccessUnit merge(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right);

  bool hasParameterSets() const { return sets_.has_value(); }
  const MVHEVCParameterSets& parameterSets() const;  // throws std::logic_error before any

 private:
  void takeParameterSets(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right);

  std::optional<MVHEVCParameterSets> sets_;
  std::vector<HEVCNalUnit> singleLayerSets_;  // the eyes' own VPS, SPS, PPS, as first seen
  std::size_t accessUnits_ = 0;
};

}  // namespace qm
