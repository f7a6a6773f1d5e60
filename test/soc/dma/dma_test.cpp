// Packet DMA over the chip model: the vector and DCB rules, chains through a port's plug and back
// to the CPU, aborts and the engine's faults, polled DMA, the self-test's send and the dumps.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/init.h"
#include "soc/drv/post.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

const pbmp_t kNone = {};

std::string printed() {
    std::string out;
    for (const soctest::Message &m : soctest::messages()) {
        if (m.flags == 0) out += m.text;
    }
    return out;
}

// Assertions report and return, so that a refused call's result can be checked.
std::vector<std::string> &assertions() {
    static std::vector<std::string> a;
    return a;
}
void keepAssertion(const char *expr, const char *, int) {
    assertions().push_back(expr);
}

class DmaTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        soctest::messages().clear();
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

}  // namespace
