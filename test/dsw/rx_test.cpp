// Packet receive over the chip model: start and configuration repairs, the class-of-service
// channels, callouts and their results, decoding of frames scapy made, DMA errors, the status
// display, the thread's life and what it leaves behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "dsw/trunk.h"
#include "host/board/board.h"
#include "test/chip/dir56218_l3.h"
#include "test/support/l3_test_chip.h"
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

const char *const kQueueLine = "    Queue %d: PPS 0. CurPkts 0. TotPkts 0. Disc rate 0, qlen 0.";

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

    // Before a start the configuration is copied out with -17.
    dsw_rx_cfg_t before{};
    EXPECT_EQ(dsw_rx_cfg_get(0, &before), SOC_E_INIT);
    EXPECT_EQ(before.pkts_per_chain, 4);
    EXPECT_EQ(before.chan_cfg[1].cos_bmp, 0xffu);

    // One channel with a class bitmap: the start writes 0 and clears COS_RX_EN.
    chip::switchChip().cmic().setWindowWord(kCosCtrlRx, 0x0000ff00u);
    chip::switchChip().cmic().setWindowWord(kCmicConfig, cmicWord(kCmicConfig) | kCosRxEn);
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

    soctest::clearMessages();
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
        soctest::clearMessages();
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
    // Counted once the callout has returned.
    EXPECT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->owned == 1; }));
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
    ASSERT_TRUE(startInto(late, "late", 0));
    for (int i = 0; i < 3; ++i) rxtest::send(rxtest::frame("prio5"));
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->chan_ctl[1].dpkt == 3; }));
    EXPECT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->callouts->pkts_handled == 3; }));
    EXPECT_EQ(late.count(), 0u);
}

// A vector whose packets have all come back before its chain-done interrupt was taken (the host
// ran the interrupt late) runs again only after it: started while still queued on its channel, it
// would take the vectors behind it out of the channel's queue, and their frames would be lost.
TEST_F(RxTest, AVectorRunsAgainOnlyAfterItsChainDone) {
    NEED_SCAPY();
    Sink sink;
    ASSERT_TRUE(startInto(sink, "sink", 100));
    chip::PacketDma &dma = chip::switchChip().packetDma();
    struct Lift {
        ~Lift() { chip::switchChip().packetDma().holdChainDone(1, false); }
    } lift;
    const int perChain = rx_ctl[0]->cfg.pkts_per_chain;
    dma.holdChainDone(1, true);
    for (int i = 0; i < perChain; ++i) rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(sink, size_t(perChain)));
    qeltest::waitFor([] { return false; }, 6);  // the thread's checks of its vectors run meanwhile
    const dv_info_t *first = DV_INFO(RX_CHAN(0, 1).dv[0]);
    EXPECT_EQ(int(first->pkts_done), perChain);
    EXPECT_EQ(first->state, DV_S_ACTIVE);
    dma.holdChainDone(1, false);
    // Four chains' worth more: each frame reaches the callout.
    const int more = 4 * perChain;
    for (int i = 0; i < more; ++i) rxtest::send(rxtest::frame("prio2"));
    EXPECT_TRUE(waitCount(sink, size_t(perChain + more))) << sink.count();
    EXPECT_TRUE(rxtest::assertions().empty()) << rxtest::assertions().front();
}

TEST_F(RxTest, InterruptCalloutsOnlyLeavePacketsUnhandled) {
    NEED_SCAPY();
    Sink intr;
    intr.answer = DSW_RX_NOT_HANDLED;
    ASSERT_EQ(dsw_rx_register(0, "intr", rxtest::record, 10, &intr, DSW_RCO_F_INTR | 0xff), 0);
    // No class accepted: two warnings, and it is never called.
    Sink none;
    soctest::clearMessages();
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

// The default VLAN as the VLAN module gives it: 1.
int defaultVlanOne(int, dsw_vlan_t *vid) {
    *vid = 1;
    return 0;
}

int noDefaultVlan(int, dsw_vlan_t *) {
    return -16;
}

// Runs the packets of `names` through a started unit 0, one at a time (the thread serves the
// higher classes first), and returns what the callout saw.
std::vector<rxtest::Seen> received(const std::vector<std::string> &names) {
    Sink sink;
    EXPECT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        rxtest::send(rxtest::frame(names[i]));
        EXPECT_TRUE(waitCount(sink, i + 1));
    }
    EXPECT_EQ(dsw_rx_unregister(0, rxtest::record, 100), 0);
    std::lock_guard<std::mutex> g(sink.m);
    return sink.seen;
}

