#pragma once

#include <stdexcept>

#include "VADCore/PixelBuffer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderOptions.hpp"

namespace qm {

class FisheyeERPPixelRendererError : public std::runtime_error {
 public:
  enum class Kind { unsupportedPixelBuffer, destinationOutOfBounds };

  explicit FisheyeERPPixelRendererError(Kind kind);

  // The check both CPU renderers make before they write anything: 'BGRA' source and
  // destination, not empty (unsupportedPixelBuffer); the options' output rectangle at
  // (destinationX, destinationY) inside the destination (destinationOutOfBounds); and
  // std::invalid_argument, naming `renderer`, when source and destination share memory.
  static void checkRequest(const PixelBuffer& source, const PixelBuffer& destination, int destinationX,
                           int destinationY, const FisheyeERPPixelRenderOptions& options, const char* renderer);

  Kind kind() const { return kind_; }
  bool operator==(const FisheyeERPPixelRendererError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

}  // namespace qm
