// The operator's keys during a chain run: the iterate mode, interrupted by a key, reports what it
// sent and asks whether to go on. The console is a scripted terminal: a key arrives after a number
// of pending-input checks, the answer only when the question reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <regex>
#include <string>

#include "host/os/iosys.h"
#include "test/diag/core/console_fixture.h"
#include "test/diag/ports/chain_fixture.h"

namespace {

class Keys : public consoletest::Term {
  public:
    // A burst of keys that becomes pending after `polls` checks; -1: only a read takes it.
    void type(const std::string &keys, int polls) {
        std::lock_guard<std::mutex> g(lock_);
        bursts_.push_back({keys, polls});
    }
    int polls() {
        std::lock_guard<std::mutex> g(lock_);
        return polls_;
    }
    int read(char *buf, size_t n) override {
        std::lock_guard<std::mutex> g(lock_);
        if (current_.empty()) {
            if (bursts_.empty()) {
                starved_ = true;
                current_ = "\n";
            } else {
                current_ = bursts_.front().keys;
                bursts_.pop_front();
            }
        }
        const size_t count = std::min(n, current_.size());
        current_.copy(buf, count);
        current_.erase(0, count);
        return int(count);
    }
    int ioctl(int request, intptr_t arg) override {
        std::lock_guard<std::mutex> g(lock_);
        if (request != FIONREAD) return 0;
        ++polls_;
        if (current_.empty() && !bursts_.empty() && bursts_.front().polls >= 0 &&
            bursts_.front().polls-- == 0) {
            current_ = bursts_.front().keys;
            bursts_.pop_front();
        }
        *reinterpret_cast<int *>(arg) = int(current_.size());
        return 0;
    }

  private:
    struct Burst {
        std::string keys;
        int polls;
    };
    std::deque<Burst> bursts_;
    std::string current_;
    int polls_ = 0;
};

class ChainKeysTest : public chaintest::ChainTest {
  protected:
    // The calling task's standard input and output on the scripted terminal.
    void attach() {
        static consoletest::detail::TermDev dev;
        static bool added = false;
        if (!added) {
            ASSERT_LT(0, consoletest::detail::kTermsMax);
            consoletest::detail::terms[consoletest::detail::kTermsMax - 1] = &keys;
            dev.index = consoletest::detail::kTermsMax - 1;
            iosDevAdd(&dev.hdr, "/chainKeys", consoletest::detail::termDriverNumber());
            added = true;
        }
        consoletest::detail::terms[consoletest::detail::kTermsMax - 1] = &keys;
        vx::fflush(nullptr);
        fd_ = vx::open("/chainKeys", vx::O_RDWR, 0);
        ASSERT_GE(fd_, 0);
        for (int i = 0; i < 3; ++i) {
            saved_[i] = ioTaskStdGet(0, i);
            ioTaskStdSet(0, i, fd_);
        }
    }
    void TearDown() override {
        if (fd_ >= 0) {
            vx::fflush(nullptr);
            for (int i = 0; i < 3; ++i) ioTaskStdSet(0, i, saved_[i]);
            vx::close(fd_);
        }
        ChainTest::TearDown();
    }
    Keys keys;

  private:
    int fd_ = -1;
    int saved_[3] = {};
};

TEST_F(ChainKeysTest, IterateReportsAndAsksOnAKey) {
    boardUp(true);
    TrafficMode = 1;
    keys.type("x", 400);
    keys.type("n", -1);
    attach();
    (void)diagChainInternal(&srdsChain, MAC_LOOPBACK);
    output.clear();
    const diagResult r = diagChainTraffic(&srdsChain);
    (void)diagChainReset(&srdsChain);
    vx::fflush(nullptr);
    EXPECT_EQ(r, PASSED) << output;
    std::smatch m;
    const std::regex sent("Sent 0x([0-9a-f]{8}) 1500\\+18 Byte Packets with 0x00000000 Failures\\.\n");
    ASSERT_TRUE(std::regex_search(output, m, sent)) << output;
    // Every iteration's frame passed, but the one whose step the key skipped when it came at
    // the step's start.
    const unsigned long iters = std::stoul(m[1].str(), nullptr, 16);
    const size_t passed = steps("diagDSW_loop_test((U8)iters)");
    EXPECT_GT(iters, 100u);
    EXPECT_TRUE(passed == iters || passed + 1 == iters) << passed << " of " << iters;
    EXPECT_NE(keys.output().find("Continue Traffic Test (y/n) ? [y] "), std::string::npos)
        << keys.output();
    EXPECT_FALSE(keys.starved());
}

}  // namespace
