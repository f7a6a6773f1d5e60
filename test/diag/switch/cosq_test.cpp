// The class-of-service and back-pressure set-up over the chip model: the limits it leaves in the
// chip's registers (read back), the queue-count variable, pause addresses and pause by speed,
// single-port back-pressure, the PAUSE frames ingress back-pressure sends at a port's far end
// (read by tshark), refused queue counts and the register dump.
#include <gtest/gtest.h>

#include <cstring>

#include "bsp/usrConfig.h"
#include "diag/switch/cosq.h"
#include "dsw/dispatch.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "soc/chip_ids.h"
#include "host/os/clib.h"
#include "test/diag/core/runner_console.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/frames.h"
#include "test/support/gcc_bounds.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

extern const SYMBOL standTbl[];
extern const int standTblSize;

namespace {

constexpr int kGe = 48, kSlow = 50, kDst = 49, kCpu = 0;
constexpr uint8_t kSystemMac[6] = {0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc};

// The test terminal as the calling task's console, for the module's console lines.
class Console : public consoletest::TermTest {
  public:
    void TestBody() override {}
    void on() { attach(runnertest::terminal(), "/cosqTerm"); }
    void off() { detach("a read waited for a key nobody typed"); }
    static std::string out() {
        vx::fflush(nullptr);
        std::string o = runnertest::terminal().output();
        runnertest::terminal().clearOutput();
        return o;
    }
};

class CosqTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        std::memcpy(ZV_FP_MAC_DST_val, kSystemMac, sizeof kSystemMac);
        num_cosq_used = 0;
        runnertest::terminal().reset();
        console_.on();
    }
    void TearDown() override {
        console_.off();
        sal_config_set("dsw_num_cos.0", nullptr);
        num_cosq_used = 0;
        SwitchDiagTest::TearDown();
    }
    Console console_;
};

TEST_F(CosqTest, OneQueueSetUpLeavesTheProfileInTheChip) {
    ASSERT_EQ(dsw_port_autoneg_set(0, kSlow, 0), 0);
    ASSERT_EQ(dsw_port_speed_set(0, kSlow, 100), 0);
    ASSERT_EQ(dsw_port_speed_set(0, kGe, 1000), 0);
    EXPECT_EQ(zv_dsw_reconfig_cosq(1), 0);
    EXPECT_EQ(num_cosq_used, 0);
    EXPECT_STREQ(sal_config_get("dsw_num_cos.0"), "1");
    // A GE port: queue 0 holds the profile's limits, queues 1 to 7 nothing.
    EXPECT_EQ(field(HOLCOSPKTSETLIMITr, kGe, 0, PKTSETLIMITf), 512u);
    EXPECT_EQ(field(HOLCOSPKTSETLIMITr, kGe, 0, RESETLIMITSELf), 1u);
    EXPECT_EQ(field(LWMCOSCELLSETLIMITr, kGe, 0, CELLSETLIMITf), 36u);
    EXPECT_EQ(field(LWMCOSCELLSETLIMITr, kGe, 0, CELLRESETLIMITf), 1u);
    EXPECT_EQ(field(DYNCELLLIMITr, kGe, 0, DYNCELLSETLIMITf), 364u);
    EXPECT_EQ(field(DYNCELLLIMITr, kGe, 0, DYNCELLRESETLIMITf), 1u);
    EXPECT_EQ(field(CNGCOSPKTLIMIT0r, kGe, 0, CNGPKTSETLIMIT0f), 512u);
    EXPECT_EQ(field(CNGCOSPKTLIMIT1r, kGe, 0, CNGPKTSETLIMIT1f), 512u);
    for (int q = 1; q < 8; ++q) {
        EXPECT_EQ(field(HOLCOSPKTSETLIMITr, kGe, q, PKTSETLIMITf), 0u) << q;
        EXPECT_EQ(field(LWMCOSCELLSETLIMITr, kGe, q, CELLSETLIMITf), 0u) << q;
        EXPECT_EQ(field(CNGCOSPKTLIMIT0r, kGe, q, CNGPKTSETLIMIT0f), 0u) << q;
    }
    // The CPU port: its own dynamic limit, back-pressure off.
    EXPECT_EQ(field(DYNCELLLIMITr, kCpu, 0, DYNCELLSETLIMITf), 60u);
    EXPECT_EQ(field(IBPPKTSETLIMITr, kCpu, 0, PKTSETLIMITf), 8191u);
    EXPECT_EQ(field(IBPCELLSETLIMITr, kCpu, 0, CELLSETLIMITf), 8191u);
    EXPECT_EQ(field(TOTALDYNCELLSETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLSETLIMITf), 2916u);
    EXPECT_EQ(field(TOTALDYNCELLRESETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLRESETLIMITf), 1458u);
    // Every Ethernet port sends its pause frames from the system address.
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    for (int i = 0; i < ether.num; ++i) {
        dsw_mac_t mac{};
        EXPECT_EQ(dsw_port_pause_addr_get(0, ether.port[i], mac), 0);
        EXPECT_EQ(std::memcmp(mac, kSystemMac, 6), 0) << ether.port[i];
    }
    // By speed: a 100 Mb/s port pauses both ways with back-pressure on, a gigabit port neither.
    const struct {
        int port, pause, pkt, cell, disc;
    } bySpeed[] = {{kSlow, 1, 218, 218, 326}, {kGe, 0, 8191, 8191, 8191}};
    for (const auto &c : bySpeed) {
        int tx = -1, rx = -1;
        EXPECT_EQ(dsw_port_pause_get(0, c.port, &tx, &rx), 0);
        EXPECT_EQ(tx, c.pause) << c.port;
        EXPECT_EQ(rx, c.pause) << c.port;
        EXPECT_EQ(field(IBPPKTSETLIMITr, c.port, 0, PKTSETLIMITf), uint32_t(c.pkt)) << c.port;
        EXPECT_EQ(field(IBPCELLSETLIMITr, c.port, 0, CELLSETLIMITf), uint32_t(c.cell)) << c.port;
        EXPECT_EQ(field(IBPDISCARDSETLIMITr, c.port, 0, DISCARDSETLIMITf), uint32_t(c.disc))
            << c.port;
    }
}

