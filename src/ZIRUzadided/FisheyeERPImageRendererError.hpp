#pragma once
// The errors of FisheyeERPImageRenderer; what() is the description text.

#include <stdexcept>

namespace qm {

class FisheyeERPImageRendererError : public std::runtime_error {
 public:
  enum class Kind { kernelCreationFailed, renderFailed };

  explicit FisheyeERPImageRendererError(Kind kind);

  Kind kind() const { return kind_; }
  bool operator==(const FisheyeERPImageRendererError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

}  // namespace qm
