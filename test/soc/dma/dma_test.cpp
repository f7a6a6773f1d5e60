// Packet DMA over the chip model: the vector and DCB rules, chains through a port's plug and back
// to the CPU, aborts and the engine's faults, polled DMA, the self-test's send and the dumps.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/ports.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/os/internal/host_kernel.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/shared/bitop.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/init.h"
#include "soc/drv/post.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/host_stall.h"
#include "test/support/test_kernel.h"
#include "test/support/switch_start.h"

namespace {

const pbmp_t kNone = {};

using soctest::printed;

using soctest::assertions;
using soctest::keepAssertion;

class DmaTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        soctest::openLinkGate();
        switchstart::openVlan1();
        soctest::clearMessages();
        assertions().clear();
        sal_assert_set(keepAssertion);
    }
    void TearDown() override {
        sal_assert_set(nullptr);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    uint32_t counter(soc_reg_t reg, int port) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, reg, port, 0), &v), 0);
        return v;
    }
    dcb_t *dcb(dv_t *dv, int i) { return &dv->dv_dcb[i]; }
};

TEST_F(DmaTest, VectorAndDcbRules) {
    EXPECT_EQ(chip::switchChip().reg(0x100), 0x00000001u);
    EXPECT_EQ(soc()->irq_mask & 0x780u, 0x780u);
    EXPECT_EQ(SOC_DCB(0)->dcbtype, 12);

    // Count 1 gives 8 DCBs; the 17th free of an 8-DCB vector is released, 16 stay listed, and
    // a listed vector is invalid.
    std::vector<dv_t *> dvs;
    for (int i = 0; i < 17; ++i) dvs.push_back(soc_dma_dv_alloc(0, DV_TX, 1));
    EXPECT_EQ(dvs[0]->dv_cnt, 8);
    for (dv_t *dv : dvs) soc_dma_dv_free(0, dv);
    EXPECT_EQ(soc()->soc_dv_free_cnt, 16);
    EXPECT_EQ(soc_dma_dv_valid(soc()->soc_dv_free), 0);
    // A former transmit vector from the free list, taken for receive, combines nothing.
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 8);
    EXPECT_EQ(rx->dv_flags & DV_F_COMBINE_DCB, 0u);
    EXPECT_EQ(rx->dv_user1.whole, 0u);

    auto *buf = static_cast<uint8_t *>(sal_dma_alloc(0x10000, "buf"));
    ASSERT_NE(buf, nullptr);
    // Merges of adjacent transmit buffers up to 0x7fff bytes.
    struct Merge {
        uint32_t first, second;
        int dcbs;
    } merges[] = {{100, 100, 1}, {0x4000, 0x3fff, 1}, {0x4000, 0x4000, 2}};
    for (const Merge &m : merges) {
        dv_t *tx = soc_dma_dv_alloc(0, DV_TX, 8);
        soc_dma_desc_add(tx, buf, uint16_t(m.first), kNone, kNone, kNone, 0, nullptr);
        soc_dma_desc_add(tx, buf + m.first, uint16_t(m.second), kNone, kNone, kNone, 0, nullptr);
        EXPECT_EQ(tx->dv_vcnt, m.dcbs) << m.first << "+" << m.second;
        soc_dma_dv_free(0, tx);
    }
    // The receive vector never merges; outside DMA memory gives -4.
    soc_dma_desc_add(rx, buf, 100, kNone, kNone, kNone, 0, nullptr);
    soc_dma_desc_add(rx, buf + 100, 100, kNone, kNone, kNone, 0, nullptr);
    EXPECT_EQ(rx->dv_vcnt, 2);
    uint8_t stack[64];
    EXPECT_EQ(soc_dma_desc_add(rx, stack, 64, kNone, kNone, kNone, 0, nullptr), SOC_E_PARAM);
    EXPECT_EQ(rx->dv_vcnt, 2);

    // Module headers: 0xFB copies three words, 0xFC four, as network-order images.
    struct Header {
        uint8_t start;
        uint32_t w5;
    } headers[] = {{0xFB, 0}, {0xFC, 0x0c0d0e0f}};
    for (const Header &h : headers) {
        dv_t *tx = soc_dma_dv_alloc(0, DV_TX, 8);
        uint8_t hdr[16] = {h.start, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        soc_dma_desc_add(tx, buf, 64, kNone, kNone, kNone, SOC_DMA_HG,
                         reinterpret_cast<uint32_t *>(hdr));
        EXPECT_EQ(tx->dv_dcb[0].w[2], uint32_t(h.start) << 24 | 0x010203u);
        EXPECT_EQ(tx->dv_dcb[0].w[4], 0x08090a0bu);
        EXPECT_EQ(tx->dv_dcb[0].w[5], h.w5);
        EXPECT_TRUE(tx->dv_dcb[0].w[1] & (1u << 19));
        soc_dma_dv_free(0, tx);
    }

    // A join onto a full vector: -6, both unchanged.
    dv_t *full = soc_dma_dv_alloc(0, DV_RX, 8);
    for (int i = 0; i < 8; ++i) soc_dma_desc_add(full, buf, 16, kNone, kNone, kNone, 0, nullptr);
    dv_t *src = soc_dma_dv_alloc(0, DV_RX, 8);
    EXPECT_EQ(soc_dma_dv_join(full, src), SOC_E_FULL);
    EXPECT_EQ(full->dv_chain, nullptr);
    EXPECT_EQ(full->dv_vcnt, 8);

    // Bad channel or flags, and a poll past the channels: -4 after the assertion.
    EXPECT_EQ(soc_dma_chan_config(0, 4, DV_TX, 0), SOC_E_PARAM);
    EXPECT_EQ(soc_dma_chan_config(0, 0, DV_TX, 0x80), SOC_E_PARAM);
    soc_dma_poll(0, 4);
    EXPECT_EQ(assertions().size(), 3u);
    EXPECT_EQ(chip::switchChip().reg(0x100), 0x00000001u);

    // No default transmit channel: -14.
    ASSERT_EQ(soc_dma_chan_config(0, 0, DV_NONE, SOC_DMA_F_MBM), 0);
    dv_t *tx = soc_dma_dv_alloc(0, DV_TX, 8);
    EXPECT_EQ(soc_dma_start(0, -1, tx), SOC_E_RESOURCE);
    EXPECT_EQ(soc_dma_wait(0, tx), SOC_E_RESOURCE);
    soc_dma_dv_free(0, tx);
    soc_dma_dv_free(0, rx);
    soc_dma_dv_free(0, full);
    soc_dma_dv_free(0, src);
    sal_dma_free(buf);
}