std::vector<uint8_t> bytesAt(const rxtest::Seen &s, size_t at, size_t n) {
    return {s.data.begin() + long(at), s.data.begin() + long(at + n)};
}

TEST_F(RxTest, DecodingOfTagsAndStatus) {
    NEED_SCAPY();
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    // Without a default VLAN to read the tag of VLAN 4095 stays as it is.
    static dsw_dispatch_t table;
    table = *dsw_control[0]->dispatch;
    table.vlan_default_get = noDefaultVlan;
    dsw_control[0]->dispatch = &table;
    std::vector<rxtest::Seen> before = received({"vid4095"});
    EXPECT_EQ(bytesAt(before[0], 12, 4), (std::vector<uint8_t>{0x81, 0x00, 0x0f, 0xff}));

    table.vlan_default_get = defaultVlanOne;
    dsw_control[0]->dispatch = &table;
    std::vector<rxtest::Seen> seen =
        received({"qinq", "outer", "vid4095", "vid4095p1", "prio5", "untagged"});
    dsw_control[0]->dispatch = &dsw_esw_dispatch;
    ASSERT_EQ(seen.size(), 6u);

    struct Want {
        const char *name;
        std::vector<uint8_t> tag;  // bytes 12-15 as the callout sees them
        int lost;                  // tot_len - base_len
        int untagged, prio;
    } want[] = {
        {"qinq", {0x81, 0x00, 0x00, 0x07}, 4, 0, 0},
        {"outer", {0x81, 0x00, 0x00, 0x05}, 0, 0, 0},
        {"vid4095", {0x81, 0x00, 0x00, 0x01}, 0, 0, 0},
        {"vid4095p1", {0x81, 0x00, 0x2f, 0xff}, 0, 0, 1},  // not priority 0: kept
        {"prio5", {0x81, 0x00, 0xa0, 0x01}, 0, 0, 5},
        {"untagged", {}, 0, 1, 0},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        const rxtest::Seen &s = seen[i];
        EXPECT_EQ(s.tot_len, int(rxtest::frame(want[i].name).size()) + (want[i].untagged ? 8 : 4));
        EXPECT_EQ(s.tot_len - s.base_len, want[i].lost);
        if (!want[i].tag.empty()) {
            EXPECT_EQ(bytesAt(s, 12, 4), want[i].tag);
        }
        EXPECT_EQ(s.port, 5);
        // The trunk bit (63, tested as bit 31) is never in an 8-bit source port.
        EXPECT_EQ(s.src_port, 5);
        EXPECT_EQ(s.src_trunk, 255);
        EXPECT_EQ(s.flags & DSW_TX_CRC_ALLOC, 0u);
        EXPECT_EQ(s.untagged, want[i].untagged);
        EXPECT_EQ(s.prio, want[i].prio);
        EXPECT_EQ(s.cos, want[i].prio);
        EXPECT_EQ(s.chan, 1);
    }
    EXPECT_EQ(std::vector<uint8_t>(seen[0].vlan_tag, seen[0].vlan_tag + 4),
              (std::vector<uint8_t>{0x91, 0x00, 0x00, 0x05}));
    // The rest of the frame follows the inner tag unchanged.
    const std::vector<uint8_t> qinq = rxtest::frame("qinq");
    EXPECT_EQ(bytesAt(seen[0], 16, qinq.size() - 20),
              std::vector<uint8_t>(qinq.begin() + 20, qinq.end()));
}

TEST_F(RxTest, CrcStripChannelCountsTheCrcOut) {
    NEED_SCAPY();
    dsw_rx_cfg_t cfg = unlimited();
    cfg.chan_cfg[1].flags = DSW_RX_CHAN_F_CRC_STRIP;
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    std::vector<rxtest::Seen> seen = received({"tagged64"});
    EXPECT_EQ(seen[0].tot_len, 64);
    EXPECT_EQ(seen[0].base_len, 60);
    EXPECT_NE(seen[0].flags & DSW_RX_CRC_STRIP, 0u);
}

