#pragma once
// Executors for tests: one that runs work at once on the calling thread, and one that holds
// it until the test runs it (to finish a probe after its clip was removed).

#include <deque>

#include "QuillmontApp/model/Executor.hpp"

namespace qm::fakes {

class InlineExecutor final : public Executor {
 public:
  void run(std::function<void()> work) override { work(); }
};

class DeferredExecutor final : public Executor {
 public:
  void run(std::function<void()> work) override { pending.push_back(std::move(work)); }
  void runAll() {
    while (!pending.empty()) {
      auto work = std::move(pending.front());
      pending.pop_front();
      work();
    }
  }
  std::deque<std::function<void()>> pending;
};

}  // namespace qm::fakes