// The events of a run, in order, from the interrupt handlers' callbacks.
struct Events {
    std::mutex m;
    std::vector<std::string> log;
    std::atomic<int> chainsDone{0};
    void add(const std::string &s) {
        std::lock_guard<std::mutex> g(m);
        log.push_back(s);
    }
};
Events *events = nullptr;

void txChainDone(int, dv_t *chain) {
    // Where channel 0 points now: the next chain was started before this callback.
    events->add("tx done " + std::to_string(chain->dv_user1.word[0]) + " next started " +
                std::to_string(chip::switchChip().reg(0x110) == chain->dv_user2.word[0]));
    ++events->chainsDone;
}
void rxPacket(int, dv_t *dv, dcb_t *d) {
    events->add("rx packet " + std::to_string(d - dv->dv_dcb));
}
void rxChainDone(int, dv_t *) {
    events->add("rx done");
    ++events->chainsDone;
}

TEST_F(DmaTest, ChainsThroughAPlugReturnToTheCpu) {
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::plug));
    // Port 5's VLAN, which its untagged frames get on the way to the CPU.
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 5, entry), 0);
    soc_mem_field32_set(0, PORT_TABm, entry, PORT_VIDf, 0x123);
    ASSERT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, 5, entry), 0);
    switchstart::openVlan(0x123);
    Events ev;
    events = &ev;
    auto *buf = static_cast<uint8_t *>(sal_dma_alloc(8 * 64 + 8 * 128, "frames"));
    ASSERT_NE(buf, nullptr);
    uint8_t *rxbuf = buf + 8 * 64;

    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 8);
    for (int i = 0; i < 8; ++i) {
        soc_dma_desc_add(rx, rxbuf + 128 * i, 128, kNone, kNone, kNone, 0, nullptr);
    }
    rx->dv_flags |= DV_F_NOTIFY_CHN;
    rx->dv_done_chain = rxChainDone;
    rx->dv_done_packet = rxPacket;
    ASSERT_EQ(soc_dma_start(0, -1, rx), 0);

    // Two chains of four untagged 64-byte frames, queued at once; the second's first vector is
    // where the first chain's callback finds channel 0 pointed.
    dv_t *tx[2];
    for (int c = 0; c < 2; ++c) {
        tx[c] = soc_dma_dv_alloc(0, DV_TX, 8);
        for (int f = 0; f < 4; ++f) {
            uint8_t *frame = buf + 64 * (4 * c + f);
            std::memset(frame, 0, 64);
            std::memset(frame, 0xff, 6);
            frame[6] = 0x02;
            frame[11] = uint8_t(4 * c + f);
            frame[12] = 0x08;
            frame[13] = 0x00;
            soc_dma_desc_add(tx[c], frame, 64, kNone, kNone, kNone, 0, nullptr);
            soc_dma_desc_end_packet(tx[c]);
        }
        tx[c]->dv_flags |= DV_F_NOTIFY_CHN;
        tx[c]->dv_done_chain = txChainDone;
        tx[c]->dv_user1.word[0] = uint32_t(c);
    }
    tx[0]->dv_user2.word[0] = soc_cm_l2p(0, tx[1]->dv_dcb);
    tx[1]->dv_user2.word[0] = soc_cm_l2p(0, tx[1]->dv_dcb);
    // Both queued inside one critical section: the engine starts after it.
    int s = sal_splhi();
    ASSERT_EQ(soc_dma_start(0, -1, tx[0]), 0);
    ASSERT_EQ(soc_dma_start(0, -1, tx[1]), 0);
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 2);
    sal_spl(s);
    ASSERT_TRUE(qeltest::waitFor([&] { return ev.chainsDone.load() == 3; }));

    std::vector<std::string> tx_log, rx_log;
    for (const std::string &e : ev.log) (e[0] == 't' ? tx_log : rx_log).push_back(e);
    EXPECT_EQ(tx_log,
              (std::vector<std::string>{"tx done 0 next started 1", "tx done 1 next started 1"}));
    std::vector<std::string> want_rx;
    for (int i = 0; i < 8; ++i) want_rx.push_back("rx packet " + std::to_string(i));
    want_rx.push_back("rx done");
    EXPECT_EQ(rx_log, want_rx);
    // Each frame came back tagged (VLAN 1 of port 5), with its good FCS, in order.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rx->dv_dcb[i].w[10] & 0xffffu, 68u) << i;
        EXPECT_EQ((rx->dv_dcb[i].w[8] >> 8) & 0x3f, 5u);
        EXPECT_EQ(rxbuf[128 * i + 12], 0x81);
        EXPECT_EQ(rxbuf[128 * i + 14], 0x01);  // priority 0
        EXPECT_EQ(rxbuf[128 * i + 15], 0x23);
        EXPECT_EQ(rxbuf[128 * i + 11], i);
        board::Frame f(rxbuf + 128 * i, rxbuf + 128 * i + 68);
        EXPECT_TRUE(board::fcsGood(f)) << i;
    }
    EXPECT_EQ(soc()->stats.dma_tx_packets, 8u);
    EXPECT_EQ(soc()->stats.dma_rx_packets, 8u);
    EXPECT_EQ(counter(GRPKTr, 5), 8u);
    EXPECT_EQ(counter(GTPKTr, 5), 8u);
    EXPECT_EQ(counter(GRFCSr, 5), 0u);
    events = nullptr;
    soc_dma_dv_free(0, tx[0]);
    soc_dma_dv_free(0, tx[1]);
    soc_dma_dv_free(0, rx);
    sal_dma_free(buf);
}