TEST_F(RxTest, DcbErrorsReachNoCallout) {
    NEED_SCAPY();
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    // The first packet of a started chain is checked for its start bit.
    EXPECT_EQ(board::controlExecute("chip-fault rx-nostart 1"), "rx nostart 1");
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->dcb_errors == 1; }));
    EXPECT_EQ(board::controlExecute("chip-fault rx-error 2"), "rx error 2");
    for (int i = 0; i < 3; ++i) rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(sink, 1));
    EXPECT_EQ(rx_ctl[0]->dcb_errors, 3);
    EXPECT_EQ(sink.count(), 1u);
    soctest::clearMessages();
    dsw_rx_show(0);
    EXPECT_NE(printed().find("Thrd Not Running 0. DCB Errs 3.\n"), std::string::npos);
}

TEST_F(RxTest, OversizedFramesAreErrorsOrCut) {
    NEED_SCAPY();
    for (uint32_t flags : {0u, DSW_RX_CHAN_F_OVERSIZED}) {
        SCOPED_TRACE(flags);
        Sink sink;
        ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
        dsw_rx_cfg_t cfg = unlimited();
        cfg.pkt_size = 128;
        cfg.chan_cfg[1].flags = flags;
        ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
        rxtest::send(rxtest::frame("long200"));
        if (flags) {
            ASSERT_TRUE(waitCount(sink, 1));
        }
        rxtest::send(rxtest::frame("prio2"));
        ASSERT_TRUE(waitCount(sink, flags ? 2 : 1));
        if (flags) {
            EXPECT_EQ(sink.at(0).tot_len, 128);
            EXPECT_NE(sink.at(0).flags & DSW_RX_TRUNCATED, 0u);
            EXPECT_EQ(rx_ctl[0]->dcb_errors, 0);
        } else {
            EXPECT_EQ(sink.at(0).tot_len, int(rxtest::frame("prio2").size()) + 4);
            EXPECT_EQ(rx_ctl[0]->dcb_errors, 1);
        }
        ASSERT_EQ(dsw_rx_unregister(0, rxtest::record, 100), 0);
        ASSERT_EQ(dsw_rx_stop(0, nullptr), 0);
        rx_ctl[0]->dcb_errors = 0;
    }
}

TEST_F(RxTest, TokenRefills) {
    struct Case {
        int rate, depth, tokens;
        uint32_t last, now;
        int want_tokens;
        uint32_t want_last;
    } cases[] = {
        {1000, 0, 0, 1000, 101000, 100, 101000},    // limit 100, add 100
        {5, 0, 0, 1000, 101000, 0, 1000},           // limit 0: nothing, the time stays
        {5, 0, 0, 1000, 201000, 1, 201000},         // 200 ms: one token
        {500, 2000, 0, 0, 3000000, 1500, 3000000},  // a pause of 3 s
        {999, 0, 0, 0, 2200000, 999, 2200000},      // diff x rate passes 32 bits
        {1000, 0, 1000, 0, 100000, 1000, 0},        // full: the time stays
        {1000, 0, 0, 500000, 400000, 0, 400000},    // the clock went back
        {2000, 0, 1990, 0, 100000, 2000, 100000},   // capped at the capacity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.now - c.last);
        int tokens = c.tokens;
        uint32_t last = c.last;
        _token_update(c.now, c.rate, c.depth, &tokens, &last);
        EXPECT_EQ(tokens, c.want_tokens);
        EXPECT_EQ(last, c.want_last);
    }
}

