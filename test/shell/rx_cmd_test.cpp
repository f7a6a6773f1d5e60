// The receive commands on unit 0 over the chip model: RXMon's callback dumping frames that scapy
// made, its enqueue batches and their return to the pool; RXCfg's configuration and rates;
// RXInit; RX through a vector of its own; DmaRomTest's polled send and receive and its time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsw/pkt/rx.h"
#include "host/chip/chip.h"
#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "shell/system/debug.h"
#include "shell/packet/pcktwatch.h"
#include "shell/packet/txrx.h"
#include "test/shell/file_fixture.h"
#include "test/shell/rx_unit.h"
#include "test/support/gcc_bounds.h"
#include "test/support/test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kGe5 = 6;

class RxCmd : public shelltest::RxUnit {
  protected:
    void SetUp() override {
        shelltest::RxUnit::SetUp();
        debugLevel = diag_debug_level;
        saved = rxmon_cfg;
    }
    void TearDown() override {
        run(cmd_esw_rx_mon, "RXMon -enqueue");
        EXPECT_TRUE(qeltest::waitFor([] { return rxmon_queued(0) == 0; }));
        if (dsw_rx_active(0)) run(cmd_esw_rx_mon, "RXMon stop");
        diag_debug_level = debugLevel;
        rxmon_cfg = saved;
        chip::switchChip().packetDma().clearFaults();
        shelltest::RxUnit::TearDown();
    }
    static int run(cmd_result_t (*h)(int, args_t *), const std::string &line,
                   std::string *out = nullptr) {
        return shelltest::runHandler(h, line, out);
    }
    // n packets counted, and the callback done with the last: it runs under the receive layer's
    // lock (the count goes up at its start).
    static bool seen(int n) {
        if (!qeltest::waitFor([n] { return rxmon_pkt_count >= n; })) return false;
        sal_mutex_take(RX_CTL(0)->lock, -1);
        sal_mutex_give(RX_CTL(0)->lock);
        return true;
    }
    uint32_t debugLevel = 0;
    dsw_rx_cfg_t saved{};
};

TEST_F(RxCmd, MonitorDumpsWhatEntersGe5) {
    NEED_SCAPY();
    std::string out;
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon", &out), CMD_OK);
    EXPECT_EQ(out, "Active bitmap for RX is 0.\n");
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon start", &out), CMD_OK) << out;
    EXPECT_EQ(out, "NOTE:  'debugmod diag rx' required for rxmon output\n");
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon", &out), CMD_OK);
    EXPECT_NE(out, "Active bitmap for RX is 0.\n");

    // The callback prints on the receive thread: its lines are read from the log file.
    diag_debug_level |= DIAG_DBG_RX;
    shelltest::RamDisk log("LOG:", 64);
    ASSERT_EQ(printk_file_open("LOG:rx.log", 0), 0);
    const Bytes frame = rxtest::frame("untagged");
    soctest::clearMessages();
    rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(1));
    printk_file_close();
    out = shelltest::getFile("LOG:rx.log");
    EXPECT_EQ(out.rfind("RX packet 1: unit=0 len=", 0), 0u) << out;
    EXPECT_NE(out.find(" rx_port=6 "), std::string::npos) << out;
    EXPECT_NE(out.find("Parsed packet info:\n    src mod="), std::string::npos) << out;
    EXPECT_NE(out.find("\n    dest mod="), std::string::npos) << out;
    const std::string dump = printed();
    // The frame as the CPU port got it: tagged in VLAN 1, with its FCS.
    EXPECT_NE(dump.find("Data: data[0000]: {020000000001} {020000000005} 8100 0001\n"
                        "Data: data[0010]: 0800 4500 001f 0001 0000 4011 66c8 0a00 \n"),
              std::string::npos)
        << dump;
    EXPECT_NE(out.find("len=68 "), std::string::npos) << out;

    // Without the class the callback counts and stays silent.
    diag_debug_level &= ~DIAG_DBG_RX;
    soctest::clearMessages();
    rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(2));
    EXPECT_EQ(printed().find("Data: data[0010]: 0800 4500 001f"), std::string::npos);

    // stop copies the running configuration back into the monitor's.
    rxmon_cfg.burst = 7;
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon stop", &out), CMD_OK) << out;
    EXPECT_EQ(rxmon_cfg.burst, 100);
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon stop", &out), CMD_FAIL);
    EXPECT_EQ(out, "RXMon: dsw_rx_unregister failed: Entry not found\n");
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon bogus"), CMD_USAGE);
}