// A frame that a plain host thread brings in (a far end's reading thread) is on the receive chain
// when its way in returns: the walk runs on that thread, not after a wake-up of the engine's. One
// from a task's thread goes as before, by the engine's thread or at the access's end.
TEST_F(DmaTest, AFrameFromAHostThreadIsOnItsChainWhenItsWayInReturns) {
    Events ev;
    events = &ev;
    auto *rxbuf = static_cast<uint8_t *>(sal_dma_alloc(2 * 128, "frames"));
    ASSERT_NE(rxbuf, nullptr);
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 2);
    for (int i = 0; i < 2; ++i)
        soc_dma_desc_add(rx, rxbuf + 128 * i, 128, kNone, kNone, kNone, 0, nullptr);
    rx->dv_flags |= DV_F_NOTIFY_CHN;
    rx->dv_done_chain = rxChainDone;
    ASSERT_EQ(soc_dma_start(0, -1, rx), 0);
    auto frame = [](uint8_t n) {
        std::vector<uint8_t> f(60, 0);
        std::memset(f.data(), 0xff, 6);
        f[6] = 0x02;
        f[11] = n;
        f[12] = 0x08;
        return board::withFcs(f);
    };
    constexpr uint32_t kDone = 1u << 31;
    bool doneOnReturn = false;
    std::thread reader([&] {
        EXPECT_TRUE(host::mayExcludeInterrupts());
        board::portReceive(5, frame(1));
        doneOnReturn = (rx->dv_dcb[0].w[10] & kDone) != 0;
    });
    reader.join();
    EXPECT_TRUE(doneOnReturn);
    EXPECT_FALSE(host::mayExcludeInterrupts());  // the test's own task
    board::portReceive(5, frame(2));
    ASSERT_TRUE(qeltest::waitFor([&] { return ev.chainsDone.load() == 1; }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rxbuf[128 * i + 11], i + 1) << i;
        EXPECT_EQ((rx->dv_dcb[i].w[8] >> 8) & 0x3f, 5u) << i;
    }
    events = nullptr;
    soc_dma_dv_free(0, rx);
    sal_dma_free(rxbuf);
}

// The chain's done interrupt, raised as a frame from a host thread (a far end's reader) fills the
// chain's last DCB, is taken on that thread: its callback has run there when the frame's way in
// returns, and the interrupt thread was not needed for it.
TEST_F(DmaTest, TheChainDoneOfAFrameFromAHostThreadIsTakenOnItsThread) {
    static std::thread::id doneOn;
    static std::atomic<int> done;
    doneOn = {};
    done = 0;
    auto *rxbuf = static_cast<uint8_t *>(sal_dma_alloc(128, "frame"));
    ASSERT_NE(rxbuf, nullptr);
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 1);
    soc_dma_desc_add(rx, rxbuf, 128, kNone, kNone, kNone, 0, nullptr);
    rx->dv_flags |= DV_F_NOTIFY_CHN;
    rx->dv_done_chain = [](int, dv_t *) {
        doneOn = std::this_thread::get_id();
        ++done;
    };
    ASSERT_EQ(soc_dma_start(0, -1, rx), 0);
    std::vector<uint8_t> f(60, 0);
    std::memset(f.data(), 0xff, 6);
    f[6] = 0x02;
    f[12] = 0x08;
    int doneOnReturn = -1;
    std::thread::id readerId;
    std::thread reader([&] {
        readerId = std::this_thread::get_id();
        board::portReceive(5, board::withFcs(f));
        doneOnReturn = done.load();
    });
    reader.join();
    EXPECT_EQ(doneOnReturn, 1);
    EXPECT_EQ(doneOn, readerId);
    soc_dma_dv_free(0, rx);
    sal_dma_free(rxbuf);
}