TEST_F(RxTest, DefaultRateSchedulesTheChains) {
    // The tokens the chains took come back at the next refill, 100 ms of target time on: a host
    // that keeps this thread off its processor that long would see them back before it looks.
    // The refill waits a minute here, so the tokens stay where the chains left them.
    const int check_us = dsw_rx_token_check_us;
    dsw_rx_token_check_us = 60000000;
    struct Restore {
        int us;
        ~Restore() { dsw_rx_token_check_us = us; }
    } restore{check_us};
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->tokens <= -16; }));
    std::vector<std::string> sched = linesWith(dswtest::chipOutput(DK_RX), "RX: Scheduling ");
    ASSERT_GE(sched.size(), 2u);
    EXPECT_EQ(sched[0].rfind("RX: Scheduling 0/1/0 in 8000 us; cur ", 0), 0u) << sched[0];
    EXPECT_EQ(sched[1].rfind("RX: Scheduling 0/1/1 in 12000 us; cur ", 0), 0u) << sched[1];
}

TEST_F(RxTest, RateSettings) {
    EXPECT_EQ(dsw_esw_rx_rate_set(-1, -5), SOC_E_PARAM);
    EXPECT_EQ(dsw_esw_rx_rate_set(-1, 300), 0);
    int v = 0;
    EXPECT_EQ(dsw_esw_rx_rate_get(-1, &v), 0);
    EXPECT_EQ(v, 300);
    EXPECT_EQ(dsw_esw_rx_rate_set(-1, 0), 0);
    EXPECT_EQ(dsw_esw_rx_rate_set(200, 10), SOC_E_UNIT);
    // A bad class is refused before the unit is looked at.
    EXPECT_EQ(dsw_esw_rx_cos_rate_set(5, 16, 10), SOC_E_PARAM);
    EXPECT_EQ(rx_ctl[5], nullptr);
    EXPECT_EQ(dsw_rx_cos_rate_set(0, 3, -1), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_cos_max_len_set(0, 3, -1), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_cos_rate_set(0, -1, 50), 0);
    for (int q = 0; q < 16; ++q) {
        EXPECT_EQ(dsw_rx_cos_rate_get(0, q, &v), 0);
        EXPECT_EQ(v, 50);
    }
    // The getters refuse a class outside the queues, as the setters do.
    EXPECT_EQ(dsw_rx_cos_rate_get(0, 16, &v), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_cos_burst_get(0, -1, &v), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_cos_max_len_get(0, 99, &v), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_cos_burst_set(0, 4, 30), 0);
    EXPECT_EQ(rx_ctl[0]->queues[4].tokens, 30);
    EXPECT_EQ(dsw_rx_burst_set(0, 40), 0);
    EXPECT_EQ(dsw_rx_burst_get(0, &v), 0);
    EXPECT_EQ(v, 40);
    EXPECT_EQ(rx_ctl[0]->tokens, 40);
    EXPECT_EQ(dsw_rx_rate_get(0, nullptr), 0);
}

TEST_F(RxTest, QueueOfLengthZeroDropsAll) {
    NEED_SCAPY();
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    ASSERT_EQ(dsw_rx_cos_max_len_set(0, 3, 0), 0);
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    std::vector<uint8_t> prio3 = rxtest::frame("prio2");
    prio3[14] = 0x60;
    for (int i = 0; i < 5; ++i) rxtest::send(prio3);
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(sink, 1));
    ASSERT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->queues[3].qlen_disc == 5; }));
    EXPECT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.at(0).cos, 2);
}

// Every frame sent is handled, dropped by the model, or dropped for rate or queue length: none is
// held by the model or queued any more, so none reaches the callout later.
uint64_t accounted(Sink &sink) {
    uint64_t n = sink.count() + chip::switchChip().packetDma().receiveDrops();
    for (const rx_queue &q : rx_ctl[0]->queues) n += uint64_t(q.rate_disc + q.qlen_disc);
    return n;
}

