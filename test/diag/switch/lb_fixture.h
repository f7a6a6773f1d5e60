// The diagnostic layer attached on the model's unit 0 for the loopback engines' tests: the
// packet engine and the filter group made, VLAN 1 open to the CPU, the engine idle after each
// test (VLAN 1 without the CPU, as the unit start leaves it), and the sequence byte of every frame
// the engine received (at its receive steps) kept.
#pragma once

#include <string>
#include <vector>

#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace lbtest {

inline std::vector<int> &received() {
    static std::vector<int> r;
    return r;
}

// The result recorder, also keeping the sequence byte of a frame a receive step got.
inline void recordWithFrames(const char *text, diagResult r) {
    switchtest::recordResult(text, r);
    if (r == PASSED && std::string(text).rfind("diag_packet_recv(", 0) == 0) {
        // The slot is the second argument: "DIAG_PKT0" or the burst's "c" (slot c, c counted).
        const std::string t(text);
        const size_t slot = t.find(", DIAG_PKT0") != std::string::npos ? 0 : received().size();
        received().push_back(diag_rx_pkt[slot < 64 ? slot : 0][18]);
    }
}

// The failed steps, for a message.
inline std::string failedSteps() {
    std::string out;
    for (const switchtest::Step &s : switchtest::steps())
        if (s.result == FAILED) out += s.text + "\n";
    for (const std::string &e : switchtest::textsOf(3)) out += "error: " + e;
    return out;
}

class LoopbackTest : public switchtest::SwitchDiagTest {
  protected:
    // The port into service, linked to its far end and in the link bitmap.
    static void up(int port) {
        ASSERT_EQ(diagDSW_port_init(0, port, -1, 0), PASSED) << lbtest::failedSteps();
        ASSERT_EQ(diag_port_link(0, port, 1), PASSED);
        ASSERT_TRUE(qeltest::waitFor([port] {
            int link = 0;
            return dsw_port_link_status_get(0, port, &link) == 0 && link == 1;
        }));
        switchstart::openLinkGate();
    }
    void SetUp() override {
        SwitchDiagTest::SetUp();
        ASSERT_EQ(diagDSW_SOC_attach(0), PASSED);
        diagDSWHooks.result = recordWithFrames;
        switchstart::openLinkGate();
        switchtest::clearRecords();
        received().clear();
    }
    void TearDown() override {
        if (diagLBkind != 0) (void)diagDSW_lb_done(0, -1);
        (void)diagDSW_filter_reset();
        for (int p = 1; p < 54; ++p) board::setFarEnd(p, board::FarEnd::none);
        received().clear();
        SwitchDiagTest::TearDown();
    }
};

}  // namespace lbtest