// A host that runs the engine's thread late (busy for 2 s of host time, at time scale 1, while a
// transmit chain is handed to it) makes no firmware time-out fire: target time waits from the
// chain's start until the thread has walked it, and the frame goes out. A receive chain handed
// over meanwhile holds nothing.
TEST_F(DmaTest, EngineThreadLateOnTheHostTimesNoTransmitOut) {
    qeltest::ScopedTimeScale nominal(1);
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::plug));
    auto *frame = static_cast<uint8_t *>(sal_dma_alloc(64, "frame"));
    ASSERT_NE(frame, nullptr);
    std::memset(frame, 0, 64);
    std::memset(frame, 0xff, 6);
    frame[6] = 0x02;
    frame[12] = 0x08;
    dv_t *tx = soc_dma_dv_alloc(0, DV_TX, 1);
    soc_dma_desc_add(tx, frame, 64, kNone, kNone, kNone, 0, nullptr);
    soc_dma_desc_end_packet(tx);
    const uint32_t sent = counter(GTPKTr, 5);
    const auto txPackets = soc()->stats.dma_tx_packets;
    {
        qeltest::HostStall stall(
            [](const std::function<void()> &held) {
                chip::switchChip().packetDma().runOnThread(held);
            },
            std::chrono::seconds(2));
        const uint64_t before = host::targetNanos();
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(soc_dma_wait_timeout(0, tx, 500000), SOC_E_NONE);
        // It waited for the late thread, and target time stood meanwhile.
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
        EXPECT_LT(host::targetNanos() - before, 1000000000u);
    }
    chip::switchChip().packetDma().settle();
    EXPECT_EQ(counter(GTPKTr, 5), sent + 1);
    EXPECT_EQ(soc()->stats.dma_tx_packets, txPackets + 1);

    // A receive chain started while the thread is late: target time goes on. The thread stays
    // late until target time has passed 150 ms (a busy host may run the clock slower than its own,
    // as the interrupt thread wakes late; a held clock would not move at all).
    auto *rxbuf = static_cast<uint8_t *>(sal_dma_alloc(128, "rx"));
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 1);
    soc_dma_desc_add(rx, rxbuf, 128, kNone, kNone, kNone, 0, nullptr);
    {
        qeltest::HostStall stall(
            [](const std::function<void()> &held) {
                chip::switchChip().packetDma().runOnThread(held);
            },
            std::chrono::minutes(5));
        const uint64_t before = host::targetNanos();
        ASSERT_EQ(soc_dma_start(0, -1, rx), 0);
        EXPECT_TRUE(
            qeltest::waitForOnHost([&] { return host::targetNanos() - before >= 150000000u; }));
    }
    soc_dma_abort_dv(0, rx);
    soc_dma_dv_free(0, rx);
    soc_dma_dv_free(0, tx);
    sal_dma_free(rxbuf);
    sal_dma_free(frame);
}

// A configuration variable for one scope.
class ScopedConfigFor {
  public:
    ScopedConfigFor(const char *name, const char *value) { cfg_.set(name, value); }

  private:
    soctest::ScopedConfig cfg_;
};

size_t descWritesAtDone = 0;
void noteDescWrites(int, dv_t *) {
    descWritesAtDone = soctest::fake().writesTo(0x110).size();
}

// The register writes of starts and of the chain-done handler, over a scripted CMIC.
TEST_F(DmaTest, StartAndChainDoneWrites) {
    ASSERT_EQ(soctest::attachFake(), 0);
    ASSERT_EQ(soc_dma_attach(0, 1), 0);
    soctest::FakeCmic &f = soctest::fake();
    dv_t dv[2];
    std::vector<void *> dcbs;
    for (dv_t &d : dv) {
        std::memset(&d, 0, sizeof(d));
        d.dv_unit = 0;
        d.dv_op = DV_TX;
        d.dv_magic = DV_MAGIC_NUMBER;
        d.dv_cnt = 1;
        d.dv_dcb = static_cast<dcb_t *>(sal_dma_alloc(sizeof(dcb_t), "dcb"));
        d.dv_flags = DV_F_NOTIFY_CHN;
        d.dv_done_chain = noteDescWrites;
    }
    f.writes.clear();
    ASSERT_EQ(soc_dma_start(0, 0, &dv[0]), 0);
    ASSERT_EQ(soc_dma_start(0, 0, &dv[1]), 0);
    // The first start after configuration leaves chain-done alone; the second only queues.
    EXPECT_EQ(f.writesTo(0x104), (std::vector<uint32_t>{0x80}));
    EXPECT_EQ(f.writesTo(0x110).size(), 1u);
    soc_dma_done_chain(0, 0);
    // The next chain is started (and its start clears the old chain-done) before the callback.
    EXPECT_EQ(f.writesTo(0x104), (std::vector<uint32_t>{0x80, 0, 8, 0x80, 4}));
    EXPECT_EQ(f.writesTo(0x110),
              (std::vector<uint32_t>{soc_cm_l2p(0, dv[0].dv_dcb), soc_cm_l2p(0, dv[1].dv_dcb)}));
    EXPECT_EQ(descWritesAtDone, 2u);
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 1);
    EXPECT_EQ(soc_dma_abort(0), 1);  // nothing of this test's left queued
    for (dv_t &d : dv) sal_dma_free(d.dv_dcb);
}