TEST_F(RxCmd, EnqueuedBuffersComeBackInBatches) {
    NEED_SCAPY();
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon start"), CMD_OK);
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon enqueue 5"), CMD_OK);
    EXPECT_EQ(rxmon_threshold(0), 5);
    const Bytes frame = rxtest::frame("untagged");
    for (int i = 1; i <= 4; ++i) rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(4));
    EXPECT_EQ(rxmon_queued(0), 4);
    rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(5));
    EXPECT_TRUE(qeltest::waitFor([] { return rxmon_queued(0) == 0; })) << "a batch of five";
    for (int i = 0; i < 2; ++i) rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(7));
    EXPECT_EQ(rxmon_queued(0), 2);
    // -enqueue returns the ones queued at once, and later packets are not queued.
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon -enqueue"), CMD_OK);
    EXPECT_TRUE(qeltest::waitFor([] { return rxmon_queued(0) == 0; }));
    rxtest::send(frame, kGe5);
    ASSERT_TRUE(seen(8));
    EXPECT_EQ(rxmon_queued(0), 0);
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon enqueue 0"), CMD_OK);
    EXPECT_EQ(rxmon_threshold(0), 0);
    ASSERT_EQ(run(cmd_esw_rx_mon, "RXMon enqueue"), CMD_OK);
    EXPECT_EQ(rxmon_threshold(0), 1);
}

TEST_F(RxCmd, ConfigurationShownAndEdited) {
    std::string out;
    ASSERT_EQ(run(cmd_esw_rx_cfg, "RXCfg", &out), CMD_OK);
    EXPECT_EQ(out,
              "Current RX configuration:\n"
              "    Pkt Size 8192. Pkts/chain 4. All COS PPS 1000. Burst 100\n"
              "    Channel 0:  Chains 0. PPS 0. COSBMP 0x0.\n"
              "    Channel 1:  Chains 4. PPS 1000. COSBMP 0xff.\n"
              "    Channel 2:  Chains 0. PPS 0. COSBMP 0x0.\n"
              "    Channel 3:  Chains 0. PPS 0. COSBMP 0x0.\n"
              "    System wide rate limit:  0\n");
    // SPPS sets only the system rate; GPPS is stored all the same.
    ASSERT_EQ(run(cmd_esw_rx_cfg, "RXCfg SPPS=100 GPPS=500 COSPPS3=9", &out), CMD_OK) << out;
    EXPECT_EQ(rx_globals.sys_pps, 100);
    EXPECT_EQ(rxmon_cfg.all_cos_pps, 500);
    ASSERT_EQ(run(cmd_esw_rx_cfg, "RXCfg", &out), CMD_OK);
    EXPECT_NE(out.find("    System wide rate limit:  100\n"), std::string::npos) << out;
    // A channel takes the whole template.
    ASSERT_EQ(run(cmd_esw_rx_cfg, "RXCfg 2", &out), CMD_OK) << out;
    EXPECT_EQ(rxmon_cfg.chan_cfg[2].chains, 4);
    EXPECT_EQ(rxmon_cfg.chan_cfg[2].pps, 1000);
    EXPECT_EQ(rxmon_cfg.chan_cfg[2].cos_bmp, 0xffu);
    ASSERT_EQ(run(cmd_esw_rx_cfg, "RXCfg 3 CHAINS=2 COSBMP=0x0f", &out), CMD_OK) << out;
    EXPECT_EQ(rxmon_cfg.chan_cfg[3].chains, 2);
    EXPECT_EQ(rxmon_cfg.chan_cfg[3].cos_bmp, 0x0fu);
    EXPECT_EQ(run(cmd_esw_rx_cfg, "RXCfg 4", &out), CMD_FAIL);
    EXPECT_EQ(out, "Error: Bad channel 4\n");
    EXPECT_EQ(run(cmd_esw_rx_cfg, "RXCfg CHAINS=2", &out), CMD_OK)
        << "without a channel CHAINS is no option: the word is left for the shell";
    EXPECT_EQ(run(cmd_esw_rx_cfg, "RXCfg GPPS=lots", &out), CMD_FAIL);
    EXPECT_EQ(out, "RXCfg: Error: Invalid option or malformed expression: GPPS=lots\n");
    rxmon_chan_template[1] = 1000;
    rxmon_chan_template[0] = 4;
    rxmon_chan_template[3] = 0xff;
    rxmon_cos_rates[3] = 100;
}

