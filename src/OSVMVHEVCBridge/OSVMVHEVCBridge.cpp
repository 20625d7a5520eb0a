#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"

#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"

#include <utility>

namespace qm {

namespace {

// Status of a tag collection request without a place to put the collection.
constexpr int kParameterError = -1;

bool empty(const PixelBuffer* buffer) { return buffer == nullptr || buffer->empty(); }

}  // namespace

// The stereo export writes 10-bit MV-HEVC: it needs libx265's 10-bit encoder.
bool OSVMVHEVCCanEncodeStereo() { return MVHEVCStereoEncoder::available(10); }

std::optional<std::array<PixelBuffer, 2>> OSVMVHEVCExtractStereoPixelBuffers(const MVHEVCSampleBuffer* sampleBuffer) {
  if (sampleBuffer == nullptr || !sampleBuffer->taggedBufferGroup) return std::nullopt;
  const auto& entries = sampleBuffer->taggedBufferGroup->entries;
  if (entries.size() < 2) return std::nullopt;
  if (entries[0].pixelBuffer.empty() || entries[1].pixelBuffer.empty()) return std::nullopt;
  return std::array<PixelBuffer, 2>{entries[0].pixelBuffer, entries[1].pixelBuffer};
}

bool OSVMVHEVCAppendStereoPixelBuffers(MVHEVCTaggedPixelBufferGroupAdaptor* adaptor, const PixelBuffer* leftPixelBuffer,
                                       const PixelBuffer* rightPixelBuffer, std::int64_t presentationTimeValue,
                                       std::int32_t presentationTimescale, std::optional<OSVMVHEVCBridgeError>* error) {
  if (adaptor == nullptr || empty(leftPixelBuffer) || empty(rightPixelBuffer)) {
    OSVMVHEVCSetError(error, "Missing MV-HEVC adaptor or eye pixel buffer");
    return false;
  }
  MVHEVCTagCollection leftTags;
  if (!OSVMVHEVCCreateTagCollection(0, true, &leftTags, error)) return false;
  MVHEVCTagCollection rightTags;
  if (!OSVMVHEVCCreateTagCollection(1, false, &rightTags, error)) return false;

  MVHEVCTaggedBufferGroup group;
  group.entries.push_back({std::move(leftTags), *leftPixelBuffer});
  group.entries.push_back({std::move(rightTags), *rightPixelBuffer});
  if (!adaptor->appendTaggedPixelBufferGroup(group, presentationTimeValue, presentationTimescale)) {
    OSVMVHEVCSetError(error, "Movie writer rejected MV-HEVC tagged buffer group");
    return false;
  }
  return true;
}

bool OSVMVHEVCCreateTagCollection(std::int64_t layerID, bool isLeftEye, MVHEVCTagCollection* outCollection,
                                  std::optional<OSVMVHEVCBridgeError>* error) {
  if (outCollection == nullptr) {
    OSVMVHEVCSetError(error, "Could not create MV-HEVC tag collection (" + std::to_string(kParameterError) + ")");
    return false;
  }
  const auto view = isLeftEye ? MVHEVCStereoView::leftEye : MVHEVCStereoView::rightEye;
  outCollection->tags = {
      {MVHEVCTagCategory::videoLayerID, layerID},
      {MVHEVCTagCategory::stereoView, static_cast<std::int64_t>(view)},
      {MVHEVCTagCategory::projectionType, static_cast<std::int64_t>(MVHEVCProjectionType::halfEquirectangular)},
  };
  return true;
}

void OSVMVHEVCSetError(std::optional<OSVMVHEVCBridgeError>* error, const std::string& message) {
  if (error == nullptr) return;
  OSVMVHEVCBridgeError e;
  e.message = message;
  *error = std::move(e);
}

}  // namespace qm