int calls = 0;
void countCall(int, dv_t *) {
    ++calls;
}

// A vector of one 64-byte frame for channel 0.
dv_t *oneFrame(uint8_t *frame) {
    dv_t *dv = soc_dma_dv_alloc(0, DV_TX, 8);
    std::memset(frame, 0, 64);
    std::memset(frame, 0xff, 6);
    soc_dma_desc_add(dv, frame, 64, kNone, kNone, kNone, 0, nullptr);
    soc_dma_desc_end_packet(dv);
    dv->dv_flags |= DV_F_NOTIFY_CHN;
    dv->dv_done_chain = countCall;
    return dv;
}

TEST_F(DmaTest, AbortsAndTheEnginesFaults) {
    chip::PacketDma &engine = chip::switchChip().packetDma();
    auto *buf = static_cast<uint8_t *>(sal_dma_alloc(4 * 64, "frames"));
    calls = 0;

    // Three chains queued behind a chain that never ends: the unit abort removes them all,
    // calls nothing and negates their channel.
    engine.hang(0, 1);
    dv_t *dv[3];
    for (int i = 0; i < 3; ++i) {
        dv[i] = oneFrame(buf + 64 * i);
        ASSERT_EQ(soc_dma_start(0, -1, dv[i]), 0);
    }
    EXPECT_EQ(soc_dma_abort(0), 3);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 0);
    for (dv_t *d : dv) EXPECT_EQ(d->dv_channel, 0);  // -0: the channel's number negated
    ASSERT_EQ(soc_dma_init(0), 0);

    // soc_dma_abort_dv: never started -9; the second queued 0; the running one aborts the
    // channel and starts the next, which completes.
    for (int i = 0; i < 3; ++i) soc_dma_dv_reset(DV_TX, dv[i]);
    dv_t *never = oneFrame(buf + 192);
    EXPECT_EQ(soc_dma_abort_dv(0, never), SOC_E_TIMEOUT);
    for (dv_t *d : dv) {
        soc_dma_desc_add(d, buf, 64, kNone, kNone, kNone, 0, nullptr);
        soc_dma_desc_end_packet(d);
        d->dv_flags |= DV_F_NOTIFY_CHN;
    }
    engine.hang(0, 1);
    ASSERT_EQ(soc_dma_start(0, -1, dv[0]), 0);
    ASSERT_EQ(soc_dma_start(0, -1, dv[1]), 0);
    ASSERT_EQ(soc_dma_start(0, -1, dv[2]), 0);
    EXPECT_EQ(soc_dma_abort_dv(0, dv[1]), 0);
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 2);
    EXPECT_EQ(soc_dma_abort_dv(0, dv[0]), 0);
    ASSERT_TRUE(qeltest::waitFor([&] { return calls == 1; }));
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 0);

    // A chain that never ends makes the interrupt-driven wait give up at its limit.
    soc_dma_dv_reset(DV_TX, never);
    soc_dma_desc_add(never, buf, 64, kNone, kNone, kNone, 0, nullptr);
    soc_dma_desc_end_packet(never);
    engine.hang(0, 1);
    EXPECT_EQ(soc_dma_wait_timeout(0, never, 20000), SOC_E_TIMEOUT);
    EXPECT_EQ(soc()->soc_channels[0].sc_q_cnt, 0);

    // An abort whose channel stays active.
    ScopedConfigFor timeout("pdma_timeout_usec", "3000");
    engine.abortStuck(0, true);
    soctest::clearMessages();
    EXPECT_EQ(soc_dma_abort_channel(0, 0), SOC_E_TIMEOUT);
    EXPECT_NE(
        soctest::messagesOf(DK_ERR).find("soc_dma_abort_channel unit 0: channel 0 abort timeout\n"),
        std::string::npos);
    engine.clearFaults();
    for (dv_t *d : dv) soc_dma_dv_free(0, d);
    soc_dma_dv_free(0, never);
    sal_dma_free(buf);
}

