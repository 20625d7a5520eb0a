#pragma once
// The error of the two-layer MV-HEVC writer: a stream it does not handle, two eyes whose
// encoders left lock step, an encoder that failed.

#include <stdexcept>
#include <string>

namespace qm {

class MVHEVCError : public std::runtime_error {
 public:
  enum class Kind {
    unsupportedStream,  // a feature of the single-layer stream that the rewrite does not handle
    lockStepLost,       // the two eyes' streams differ where they must agree
    encoderFailed,      // libx265 refused the settings or a picture
    malformedStream,    // a truncated or inconsistent NAL unit
  };
  MVHEVCError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Throws the error of a truncated or inconsistent NAL unit.
[[noreturn]] inline void throwMalformedStream(const std::string& what) {
  throw MVHEVCError(MVHEVCError::Kind::malformedStream, what);
}

}  // namespace qm
