// Packet receive over the chip model: start and configuration repairs, the class-of-service
// channels, callouts and their results, decoding of frames scapy made, DMA errors, the status
// display, the thread's life and what it leaves behind.
#include <atomic>

#include "host/board/board.h"
#include "test/dsw/rx_fixture.h"

namespace {

using rxtest::RxTest;
using rxtest::Sink;

constexpr uint32_t kCosCtrlRx = 0x180;
constexpr uint32_t kCmicConfig = 0x10c;
constexpr uint32_t kCosRxEn = 1u << 24;

uint32_t cmicWord(uint32_t offset) {
    return chip::switchChip().cmic().windowWord(offset);
}

// Lines of the text that contain `what`.
std::vector<std::string> linesWith(const std::string &text, const std::string &what) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) != std::string::npos) out.push_back(line);
    }
    return out;
}

bool waitCount(Sink &sink, size_t n) {
    return qeltest::waitFor([&] { return sink.count() >= n; });
}

const char *const kQueueLine =
    "    Queue %d: PPS 0. CurPkts 0. TotPkts 0. Disc rate 0, qlen 0.";

std::vector<std::string> freshQueueLines() {
    std::vector<std::string> out;
    for (int q : {0, 1, 2, 3, 4, 5, 6, 7, 14, 15}) {
        char buf[96];
        std::snprintf(buf, sizeof(buf), kQueueLine, q);
        out.push_back(buf);
    }
    return out;
}

TEST_F(RxTest, DefaultStartAndItsDisplay) {
    // A fresh unit: the display initialises it and shows the stopped state.
    ASSERT_EQ(dsw_rx_show(0), 0);
    std::string fresh = printed();
    EXPECT_EQ(fresh.rfind("Initializing RX subsystem (0)\n", 0), 0u) << fresh;
    EXPECT_NE(fresh.find("not started. "), std::string::npos);
    EXPECT_NE(fresh.find("Discard    Priority=  0. Argument=0x0. COS 0xc0ff.\n"),
              std::string::npos);
    EXPECT_EQ(linesWith(fresh, "    Queue "), freshQueueLines());

    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);
    uint32_t running = 0;
    ASSERT_EQ(dsw_rx_channels_running(0, &running), 0);
    EXPECT_EQ(running, 0x2u);
    EXPECT_EQ(cmicWord(kCosCtrlRx), 0u);
    EXPECT_EQ(cmicWord(kCmicConfig) & kCosRxEn, 0u);
    EXPECT_EQ(dsw_rx_active(0), 1);
    EXPECT_EQ(dsw_rx_start(0, nullptr), SOC_E_BUSY);

    soctest::messages().clear();
    ASSERT_EQ(dsw_rx_show(0), 0);
    const std::string shown = printed();
    EXPECT_EQ(linesWith(shown, "    Chan "),
              std::vector<std::string>{"    Chan 1 is running: Chains 4. COS 0xff. DCB/pkt 1"});
    EXPECT_EQ(linesWith(shown, "    Queue "), freshQueueLines());
    EXPECT_NE(shown.find(" started. "), std::string::npos);
    EXPECT_NE(shown.find("Thread is running."), std::string::npos);
    // Vector and token lines only under verbose debugging, never as plain output.
    EXPECT_EQ(shown.find("DV 0"), std::string::npos);
    EXPECT_EQ(shown.find("Tokens "), std::string::npos);
    EXPECT_NE(dswtest::chipOutput(DK_VERBOSE).find("        DV 0 (0, "), std::string::npos);

    dsw_rx_cfg_t cfg{};
    EXPECT_EQ(dsw_rx_cfg_get(0, &cfg), 0);
    EXPECT_EQ(cfg.pkt_size, 13312);
}

TEST_F(RxTest, ClassesChooseTheChannel) {
    NEED_SCAPY();
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = unlimited();
    cfg.chan_cfg[1].cos_bmp = 0x0f;
    cfg.chan_cfg[2] = {2, 0, 0, 0xf0};
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    uint32_t running = 0;
    ASSERT_EQ(dsw_rx_channels_running(0, &running), 0);
    EXPECT_EQ(running, 0x6u);
    EXPECT_EQ(cmicWord(kCosCtrlRx), 0x00f00f00u);
    EXPECT_NE(cmicWord(kCmicConfig) & kCosRxEn, 0u);
    EXPECT_EQ(warnings(), "");

    rxtest::send(rxtest::frame("prio5"));
    ASSERT_TRUE(waitCount(sink, 1));
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(sink, 2));
    EXPECT_EQ(sink.at(0).chan, 2);
    EXPECT_EQ(sink.at(0).cos, 5);
    EXPECT_EQ(sink.at(1).chan, 1);
    EXPECT_EQ(sink.at(1).cos, 2);
}