TEST_F(DmaTest, PolledDmaThroughAPlug) {
    EXPECT_EQ(soc_dma_rom_tx_start(0, nullptr), SOC_E_INIT);
    ASSERT_EQ(soc_dma_rom_init(0, 128), 0);
    int done = 0;
    EXPECT_EQ(soc_dma_rom_tx_poll(0, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(soc_dma_rom_tx_abort(0), 0);
    EXPECT_EQ(soc_dma_rom_dcb_free(0, nullptr), 0);
    dcb_t *got = nullptr;
    EXPECT_EQ(soc_dma_rom_rx_poll(0, &got), 0);
    EXPECT_EQ(got, nullptr);

    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::plug));
    dcb_t *d = soc_dma_rom_dcb_alloc(0, 64);
    ASSERT_NE(d, nullptr);
    auto *frame = static_cast<uint8_t *>(SOC_DCB(0)->addr_get(0, d));
    std::memset(frame, 0, 64);
    std::memset(frame, 0xff, 6);
    frame[13] = 0x42;
    // Out of port 5 past the pipeline: a CPU send header.
    uint8_t hdr[12] = {0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    d->w[1] |= 1u << 19;
    for (int i = 0; i < 3; ++i) d->w[2 + i] = _shr_get_be32(hdr + 4 * i);
    ASSERT_EQ(soc_dma_rom_tx_start(0, d), 0);
    ASSERT_TRUE(qeltest::waitFor([&] {
        soc_dma_rom_tx_poll(0, &done);
        return done == 1;
    }));
    ASSERT_TRUE(qeltest::waitFor([&] {
        soc_dma_rom_rx_poll(0, &got);
        return got != nullptr;
    }));
    auto *in = static_cast<uint8_t *>(SOC_DCB(0)->addr_get(0, got));
    EXPECT_EQ(in[17], 0x42);  // tagged on the way in
    EXPECT_EQ(SOC_DCB(0)->rx_ingport_get(got), 5);
    // Handed out once.
    dcb_t *again = nullptr;
    soc_dma_rom_rx_poll(0, &again);
    EXPECT_EQ(again, nullptr);
    soc_dma_rom_dcb_free(0, got);
    soc_dma_rom_dcb_free(0, d);
    EXPECT_EQ(soc_dma_rom_detach(0), 0);
}

TEST_F(DmaTest, SelfTestSendInMacLoopback) {
    uint32_t addr = soc_reg_addr(0, GMACC0r, 5, 0);
    uint32_t v = 0;
    ASSERT_EQ(soc_reg32_read(0, addr, &v), 0);
    ASSERT_EQ(soc_reg32_write(0, addr, v | 0x100), 0);  // L32B
    // The self-test polls channel 0 with its interrupts off.
    soc_intr_disable(0, 0x180);
    void *pkt = soc_cm_salloc(0, 256, "tx_pkt");
    std::memset(pkt, 0xff, 256);
    EXPECT_EQ(_soc_dma_tx_packet_port(0, 0, 5, pkt), 0);
    // The frame comes back in on its own after the send completes, as on the wire.
    EXPECT_TRUE(qeltest::waitFor([this] { return counter(GRPKTr, 5) == 1u; }));
    EXPECT_EQ(counter(GRFCSr, 5), 0u);
    soc_cm_sfree(0, pkt);
}

// The chip's self-test on a unit made a Fast Ethernet chip for the test: its Fast Ethernet group
// holds ports 18 and 5 (a rorori-family chip tests 18 and 42 only). Port 18 has the null PHY (the
// model's PHYs are gigabit ones, which a Fast Ethernet MAC cannot run at their speed), so a
// loopback plug on its wire sends the frame back. The frame is sent by polled DMA and comes back
// clean: the test ends after one attempt, the port's MAC and PHY off again, its PORT_TAB entry on
// VLAN 1 with the tag checks off, the channel's interrupts on again; port 5 is left alone.
class PostTest : public DmaTest {
  protected:
    void SetUp() override {
        DmaTest::SetUp();
        cfg_.set("phy_null_" + std::string(SOC_PORT_NAME(0, 18)), "1");
        soc_pbmp_port_add(SOC_INFO(0).fe.bitmap, 18);
        soc_pbmp_port_add(SOC_INFO(0).fe.bitmap, 5);
        pkt_ = soc_cm_salloc(0, 256, "tx_pkt");
        std::memset(pkt_, 0xff, 256);
        soc_cm_sflush(0, pkt_, 256);
    }
    void TearDown() override {
        soc_cm_sfree(0, pkt_);
        DmaTest::TearDown();
    }
    // The run with the verbose debug class on; its answer, its log to *log.
    int run(std::string *log) {
        soctest::clearMessages();
        const uint32_t before = debugk_select(DK_CM_VERBOSE | DK_CM_ERR);
        soc_cm_debug_check(0);
        const int rv = _soc_rorori_post_run(0, pkt_);
        debugk_select(before);
        *log = soctest::messagesOf(DK_CM_VERBOSE);
        return rv;
    }
    soctest::ScopedConfig cfg_;
    void *pkt_ = nullptr;
};

TEST_F(PostTest, OneAttemptWhenTheFrameComesBackClean) {
    ASSERT_TRUE(board::setFarEnd(18, board::FarEnd::plug));
    const uint32_t mask = soc()->irq_mask;
    std::string log;
    EXPECT_EQ(run(&log), 0);
    EXPECT_NE(log.find("Running post on unit 0 \n"), std::string::npos) << log;
    EXPECT_NE(log.find("Port " + std::string(SOC_PORT_NAME(0, 18)) + ": Packet Send \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Post completed in 1 Iterations\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Port " + std::string(SOC_PORT_NAME(0, 5)) + ": Packet Send"),
              std::string::npos);
    EXPECT_EQ(counter(GRPKTr, 18), 1u);
    EXPECT_EQ(counter(GRFCSr, 18), 0u);
    EXPECT_EQ(counter(GRPKTr, 5), 0u);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 18, e), 0);
    EXPECT_EQ(soc_mem_field32_get(0, PORT_TABm, e, PORT_VIDf), 1u);
    EXPECT_EQ(soc_mem_field32_get(0, PORT_TABm, e, PORT_DIS_TAGf), 1u);
    EXPECT_EQ(soc_mem_field32_get(0, PORT_TABm, e, PORT_DIS_UNTAGf), 1u);
    EXPECT_EQ(soc()->irq_mask, mask);  // the channel's interrupts on again
}

