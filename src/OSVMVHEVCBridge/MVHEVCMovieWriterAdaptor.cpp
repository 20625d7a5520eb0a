#include "OSVMVHEVCBridge/MVHEVCMovieWriterAdaptor.hpp"

#include "VADMedia/MediaError.hpp"

namespace qm {

namespace {

const PixelBuffer* pictureOfLayer(const MVHEVCTaggedBufferGroup& group, std::int64_t layer) {
  for (const auto& entry : group.entries)
    for (const auto& tag : entry.tags.tags)
      if (tag.category == MVHEVCTagCategory::videoLayerID && tag.value == layer) return &entry.pixelBuffer;
  return nullptr;
}

}  // namespace

bool MVHEVCMovieWriterAdaptor::appendTaggedPixelBufferGroup(const MVHEVCTaggedBufferGroup& group, std::int64_t timeValue,
                                                            std::int32_t timescale) {
  const PixelBuffer* left = pictureOfLayer(group, 0);
  const PixelBuffer* right = pictureOfLayer(group, 1);
  if (!left || !right || left->empty() || right->empty() || timescale <= 0) return false;
  try {
    writer_.appendViews({*left, *right}, MediaTime{timeValue, timescale});
  } catch (const MediaError&) {
    return false;
  }
  return true;
}

}  // namespace qm
