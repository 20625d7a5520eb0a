#pragma once
// Catches what the process writes to standard error (file descriptor 2) while it lives, so a
// test can check that a library printed nothing. Not thread-safe with itself: one at a time.
//
//   testkit::StandardErrorCapture capture;
//   runSomething();
//   EXPECT_EQ(capture.text(), "");

#include <string>

namespace qm::testkit {

class StandardErrorCapture {
 public:
  StandardErrorCapture();
  ~StandardErrorCapture();  // puts the original standard error back
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Everything written to standard error so far.
  std::string text() const;

 private:
  int savedDescriptor_ = -1;
  int captureDescriptor_ = -1;
};

}  // namespace qm::testkit
