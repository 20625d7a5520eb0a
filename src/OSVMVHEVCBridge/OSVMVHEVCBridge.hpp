#pragma once
// The MV-HEVC bridge: asks whether stereo MV-HEVC can be encoded, tags and appends a stereo
// pair to the writer, and splits a decoded stereo sample into its two eye pictures. No state.
// Failures give false plus, when the caller passes an error slot, an OSVMVHEVCBridgeError.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "OSVMVHEVCBridge/MVHEVCSampleBuffer.hpp"
#include "OSVMVHEVCBridge/MVHEVCTagCollection.hpp"
#include "OSVMVHEVCBridge/MVHEVCTaggedPixelBufferGroupAdaptor.hpp"
#include "VADCore/PixelBuffer.hpp"

namespace qm {

struct OSVMVHEVCBridgeError {
  std::string domain = "OSVMVHEVCBridge";
  int code = -1;
  std::string message;
};

// True when the two-layer MV-HEVC encoder can be made (libx265 with its 10-bit encoder).
bool OSVMVHEVCCanEncodeStereo();

// The pictures at entries 0 and 1 of the sample's tagged buffer group (left, then right);
// nothing when the sample is null, has no group, has fewer than two entries or an empty
// picture among the first two. Tags are not read; further entries are ignored.
std::optional<std::array<PixelBuffer, 2>> OSVMVHEVCExtractStereoPixelBuffers(const MVHEVCSampleBuffer* sampleBuffer);

// Tags both eyes (layer 0 left, layer 1 right) and appends them as one group at the given
// time. The caller keeps the pictures; the group shares their memory only during the call.
bool OSVMVHEVCAppendStereoPixelBuffers(MVHEVCTaggedPixelBufferGroupAdaptor* adaptor, const PixelBuffer* leftPixelBuffer,
                                       const PixelBuffer* rightPixelBuffer, std::int64_t presentationTimeValue,
                                       std::int32_t presentationTimescale, std::optional<OSVMVHEVCBridgeError>* error);

// The three tags of one eye: layer ID, stereo view, half-equirectangular projection.
bool OSVMVHEVCCreateTagCollection(std::int64_t layerID, bool isLeftEye, MVHEVCTagCollection* outCollection,
                                  std::optional<OSVMVHEVCBridgeError>* error);

// Stores an error with the message in the slot; a null slot is left alone.
void OSVMVHEVCSetError(std::optional<OSVMVHEVCBridgeError>* error, const std::string& message);

}  // namespace qm