TEST_F(RxTest, UnitLimitHoldsBackTheDma) {
    NEED_SCAPY();
    Sink sink;
    // Receive stops before the sink goes, however the test ends: held frames drain into it.
    struct StopReceive {
        ~StopReceive() { dsw_esw_rx_clear(0); }
    } stopReceive;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);  // 1000 packets a second for the unit
    const uint32_t t0 = sal_time_usecs();
    // 5,000 frames a second for 3 s from a socket at port 5's far end.
    qeltest::TempDir dir;
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(5, board::FarEnd::socket, dir.file("p5"), &error)) << error;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", dir.file("p5").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    constexpr int kPerMs = 5, kMs = 3000;
    const board::Frame f = board::withFcs(rxtest::frame("prio2"));
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread sender([&] {
        auto next = std::chrono::steady_clock::now();
        for (int ms = 0; ms < kMs; ++ms) {
            for (int i = 0; i < kPerMs; ++i) {
                if (send(fd, f.data(), f.size(), 0) != ssize_t(f.size())) ++failed;
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    // The socket's sends block while the model takes the frames in, so sending and draining take
    // as long as the host needs (under the emulator on a loaded machine many times 3 s): the
    // waits end when the frames are there and give up only after a minute.
    const int minute = 60 * sysClkRateGet();
    const bool sent = qeltest::waitFor([&] { return done.load(); }, minute);
    sender.join();
    ASSERT_TRUE(sent);
    EXPECT_EQ(failed.load(), 0);
    constexpr uint64_t kSent = uint64_t(kPerMs) * kMs;
    // Every message has reached the port.
    EXPECT_TRUE(qeltest::waitFor([] { return board::framesIn(5) == kSent; }, minute));
    // The held frames drain at the limit; then every frame is accounted for.
    EXPECT_TRUE(qeltest::waitFor([&] { return accounted(sink) == kSent; }, minute))
        << accounted(sink) << " of " << kSent;
    EXPECT_GT(chip::switchChip().packetDma().receiveDrops(), 0u);
    // In the firmware's time, at most 1000 a second reach the callout in the steady state. How
    // many fewer depends on the host: late wake-ups of the receive thread (under the emulator, or
    // on a loaded machine) leave the 16 buffers of the default ring idle for part of each second.
    int steady = 0;
    {
        std::lock_guard<std::mutex> g(sink.m);
        for (const rxtest::Seen &s : sink.seen) {
            const uint32_t at = s.time - t0;
            if (at >= 1000000 && at < 3000000) ++steady;
        }
    }
    EXPECT_LE(steady, 2200);
    EXPECT_GT(steady, 0);
    close(fd);
}

// The tag handling of a packet in one DCB moves only bytes the DMA wrote.
TEST_F(RxTest, SingleDcbFixupStaysInsideTheWrittenBytes) {
    ASSERT_EQ(dsw_rx_init(0), 0);
    struct Case {
        const char *what;
        uint32_t flags;
        int tot_len;
        bool removed;
    } cases[] = {
        {"19 bytes", 0, 19, false},
        {"20 bytes", 0, 20, true},
        {"SL, 23 bytes", DSW_PKT_F_SL_TAG, 23, false},
        {"SL, 24 bytes", DSW_PKT_F_SL_TAG, 24, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buf(64, 0xaa);
        const size_t at = (c.flags & DSW_PKT_F_SL_TAG) ? 4 : 0;  // an SL tag sits at 16-19
        const uint8_t tags[8] = {0x91, 0x00, 0x00, 0x05, 0x81, 0x00, 0x00, 0x07};
        std::memcpy(buf.data() + 12, tags, 4);
        if (at) {
            std::memcpy(buf.data() + 16, "SLTG", 4);
            std::memcpy(buf.data() + 20, tags + 4, 4);
        } else {
            std::memcpy(buf.data() + 16, tags + 4, 4);
        }
        dsw_pkt_t pkt{};
        pkt.pkt_data = &pkt.inline_blk;
        pkt.block_count = 1;
        pkt.inline_blk = {buf.data(), 64};
        pkt.flags = c.flags;
        pkt.tot_len = uint16_t(c.tot_len);
        pkt.base_len = uint16_t(c.tot_len - int(at));
        const std::vector<uint8_t> before = buf;
        single_dcb_fixup(0, &pkt);
        const uint8_t *d = pkt.pkt_data[0].data;
        EXPECT_EQ(d, buf.data() + at);
        // Past the written bytes nothing changed.
        EXPECT_TRUE(std::equal(buf.begin() + c.tot_len, buf.end(), before.begin() + c.tot_len));
        if (c.removed) {
            EXPECT_EQ(std::vector<uint8_t>(d + 12, d + 16),
                      (std::vector<uint8_t>{0x81, 0x00, 0x00, 0x07}));
            EXPECT_EQ(pkt.base_len, c.tot_len - int(at) - 4);
        } else {
            // The outer tag stays, its protocol rewritten.
            EXPECT_EQ(std::vector<uint8_t>(d + 12, d + 16),
                      (std::vector<uint8_t>{0x81, 0x00, 0x00, 0x05}));
            EXPECT_EQ(pkt.base_len, c.tot_len - int(at));
        }
    }
}

// A class no channel maps is held by the chip, at most 256 frames, and the rest dropped: "port 0"
// shows both per class.
TEST_F(RxTest, UnmappedClassIsHeldThenDropped) {
    NEED_SCAPY();
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = unlimited();
    cfg.chan_cfg[1].cos_bmp = 0x0f;
    cfg.chan_cfg[2] = {2, 0, 0, 0x70};
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    EXPECT_EQ(warnings(), "rx_config: Warning: Not mapping COS 0x80 for unit 0\n");
    std::vector<uint8_t> prio7 = rxtest::frame("prio2");
    prio7[14] = 0xe0;
    rxtest::send(rxtest::frame("prio2"));
    ASSERT_TRUE(waitCount(sink, 1));
    for (int i = 0; i < 257; ++i) rxtest::send(prio7);
    chip::switchChip().packetDma().settle();
    const std::string view = board::controlExecute("port 0");
    EXPECT_NE(view.find("cos 7 held 256 dropped 1\n"), std::string::npos) << view;
    EXPECT_NE(view.find("cos 2 held 0 dropped 0\n"), std::string::npos) << view;
    EXPECT_EQ(sink.count(), 1u);
}

// On a test chip with trunk_extended a frame from a trunk member names its trunk as the source:
// the trunk table's id, no source port, and the trunk flag (0x10).
class RxTrunkTest : public RxTest {
  protected:
    void SetUp() override {
        // L3 off: its L3 tables are the LPM tests' concern.
        chip_.install({{soc_feature_trunk_extended, true}, {soc_feature_l3, false}});
        RxTest::SetUp();
    }
    void TearDown() override {
        RxTest::TearDown();
        chip_.restore();
    }
    testsupport::L3TestChip chip_;
};

TEST_F(RxTrunkTest, TrunkMemberFramesNameTheirTrunk) {
    NEED_SCAPY();
    ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_l3);
    ASSERT_TRUE(soc_feature(0, soc_feature_trunk_extended));
    ASSERT_EQ(dsw_init(0), 0);  // the trunk module with the ports and the unit's module id
    // The unit's start left the port disabled and VLAN 1 its own; opened again for the frames.
    switchstart::openVlan1();
    ASSERT_EQ(dsw_port_enable_set(0, 5, 1), 0);
    ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, CPU_COS_SELr, REG_ANY_PORT, 0), 0xfac688), 0);
    const int tid = 3;
    ASSERT_EQ(dsw_trunk_create_id(0, tid), 0);
    dsw_trunk_add_info_t t;
    dsw_trunk_add_info_t_init(&t);
    t.member_count = 2;
    t.psc = 3;
    t.dlf_member = t.mc_member = t.ipmc_member = -1;
    t.member_port[0] = 5;
    t.member_port[1] = 9;
    ASSERT_EQ(dsw_trunk_set(0, tid, &t), 0);
    dsw_rx_cfg_t cfg = unlimited();
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    std::vector<rxtest::Seen> seen = received({"untagged"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].port, 5);
    EXPECT_EQ(seen[0].src_trunk, tid);
    EXPECT_EQ(seen[0].src_port, 255);
    EXPECT_EQ(seen[0].flags & DSW_TX_CRC_ALLOC, DSW_TX_CRC_ALLOC);
    // A port in no trunk stays the source port.
    ASSERT_EQ(dsw_trunk_destroy(0, tid), 0);
    seen = received({"untagged"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].src_port, 5);
    EXPECT_EQ(seen[0].src_trunk, 255);
    EXPECT_EQ(seen[0].flags & DSW_TX_CRC_ALLOC, 0u);
}

}  // namespace