// Without a far end the frame never comes back: every one of the 25 attempts fails, the chip is
// initialised again after each, and the test still answers 0 (its outcome is only in the log).
TEST_F(PostTest, EveryAttemptFailsAndTheTestStillAnswersZero) {
    std::string log;
    EXPECT_EQ(run(&log), 0);
    EXPECT_EQ(soctest::countOf(log, ": Packet Send \n"), 25) << log;
    EXPECT_EQ(log.find("Post completed"), std::string::npos);
    EXPECT_EQ(counter(GRPKTr, 18), 0u);
}

TEST_F(DmaTest, DumpTexts) {
    auto *buf = static_cast<uint8_t *>(sal_dma_alloc(64, "frame"));
    for (int i = 0; i < 64; ++i) buf[i] = uint8_t(i);
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, 8);
    soc_dma_desc_add(rx, buf, 64, kNone, kNone, kNone, 0, nullptr);
    dcb_t *d = &rx->dv_dcb[0];
    d->w[10] = (1u << 31) | (1u << 17) | (1u << 16) | 60;  // done, start, end, 60 bytes
    d->w[7] = (1u << 0) | (1u << 14);
    soctest::ScopedConfig cfg;
    soc_cm_debug_check(0);
    soctest::clearMessages();
    soc_dma_dump_dv(0, "x ", rx);
    std::string out = printed();
    EXPECT_NE(out.find("x \treason bit 0: CPU learn or unknown VLAN\n"), std::string::npos);
    EXPECT_NE(out.find("x \treason bit 14: Protocol packet\n"), std::string::npos);
    EXPECT_NE(out.find("x data[0000]: {000102030405} {060708090a0b} 0c0d 0e0f\n"
                       "x data[0010]: 1011 1213 1415 1617 1819 1a1b 1c1d 1e1f \n"
                       "x data[0020]: 2021 2223 2425 2627 2829 2a2b 2c2d 2e2f \n"
                       "x data[0030]: 3031 3233 3435 3637 3839 3a3b \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("x     chan=any chain=0 flags=0x0-->\n"), std::string::npos) << out;
    // A freed vector in a chain ends the dump.
    dv_t *second = soc_dma_dv_alloc(0, DV_RX, 8);
    rx->dv_chain = second;
    soc_dma_dv_free(0, second);
    soctest::clearMessages();
    soc_dma_dump_dv(0, "y ", rx);
    char line[64];
    sal_snprintf(line, sizeof(line), "y dv@%p appears invalid\n", static_cast<void *>(second));
    EXPECT_NE(printed().find(line), std::string::npos);
    rx->dv_chain = nullptr;
    soc_dma_dv_free(0, rx);
    sal_dma_free(buf);
}

TEST_F(DmaTest, PortsOnTheControlChannel) {
    // A cable carries frames both ways; each far peer sees the other's frame.
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::cable, 6));
    EXPECT_EQ(board::farEnd(6), board::FarEnd::cable);
    ASSERT_TRUE(board::setFarEnd(7, board::FarEnd::peer));
    // A broadcast of 64 bytes with its FCS; the bad-FCS one as short as a fragment.
    const std::string runt = "ffffffffffff02000000000108004500";
    const std::string frame = runt + std::string(2 * (60 - 16), '0');
    struct Case {
        std::string line;
        bool error;
    } cases[] = {
        {"port 54 send " + frame, true},
        {"port 5 send " + frame + "0", true},
        {"port 5 send ffffffffffff0200000000", true},
        {"port 5 send " + frame, false},
        {"port 6 send " + frame, false},
        {"port 5 send " + runt + " badfcs", false},
    };
    for (const Case &c : cases) {
        std::string r = board::controlExecute(c.line);
        EXPECT_EQ(r.rfind("error: ", 0) == 0, c.error) << c.line << ": " << r;
    }
    // Each end of the cable took frames from the other (the flood loops over it until the
    // pipeline's pass ends), and only the bad FCS counted as one: a fragment, being under 64
    // bytes.
    EXPECT_GT(board::framesIn(5), 1u);
    EXPECT_GT(board::framesIn(6), 1u);
    EXPECT_EQ(counter(GRFRGr, 5), 1u);
    EXPECT_EQ(counter(GRFCSr, 5), 0u);
    EXPECT_EQ(counter(GRFCSr, 6), 0u);
    auto received = board::peerFrames(7);
    ASSERT_FALSE(received.empty());
    for (const board::Frame &f : received) EXPECT_TRUE(board::fcsGood(f));
    // The cable pulled, the loop stops once the model has passed what it holds (on a slow
    // host, as under qemu, after the checks above); then the peer's list clears.
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::none));
    uint64_t last = ~0ull;
    int still = 0;
    ASSERT_TRUE(qeltest::waitFor([&] {
        uint64_t now = board::framesOut(7);
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    }));
    EXPECT_EQ(board::controlExecute("port 7 received clear"), "port 7 received cleared");
    EXPECT_TRUE(board::peerFrames(7).empty());
    EXPECT_NE(board::controlExecute("port").find("port 24 blade far none"), std::string::npos);
    std::string stages = board::controlExecute("port stages");
    EXPECT_EQ(stages.rfind("mac-receive built\nparse built\nport-vlan built\n", 0), 0u) << stages;
}