TEST_F(RxCmd, RxInitNeedsItsUnit) {
    std::string out;
    EXPECT_EQ(run(cmd_esw_rx_init, "RXInit", &out), CMD_USAGE);
    EXPECT_EQ(out, "RXINIT requires unit specification\n");
    EXPECT_EQ(run(cmd_esw_rx_init, "RXInit 0", &out), CMD_OK) << out;
    EXPECT_EQ(run(cmd_esw_rx_init, "RXInit 9", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("ERROR:  dsw_rx_init(9) returns ", 0), 0u) << out;
}

TEST_F(RxCmd, RxWaitsForItsFrames) {
    NEED_SCAPY();
    EXPECT_EQ(run(cmd_rx, "RX"), CMD_USAGE);
    EXPECT_EQ(run(cmd_rx, "RX 1 2"), CMD_USAGE);
    EXPECT_EQ(run(cmd_rx, "RX x"), CMD_USAGE);
    // The frames come from a task of its own while RX waits.
    sal_thread_create(
        "rxsend", 16384, 200,
        [](void *) {
            for (int i = 0; i < 2; ++i) {
                sal_usleep(50000);
                rxtest::send(rxtest::frame("untagged"), kGe5);
            }
        },
        nullptr);
    std::string out;
    EXPECT_EQ(run(cmd_rx, "RX 2", &out), CMD_OK) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(board::framesIn(kGe5), 2u);
}

TEST_F(RxCmd, RxBesideTheWatcherAndTheAbortKey) {
    std::string out;
    ASSERT_EQ(shelltest::runHandler(pw_command, "rovodovovidoz start"), CMD_OK);
    EXPECT_EQ(run(cmd_rx, "RX 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "RX: Error: Rovodovovidoz running\n");
    EXPECT_EQ(run(cmd_esw_rx_mon, "RXMon init", &out), CMD_FAIL);
    EXPECT_EQ(out, "RX is already running\n");
    pw_stop(0, 1);
    // The abort key while RX waits for a frame that never comes: the vector is aborted before
    // its buffer goes, and the result says so.
    sal_thread_main_set(sal_thread_self());
    static TASK_ID target;
    target = taskIdSelf();
    sal_thread_create(
        "rxkill", 16384, 50,
        [](void *) {
            sal_usleep(100000);
            vx::kill(target, SIGINT);
        },
        nullptr);
    EXPECT_EQ(run(cmd_rx, "RX 1", &out), CMD_INTR) << out;
    EXPECT_EQ(out, "");
}

QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST_F(RxCmd, DmaRomTestSendsAndPolls) {
    NEED_SCAPY();
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    ASSERT_TRUE(switchstart::openLinkGate());  // the test frame is switched: a broadcast
    std::string out;
    EXPECT_EQ(run(cmd_drt, "DmaRomTest"), CMD_USAGE);
    EXPECT_EQ(run(cmd_drt, "DmaRomTest INIT"), CMD_USAGE);
    ASSERT_EQ(run(cmd_drt, "DmaRomTest init", &out), CMD_OK) << out;
    ASSERT_EQ(run(cmd_drt, "DmaRomTest tx", &out), CMD_OK) << out;
    EXPECT_EQ(out.rfind("tx done in ", 0), 0u) << out;
    EXPECT_TRUE(qeltest::waitFor([] { return board::framesOut(kGe5) >= 1; }));
    const std::vector<Bytes> f = board::peerFrames(kGe5);
    ASSERT_EQ(f.size(), 1u);
    Bytes want(100, 0);
    for (int i = 0; i < 6; ++i) want[size_t(i)] = 0xff;
    want[11] = 1;
    want[12] = 0x81;
    want[15] = 1;
    // VLAN 1 leaves ge5 untagged: the 100 bytes less the tag, the FCS made anew.
    Bytes untagged(want.begin(), want.begin() + 12);
    untagged.insert(untagged.end(), want.begin() + 16, want.begin() + 96);
    EXPECT_EQ(f[0], board::withFcs(untagged));

    EXPECT_EQ(run(cmd_drt, "DmaRomTest rx", &out), CMD_OK);
    EXPECT_EQ(out, "no packet\n");
    soctest::clearMessages();
    rxtest::send(rxtest::frame("untagged"), kGe5);
    std::string dump;
    EXPECT_TRUE(qeltest::waitFor([&] {
        run(cmd_drt, "DmaRomTest rx", &out);
        return out != "no packet\n";
    }));
    EXPECT_NE(printed().find("rx: data[0000]: {020000000001} {020000000005} 8100 0001\n"
                             "rx: data[0010]: 0800 4500 001f 0001 0000 4011 66c8 0a00 \n"),
              std::string::npos)
        << printed();

    // A transmit that never ends: the time-out, the descriptor taken back, and init again.
    chip::switchChip().packetDma().hang(0, 1);
    EXPECT_EQ(run(cmd_drt, "DmaRomTest tx", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("tx timed out after ", 0), 0u) << out;
    chip::switchChip().packetDma().clearFaults();
    EXPECT_EQ(run(cmd_drt, "DmaRomTest init", &out), CMD_OK) << out;
    EXPECT_EQ(run(cmd_drt, "DmaRomTest tx", &out), CMD_OK) << out;
    EXPECT_EQ(run(cmd_drt, "DmaRomTest detach", &out), CMD_OK) << out;
}
QEL_GCC12_FALSE_BOUNDS_END

}  // namespace
