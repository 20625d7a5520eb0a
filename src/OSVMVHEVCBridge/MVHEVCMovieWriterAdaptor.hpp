#pragma once
// The tagged-buffer-group adaptor of an MV-HEVC movie: hands each group's left (layer 0) and
// right (layer 1) pictures to a movie writer whose video encoder is an MVHEVCMovieVideoEncoder.

#include "OSVMVHEVCBridge/MVHEVCTaggedPixelBufferGroupAdaptor.hpp"
#include "VADMedia/MovieWriter.hpp"

namespace qm {

class MVHEVCMovieWriterAdaptor : public MVHEVCTaggedPixelBufferGroupAdaptor {
 public:
  explicit MVHEVCMovieWriterAdaptor(MovieWriter& writer) : writer_(writer) {}

  // False when the group has no picture of layer 0 or 1, or the writer fails (its error is
  // then the writer's errorMessage()).
  bool appendTaggedPixelBufferGroup(const MVHEVCTaggedBufferGroup& group, std::int64_t timeValue,
                                    std::int32_t timescale) override;

 private:
  MovieWriter& writer_;
};

}  // namespace qm