TEST_F(CosqTest, SinglePortBackPressure) {
    EXPECT_EQ(dsw_set_port_with_bp(0, kGe), 0);
    EXPECT_EQ(field(IBPPKTSETLIMITr, kGe, 0, PKTSETLIMITf), 218u);
    EXPECT_EQ(field(IBPDISCARDSETLIMITr, kGe, 0, DISCARDSETLIMITf), 326u);
    EXPECT_EQ(dsw_set_port_no_bp(0, kGe), 0);
    EXPECT_EQ(field(IBPPKTSETLIMITr, kGe, 0, PKTSETLIMITf), 8191u);
    // The CPU port: refused with a line, or left alone.
    const uint32_t before = reg(IBPPKTSETLIMITr, kCpu);
    Console::out();
    EXPECT_EQ(dsw_set_port_with_bp(0, kCpu), -1);
    EXPECT_EQ(Console::out(), "\ndsw_set_port_with_bp FAILED: u=0, p=0\n");
    EXPECT_EQ(dsw_set_port_no_bp(0, kCpu), 0);
    EXPECT_EQ(Console::out(), "");
    EXPECT_EQ(reg(IBPPKTSETLIMITr, kCpu), before);
    // The limit setters mask a value to the field: 131,071 becomes 16,383.
    EXPECT_EQ(qos_cosq_ibp_pkt_limit_set(0, kGe, 131071), 0);
    EXPECT_EQ(field(IBPPKTSETLIMITr, kGe, 0, PKTSETLIMITf), 16383u);
}

// A frame with its FCS of `len` bytes from a station to an unknown unicast address (flooded).
QEL_GCC12_FALSE_BOUNDS_BEGIN
std::vector<uint8_t> floodFrame(size_t len) {
    std::vector<uint8_t> f = testframes::macHeader(0x000a0b0c0d99ull, 0x000a0b0c0d32ull);
    f.insert(f.end(), {0x08, 0x00});
    f.resize(len - 4, 0x5a);
    return board::withFcs(f);
}
QEL_GCC12_FALSE_BOUNDS_END

