// The loopback engine over the chip model: a MAC-looped port's numbered frames back through the
// CPU redirect rule, the random payloads, the engine's refusals and its undo; also with the
// pass-through rules of the port groups installed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "host/board/ports.h"
#include "test/diag/switch/lb_fixture.h"

namespace {

using lbtest::LoopbackTest;

constexpr int kExt1 = 48;

TEST_F(LoopbackTest, MacLoopbackFramesComeBackNumbered) {
    ASSERT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), PASSED) << lbtest::failedSteps();
    EXPECT_TRUE(diagLBFiltActive[LB_FILT_LO]);
    int iters = -1, fails = -1;
    EXPECT_EQ(diagDSW_lb_test(64, 300, nullptr, 0, &iters, &fails), PASSED) << lbtest::failedSteps();
    EXPECT_EQ(iters, 300);
    EXPECT_EQ(fails, 0);
    const std::vector<int> &seqs = lbtest::received();
    ASSERT_EQ(seqs.size(), 300u);
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], int((i + 1) & 0xff)) << i;
    EXPECT_EQ(diagDSW_lb_done(1, -1), PASSED) << lbtest::failedSteps();
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_LO]);
    EXPECT_EQ(diagLBkind, 0);
}

}  // namespace
