// Test fixture: collects what the calling task writes to its standard output (and error), so
// tests can read what firmware printed through vx::printf, printk and friends.
#pragma once

#include <string>

namespace qeltest {

class CaptureStdout {
  public:
    CaptureStdout();   // redirects the calling task's fd 1 and 2 to a capture device
    ~CaptureStdout();  // flushes and restores them
    CaptureStdout(const CaptureStdout &) = delete;
    CaptureStdout &operator=(const CaptureStdout &) = delete;

    std::string text();  // everything written so far (flushes stdout first)
    void clear();

  private:
    int fd_ = -1;
    int oldOut_ = -1;
    int oldErr_ = -1;
};

}  // namespace qeltest