// The port's register, read-modify-written by the chip model's S-bus.
void setPortReg(const char *name, int port, uint32_t set) {
    uint32_t a = chip::SbusBlocks::portRegisterAddress(name, port);
    uint32_t v = 0;
    chip::switchChip().sbusRegister(a, &v);
    ASSERT_TRUE(chip::switchChip().setSbusRegister(a, v | set)) << name;
}

TEST_F(DmaTest, LoopbackReturnsWhatThePortSends) {
    namespace L = chip::layout;
    struct Case {
        const char *name;
        std::function<void()> set;
        const char *listed;
    } cases[] = {
        {"none", [] {}, "none"},
        {"gigabit MAC", [] { setPortReg("GMACC0", 5, L::reg::GMACC0::L32B.bit()); }, "mac"},
        {"10/100 MAC at 100",
         [] {
             setPortReg("GE_PORT_CONFIG", 5, L::reg::GE_PORT_CONFIG::SPEED_SELECT.put(1));
             setPortReg("FE_MAC1", 5, L::reg::FE_MAC1::LBACK.bit());
         },
         "mac"},
        // The 10/100 MAC's loopback does nothing while the gigabit MAC is the active one.
        {"inactive 10/100 MAC", [] { setPortReg("FE_MAC1", 5, L::reg::FE_MAC1::LBACK.bit()); },
         "none"},
        {"gigabit MAC at 10",
         [] {
             setPortReg("GE_PORT_CONFIG", 5, L::reg::GE_PORT_CONFIG::SPEED_SELECT.put(2));
             setPortReg("GMACC0", 5, L::reg::GMACC0::L32B.bit());
         },
         "none"},
        {"external PHY", [] { chip::externalPhy(5)->write22(0, 0x4000 | 0x0140); }, "phy"},
        {"SerDes", [] { chip::internalPhy(5)->write22(0, 0x4000 | 0x0140); }, "phy"},
    };
    const std::string frame =
        "02000000000502000000000608004500" + std::string(2 * (60 - 16), '0');  // 64 with FCS
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip::switchChip().reset();
        switchstart::openVlan1();
        board::resetPorts();
        soctest::openLinkGate();
        // The PHYs are the board's: a chip reset leaves them as the last case set them.
        chip::externalPhy(5)->powerOn();
        chip::internalPhy(5)->powerOn();
        ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
        c.set();
        std::string list = board::controlExecute("port");
        size_t at = list.find("port 5 ");
        ASSERT_NE(at, std::string::npos);
        std::string line = list.substr(at, list.find('\n', at) - at);
        EXPECT_NE(line.find(" far peer loopback " + std::string(c.listed) + " out "),
                  std::string::npos)
            << line;
        // Port 6's frame floods out of port 5: to its peer, or back into port 5.
        board::controlExecute("port 6 send " + frame);
        bool looped = std::string(c.listed) != "none";
        EXPECT_EQ(board::peerFrames(5).size(), looped ? 0u : 1u);
        EXPECT_EQ(counter(GRPKTr, 5), looped ? 1u : 0u);
        EXPECT_EQ(counter(GTPKTr, 5), 1u);
        EXPECT_EQ(board::framesIn(5), 0u);
    }
    chip::externalPhy(5)->powerOn();
    chip::internalPhy(5)->powerOn();
}

TEST_F(DmaTest, AFarEndSetsThePhysPartner) {
    using chip::LinkPartner;
    namespace A = chip::ability;
    const uint32_t copper = A::k10Half | A::k10Full | A::k100Half | A::k100Full | A::k1000Half |
                            A::k1000Full | A::kPauseTx | A::kPauseRx;
    // Port 5 faces an external copper PHY, port 14 its SerDes alone.
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::plug));
    ASSERT_TRUE(board::setFarEnd(14, board::FarEnd::cable, 15));
    LinkPartner p = chip::externalPhy(5)->partner();
    EXPECT_EQ(p.kind, LinkPartner::Kind::Auto);
    EXPECT_EQ(p.abilities, copper);
    for (int port : {14, 15}) {
        p = chip::internalPhy(port)->partner();
        EXPECT_EQ(p.kind, LinkPartner::Kind::Auto) << port;
        EXPECT_EQ(p.abilities, A::k1000Full | A::kPauseTx | A::kPauseRx) << port;
    }
    // Re-cabling 14 leaves 15 without a far end, and its line without a partner.
    ASSERT_TRUE(board::setFarEnd(14, board::FarEnd::cable, 16));
    EXPECT_EQ(chip::internalPhy(15)->partner().kind, LinkPartner::Kind::None);
    EXPECT_EQ(chip::internalPhy(16)->partner().kind, LinkPartner::Kind::Auto);
    // A partner scripted after the far end stays until the far end changes.
    EXPECT_EQ(board::controlExecute("phy 5 partner forced 100 full"), "phy 5 partner set");
    EXPECT_EQ(chip::externalPhy(5)->partner().kind, LinkPartner::Kind::Forced);
    EXPECT_EQ(board::controlExecute("port 5 far none"), "port 5 far none");
    EXPECT_EQ(chip::externalPhy(5)->partner().kind, LinkPartner::Kind::None);
    // The far ends' partners bring the lines up once they settle.
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
    host::advanceTargetTime(20 * 1000 * 1000);
    EXPECT_TRUE(chip::externalPhy(5)->line().link);
    EXPECT_EQ(chip::externalPhy(5)->line().speed, 1000);
}

}  // namespace
