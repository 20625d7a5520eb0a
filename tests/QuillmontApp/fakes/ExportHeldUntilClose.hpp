#pragma once
// A job runner for closing the model during an export, whatever the machine's speed: the real
// export, held on its worker at its first report past the start (the report has reached the
// model, the unfinished output is on disk) until the model's close sets the cancel flag. The
// export then goes on to its next report, where it stops.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "QuillmontApp/model/AppModel.hpp"

namespace qm::fakes {

class ExportHeldUntilClose {
 public:
  // The runner for AppModelServices; this object must outlive the model.
  ExportRunner runner() {
    return [this](const QueueItem& item, const ExportProgressCallback& progress, const ExportCancelFlag* cancel,
                  const QueueOutputClaim* claim) {
      bool held = false;
      const ExportProgressCallback holding = [&](double fraction, const std::string& message) {
        if (progress) progress(fraction, message);
        if (held || fraction <= 0 || !cancel) return;
        held = true;
        holds_.fetch_add(1);
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      return AppModel::runExport(item, holding, cancel, claim);
    };
  }

  // How many exports were held so far.
  int holds() const { return holds_.load(); }

 private:
  std::atomic<int> holds_{0};
};

}  // namespace qm::fakes
