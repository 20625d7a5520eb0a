#pragma once
// Stopping a running export. The queue owns a flag; the job checks it at every progress
// report (the exports, the residual analysis and the de-warp pass report every frame; the
// package's copy of the eyes checks it at every packet) and leaves by throwing
// ExportCancelledError, which the exporter lets through after removing its unfinished file.
// The queue tells this error from a failure.

#include <atomic>
#include <stdexcept>

namespace qm {

class ExportCancelledError : public std::runtime_error {
 public:
  ExportCancelledError() : std::runtime_error("Export cancelled") {}
};

using ExportCancelFlag = std::atomic<bool>;

// Throws ExportCancelledError when the flag is given and set.
inline void throwIfCancelled(const ExportCancelFlag* flag) {
  if (flag && flag->load(std::memory_order_relaxed)) throw ExportCancelledError();
}

}  // namespace qm
