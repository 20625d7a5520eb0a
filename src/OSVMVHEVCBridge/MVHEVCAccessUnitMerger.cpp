#include "OSVMVHEVCBridge/MVHEVCAccessUnitMerger.hpp"

#include <stdexcept>
#include <string>

#include "OSVMVHEVCBridge/HEVCSliceHeader.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"

namespace qm {

namespace {


struct SortedAccessUnit {
  std::vector<HEVCNalUnit> parameterSets, seis, slices;
};

SortedAccessUnit sortAccessUnit(const std::vector<HEVCNalUnit>& nals) {
  SortedAccessUnit out;
  for (const auto& nal : nals) {
    const HEVCNalHeader h = nal.header();
    if (h.layerId != 0) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC merge needs single-layer eye streams");
    if (h.isVCL())
      out.slices.push_back(nal);
    else if (isParameterSet(h.type))
      out.parameterSets.push_back(nal);
    else if (h.type == kHEVCNalPrefixSei || h.type == kHEVCNalSuffixSei)
      out.seis.push_back(nal);
    else if (h.type == kHEVCNalAud || h.type == kHEVCNalFd)
      continue;  // rebuilt streams carry no delimiters or filler
    else
      throw MVHEVCError(MVHEVCError::Kind::unsupportedStream,
                        "MV-HEVC merge does not handle NAL unit type " + std::to_string(h.type));
  }
  return out;
}

[[noreturn]] void lockStepLost(std::size_t accessUnit, const std::string& what) {
  throw MVHEVCError(MVHEVCError::Kind::lockStepLost, "The two eyes' encoders left lock step at access unit " +
                                                         std::to_string(accessUnit) + ": " + what);
}

}  // namespace

std::vector<HEVCNalUnit> MVHEVCAccessUnit::allNalUnits() const {
  std::vector<HEVCNalUnit> out = parameterSets;
  out.insert(out.end(), pictures.begin(), pictures.end());
  return out;
}

const MVHEVCParameterSets& MVHEVCAccessUnitMerger::parameterSets() const {
  if (!sets_) throw std::logic_error("MV-HEVC parameter sets are not known yet");
  return *sets_;
}

void MVHEVCAccessUnitMerger::setHeaders(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right) {
  SortedAccessUnit l = sortAccessUnit(left), r = sortAccessUnit(right);
  if (!l.slices.empty() || !r.slices.empty()) throw std::invalid_argument("encoder headers with slices");
  takeParameterSets(l.parameterSets, r.parameterSets);
}

void MVHEVCAccessUnitMerger::takeParameterSets(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right) {
  if (left.size() != right.size()) lockStepLost(accessUnits_, "one eye repeats its parameter sets and the other does not");
  for (std::size_t i = 0; i < left.size(); ++i)
    if (left[i].bytes != right[i].bytes) lockStepLost(accessUnits_, "the eyes' parameter sets differ");
  if (left.empty()) return;
  if (sets_) {
    // Repeated sets must be the ones the stream began with: the movie's sample entry holds those.
    if (left.size() != singleLayerSets_.size()) lockStepLost(accessUnits_, "the parameter sets changed within the stream");
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i].bytes != singleLayerSets_[i].bytes) lockStepLost(accessUnits_, "the parameter sets changed within the stream");
    return;
  }
  const HEVCNalUnit *vps = nullptr, *sps = nullptr, *pps = nullptr;
  for (const auto& nal : left) {
    const int type = nal.header().type;
    const HEVCNalUnit*& slot = type == kHEVCNalVps ? vps : type == kHEVCNalSps ? sps : pps;
    if (slot) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite handles one VPS, SPS and PPS");
    slot = &nal;
  }
  if (!vps || !sps || !pps) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC rewrite needs a VPS, an SPS and a PPS");
  sets_ = makeMVHEVCParameterSets(*vps, *sps, *pps);
  singleLayerSets_ = left;
}

MVHEVCAccessUnit MVHEVCAccessUnitMerger::merge(const std::vector<HEVCNalUnit>& left, const std::vector<HEVCNalUnit>& right) {
  const SortedAccessUnit l = sortAccessUnit(left), r = sortAccessUnit(right);
  takeParameterSets(l.parameterSets, r.parameterSets);
  if (!sets_) throw MVHEVCError(MVHEVCError::Kind::unsupportedStream, "MV-HEVC stream does not begin with its parameter sets");
  if (l.slices.empty()) throw MVHEVCError(MVHEVCError::Kind::malformedStream, "access unit without slices");
  if (l.slices.size() != r.slices.size())
    lockStepLost(accessUnits_, std::to_string(l.slices.size()) + " slices in the left eye, " + std::to_string(r.slices.size()) + " in the right");

  const HEVCSliceContext context{&sets_->sps, &sets_->pps, false};
  MVHEVCAccessUnit out;
  std::vector<HEVCNalUnit> layerSlices;
  for (std::size_t i = 0; i < l.slices.size(); ++i) {
    const HEVCNalHeader lh = l.slices[i].header(), rh = r.slices[i].header();
    if (lh.type != rh.type) lockStepLost(accessUnits_, "NAL unit types " + std::to_string(lh.type) + " and " + std::to_string(rh.type));
    if (lh.temporalIdPlus1 != rh.temporalIdPlus1) lockStepLost(accessUnits_, "different temporal ids");
    const HEVCSliceHeader ls = parseSliceHeader(lh, rbspOf(l.slices[i]), context);
    const HEVCSliceHeader rs = parseSliceHeader(rh, rbspOf(r.slices[i]), context);
    if (ls.pocLsb != rs.pocLsb) lockStepLost(accessUnits_, "different picture order counts");
    if (ls.sliceType != rs.sliceType) lockStepLost(accessUnits_, "different slice types");
    if (ls.firstSliceSegmentInPic != rs.firstSliceSegmentInPic || ls.sliceSegmentAddress != rs.sliceSegmentAddress ||
        ls.dependentSliceSegment != rs.dependentSliceSegment)
      lockStepLost(accessUnits_, "different slice layouts");
    if (i == 0) out.irap = lh.isIRAP();
    layerSlices.push_back(rewriteSliceForSecondLayer(r.slices[i], context, 1));
  }
  if (out.irap)
    out.parameterSets = {sets_->vps, sets_->baseSps, sets_->basePps, sets_->layerSps, sets_->layerPps, sets_->stereoSei};
  // Prefix SEI of the base layer before its slices, suffix SEI after them; the right eye's are dropped.
  for (const auto& sei : l.seis)
    if (sei.header().type == kHEVCNalPrefixSei) out.pictures.push_back(sei);
  out.pictures.insert(out.pictures.end(), l.slices.begin(), l.slices.end());
  for (const auto& sei : l.seis)
    if (sei.header().type == kHEVCNalSuffixSei) out.pictures.push_back(sei);
  out.pictures.insert(out.pictures.end(), layerSlices.begin(), layerSlices.end());
  ++accessUnits_;
  return out;
}

}  // namespace qm