// Frames wait on a port whose egress meter is full (target time held); those of a 100 Mb/s port
// count against its ingress back-pressure limits, and once a count passes its limit its far end
// gets one PAUSE from the port's pause address; when the frames leave, one with quanta 0. At
// 1,000 Mb/s, and with back-pressure limits but pause off, none.
TEST_F(CosqTest, IngressBackPressurePausesTheFarEndPastTheLimit) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    ASSERT_EQ(dsw_port_autoneg_set(0, kSlow, 0), 0);
    ASSERT_EQ(dsw_port_speed_set(0, kSlow, 100), 0);
    ASSERT_EQ(dsw_port_duplex_set(0, kSlow, 1), 0);
    ASSERT_EQ(dsw_port_speed_set(0, kGe, 1000), 0);
    ASSERT_EQ(zv_dsw_reconfig_cosq(1), 0);
    ASSERT_TRUE(switchstart::framePortsUp({kDst}));
    const struct {
        int port;
        size_t len;
        bool withBp;    // back-pressure switched on for the port as well
        int frames;     // that wait
        int pauseFrom;  // the frame whose wait passes a limit; 0: no PAUSE
    } cases[] = {
        {kSlow, 64, false, 220, 219},  // 219 packets pass the packet limit 218
        {kSlow, 1000, false, 30, 28},  // 28 x 8 cells pass the cell limit 218
        {kGe, 64, false, 300, 0},      // limits 8,191, pause off
        {kGe, 64, true, 300, 0},       // limits 218, pause still off
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.len));
        qeltest::TempDir dir;
        const std::string pcap = dir.file("far.pcap");
        std::string err;
        ASSERT_TRUE(board::setFarEndPath(c.port, board::FarEnd::pcap, pcap, &err)) << err;
        if (c.withBp) {
            ASSERT_EQ(dsw_set_port_with_bp(0, c.port), 0);
        }
        qeltest::HeldTargetTime held;
        // A full meter on the destination: 4 frames pass, the rest wait.
        ASSERT_EQ(dsw_port_rate_egress_set(0, kDst, 64, 32), 0);
        board::clearPeerFrames(kDst);
        for (int i = 0; i < 4; ++i) board::portReceive(c.port, floodFrame(1000));
        ASSERT_EQ(board::peerFrames(kDst).size(), 4u);
        const uint64_t out = board::framesOut(c.port);
        int pausedAt = 0;  // the frame after which the far end had a frame
        for (int i = 1; i <= c.frames; ++i) {
            board::portReceive(c.port, floodFrame(c.len));
            if (pausedAt == 0 && board::framesOut(c.port) != out) pausedAt = i;
        }
        EXPECT_EQ(pausedAt, c.pauseFrom);
        EXPECT_EQ(board::framesOut(c.port) - out, c.pauseFrom != 0 ? 1u : 0u);  // one PAUSE
        EXPECT_EQ(board::peerFrames(kDst).size(), 4u);
        EXPECT_EQ(reg(IBPPKTCOUNTr, c.port), uint32_t(c.frames));
        const uint32_t bkp = reg(IBPBKPSTATUS_HIr, REG_ANY_PORT) >> (c.port - 32) & 1u;
        EXPECT_EQ(bkp, c.pauseFrom != 0 || c.withBp ? 1u : 0u);
        // The meter off: the frames leave, the counts fall, back-pressure ends.
        ASSERT_EQ(dsw_port_rate_egress_set(0, kDst, 0, 0), 0);
        held.advance(100'000'000);
        ASSERT_TRUE(qeltest::waitForOnHost(
            [&] { return board::peerFrames(kDst).size() == size_t(4 + c.frames); }));
        EXPECT_EQ(reg(IBPPKTCOUNTr, c.port), 0u);
        EXPECT_EQ(reg(IBPCELLCOUNTr, c.port), 0u);
        EXPECT_EQ(reg(IBPBKPSTATUS_HIr, REG_ANY_PORT) >> (c.port - 32) & 1u, 0u);
        if (c.withBp) {
            ASSERT_EQ(dsw_set_port_no_bp(0, c.port), 0);
        }
        ASSERT_TRUE(board::setFarEnd(c.port, board::FarEnd::none));
        const qeltest::CommandResult r = qeltest::runCommand(
            "tshark -r " + pcap +
            " -T fields -e eth.dst -e eth.src -e macc.opcode -e macc.pause_time 2>/dev/null");
        EXPECT_EQ(r.output, c.pauseFrom == 0
                                ? ""
                                : "01:80:c2:00:00:01\t00:10:18:aa:bb:cc\t0x0001\t65535\n"
                                  "01:80:c2:00:00:01\t00:10:18:aa:bb:cc\t0x0001\t0\n");
    }
}

TEST_F(CosqTest, RefusedQueueCountsKeepTheRowAndSayWhy) {
    const uint32_t mask = debugk_select(0x200000);
    num_cosq_used = 0;
    for (int n : {0, 9}) {
        soctest::clearMessages();
        EXPECT_EQ(zv_dsw_qos_cosq_config(0, n), -4) << n;
        EXPECT_EQ(num_cosq_used, 0);
        const std::string err = soctest::messagesOf(0x200000);
        EXPECT_EQ(
            err.rfind("dsw_cosq_config_set : Invalid parameter[-4] at file tarnix_cosq line ", 0),
            0u)
            << err;
    }
    debugk_select(mask);
}

TEST_F(CosqTest, RegisterDumpIsReachedByNameFromTheShell) {
    const SYMBOL *found = nullptr;
    for (int i = 0; i < standTblSize; ++i)
        if (std::strcmp(standTbl[i].name, "qos_cosq_reg_dump") == 0) found = &standTbl[i];
    ASSERT_NE(found, nullptr);
    auto dump = reinterpret_cast<int (*)(int)>(found->value);
    ASSERT_EQ(zv_dsw_reconfig_cosq(1), 0);
    Console::out();
    EXPECT_EQ(dump(0), 0);
    const std::string printed = Console::out();
    EXPECT_EQ(printed.rfind("DIR56xx[0] CoS Register Dump:\n\nMISCCONFIG: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("CMIC_COS_CTRL_RX: "), std::string::npos);
    // Registers this chip's description lacks show no value.
    EXPECT_NE(printed.find("TOTALDYNCELLLIMIT: (read failed)\n"), std::string::npos);
    EXPECT_NE(printed.find("WRRWEIGHTS[p48]: (read failed)\n"), std::string::npos);
    EXPECT_NE(printed.find("HOLCOSPKTSETLIMIT[p48][c0]: 00000a00\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("IBPPKTSETLIMIT[p48]: "), std::string::npos);
}

}  // namespace
