// The operator's keys during a chain run: the iterate mode, interrupted by a key, reports what it
// sent and asks whether to go on. The console is a scripted terminal: a key arrives after a number
// of pending-input checks, the answer only when the question reads it.
#include <gtest/gtest.h>

#include <string>

#include "host/os/io/iosys.h"
#include "test/diag/core/cli_console.h"
#include "test/diag/ports/chain_fixture.h"
#include "test/support/text_match.h"

namespace {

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
    clitest::Console keys;

  private:
    int fd_ = -1;
    int saved_[3] = {};
};

TEST_F(ChainKeysTest, IterateReportsAndAsksOnAKey) {
    boardUp(true);
    TrafficMode = 1;
    keys.reset(OPT_CRMOD);
    keys.type("x", 400);
    keys.type("n", 1 << 30);
    attach();
    (void)diagChainInternal(&srdsChain, MAC_LOOPBACK);
    output.clear();
    const diagResult r = diagChainTraffic(&srdsChain);
    (void)diagChainReset(&srdsChain);
    vx::fflush(nullptr);
    EXPECT_EQ(r, PASSED) << output;
    qeltest::Groups m;
    const std::string sent =
        "Sent 0x([0-9a-f]{8}) 1500\\+18 Byte Packets with 0x00000000 Failures\\.\n";
    ASSERT_TRUE(qeltest::search(output, sent, &m)) << output;
    // Every iteration's frame passed, but the one whose step the key skipped when it came at
    // the step's start.
    const unsigned long iters = std::stoul(m[1], nullptr, 16);
    const size_t passed = steps("diagDSW_loop_test((U8)iters)");
    EXPECT_GT(iters, 100u);
    EXPECT_TRUE(passed == iters || passed + 1 == iters) << passed << " of " << iters;
    EXPECT_NE(keys.output().find("Continue Traffic Test (y/n) ? [y] "), std::string::npos)
        << keys.output();
    EXPECT_FALSE(keys.starved());
}

}  // namespace