TEST_F(RxTest, ConfigurationRepairsAndRefusals) {
    struct Case {
        const char *what;
        void (*change)(dsw_rx_cfg_t &);
        int rv;
        const char *warning;
        int chains1, ppc;
    } cases[] = {
        {"chains 25", [](dsw_rx_cfg_t &c) { c.chan_cfg[1].chains = 25; }, 0,
         "rx_config 0 1: Warning: Bad chain cnt 25.  Now 20.\n", 20, 4},
        {"pkts/chain 17", [](dsw_rx_cfg_t &c) { c.pkts_per_chain = 17; }, 0,
         "rx_config: Warning: bad pkts/chn 17. Now 4.\n", 4, 4},
        {"pkts/chain 0", [](dsw_rx_cfg_t &c) { c.pkts_per_chain = 0; }, SOC_E_PARAM, "", 4, 4},
        {"overlap",
         [](dsw_rx_cfg_t &c) {
             c.chan_cfg[1].cos_bmp = 0x0f;
             c.chan_cfg[2] = {1, 0, 0, 0x1f};
         },
         0,
         "rx_config: Warning: COS overlap may not function correctly, unit 0, channel 2\n"
         "rx_config: Warning: Not mapping COS 0xe0 for unit 0\n",
         4, 4},
        {"unmapped", [](dsw_rx_cfg_t &c) { c.chan_cfg[1].cos_bmp = 0x0f; }, 0,
         "rx_config: Warning: Not mapping COS 0xf0 for unit 0\n", 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        soctest::messages().clear();
        dsw_rx_cfg_t cfg = unlimited();
        c.change(cfg);
        EXPECT_EQ(dsw_rx_start(0, &cfg), c.rv);
        EXPECT_EQ(warnings(), c.warning);
        dsw_rx_cfg_t now{};
        dsw_rx_cfg_get(0, &now);
        if (c.rv == 0) {
            EXPECT_EQ(now.chan_cfg[1].chains, c.chains1);
            EXPECT_EQ(now.pkts_per_chain, c.ppc);
        }
        EXPECT_EQ(dsw_rx_stop(0, nullptr), 0);
    }
}

TEST_F(RxTest, TransmitChannelIsRefused) {
    ASSERT_EQ(soc_dma_chan_config(0, 1, DV_TX, SOC_DMA_F_MBM), 0);
    EXPECT_EQ(dsw_rx_start(0, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dswtest::chipOutput(DK_ERR),
              "Incompatible channel setup for 0/1\nRX: Error on setup unit 0, chan 1\n");
    EXPECT_EQ(dsw_rx_active(0), 0);
    uint32_t running = 1;
    EXPECT_EQ(dsw_rx_channels_running(0, &running), 0);
    EXPECT_EQ(running, 0u);
}

TEST_F(RxTest, CalloutsInPriorityOrder) {
    NEED_SCAPY();
    Sink high, low;
    ASSERT_EQ(dsw_rx_register(0, "high", rxtest::record, 100, &high, 0xff), 0);
    ASSERT_EQ(dsw_rx_register(0, "low", rxtest::record2, 50, &low, 0xff), 0);
    // The same registration again changes nothing; another cookie is refused.
    EXPECT_EQ(dsw_rx_register(0, "high", rxtest::record, 100, &high, 0xff), 0);
    EXPECT_EQ(dsw_rx_register(0, "high", rxtest::record, 100, &low, 0xff), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_unregister(0, rxtest::record, 7), SOC_E_NOT_FOUND);
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);

    // Not handled by the first: the second gets it.
    high.answer = DSW_RX_NOT_HANDLED;
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(low, 1));
    EXPECT_EQ(high.count(), 1u);
    // Handled by the first: the walk ends.
    high.answer = DSW_RX_HANDLED;
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(high, 2));
    qeltest::waitFor([] { return false; }, 6);
    EXPECT_EQ(low.count(), 1u);

    // Kept buffers: the next fill of the slot takes a new one, and Owned counts it.
    high.answer = DSW_RX_HANDLED_OWNED;
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(high, 3));
    EXPECT_EQ(rx_ctl[0]->owned, 1);
    ASSERT_EQ(high.kept.size(), 1u);
    void *kept = high.kept[0];
    ASSERT_NE(kept, nullptr);
    high.answer = DSW_RX_HANDLED;
    for (int i = 0; i < 16; ++i) rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(high, 19));
    bool reused = false;
    for (int i = 0; i < 16; ++i) {
        if (rx_ctl[0]->chan_ctl[1].pkt_array[i].alloc_buf == kept) reused = true;
    }
    EXPECT_FALSE(reused);
    EXPECT_EQ(rx_ctl[0]->owned, 1);
    EXPECT_EQ(dsw_rx_free(0, kept), 0);
}

TEST_F(RxTest, DiscardComesBeforeAPriorityZeroCallout) {
    NEED_SCAPY();
    Sink late;
    ASSERT_EQ(dsw_rx_register(0, "late", rxtest::record, 0, &late, 0xff), 0);
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    for (int i = 0; i < 3; ++i) rxtest::send(rxtest::frame("prio5"));
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->chan_ctl[1].dpkt == 3; }));
    EXPECT_EQ(late.count(), 0u);
    EXPECT_EQ(rx_ctl[0]->callouts->pkts_handled, 3);
}

TEST_F(RxTest, InterruptCalloutsOnlyLeavePacketsUnhandled) {
    NEED_SCAPY();
    Sink intr;
    intr.answer = DSW_RX_NOT_HANDLED;
    ASSERT_EQ(dsw_rx_register(0, "intr", rxtest::record, 10, &intr, DSW_RCO_F_INTR | 0xff), 0);
    // No class accepted: two warnings, and it is never called.
    Sink none;
    soctest::messages().clear();
    ASSERT_EQ(dsw_rx_register(0, "none", rxtest::record2, 20, &none, DSW_RCO_F_INTR), 0);
    EXPECT_EQ(warnings(),
              "RX unit 0: Registering callback with no COS accepted.\n"
              "    Callbacks will not occur to none\n");
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    for (int i = 0; i < 3; ++i) rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->no_handler == 3; }));
    EXPECT_EQ(intr.count(), 3u);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(rx_ctl[0]->queues[2].tot_pkts, 0);
}

}  // namespace
