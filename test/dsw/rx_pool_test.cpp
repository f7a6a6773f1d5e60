// The receive buffer pool, the packet records, the receive step of the unit initialisation, and
// the life of the receive thread with what it leaves behind.
#include "host/board/board.h"
#include "sal/appl/dma.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/capture.h"

namespace {

using rxtest::RxTest;
using rxtest::Sink;

std::string allocListing() {
    qeltest::CaptureStdout out;
    sal_alloc_stat(0);
    return out.text();
}

std::string dmaListing() {
    qeltest::CaptureStdout out;
    sal_dma_alloc_stat(0);
    return out.text();
}

bool allBytes(const uint8_t *p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != v) return false;
    }
    return true;
}

TEST_F(RxTest, PoolBuffers) {
    // Before the first set-up of the process the pool has no lock.
    void *buf = nullptr;
    if (!dsw_rx_pool_setup_done()) {
        const int rv = dsw_rx_pool_alloc(0, 64, 0, &buf);
        EXPECT_TRUE(rv == SOC_E_TIMEOUT || rv == SOC_E_MEMORY) << rv;
    }
    EXPECT_EQ(dsw_rx_pool_setup(0, 100), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_pool_setup(10, 0), SOC_E_PARAM);
    ASSERT_EQ(dsw_rx_pool_setup(-1, 13316), 0);
    EXPECT_EQ(dsw_rx_pool_setup(4, 64), SOC_E_BUSY);
    EXPECT_NE(dsw_rx_pool_setup_done(), 0);

    std::vector<uint8_t *> taken;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(dsw_rx_pool_alloc(0, 13320, 0, &buf), 0) << i;
        taken.push_back(static_cast<uint8_t *>(buf));
    }
    for (int i = 1; i < 256; ++i) EXPECT_EQ(taken[i] - taken[i - 1], 13320) << i;
    // Fresh buffers read 0xEE past their link word.
    EXPECT_TRUE(allBytes(taken[7] + sizeof(void *), 13320 - sizeof(void *), 0xEE));
    EXPECT_EQ(dsw_rx_pool_alloc(0, 8, 0, &buf), SOC_E_MEMORY);
    EXPECT_EQ(buf, nullptr);

    // Last returned, first taken; a pointer inside a buffer returns the whole buffer.
    EXPECT_EQ(dsw_rx_pool_free(0, taken[10]), 0);
    EXPECT_EQ(dsw_rx_pool_alloc(0, 8, 0, &buf), 0);
    EXPECT_EQ(buf, taken[10]);
    EXPECT_EQ(dsw_rx_pool_free(0, taken[20] + 4), 0);
    EXPECT_EQ(dsw_rx_pool_alloc(0, 8, 0, &buf), 0);
    EXPECT_EQ(buf, taken[20]);
    // A pointer outside the pool is refused and the list stays empty.
    uint8_t outside[16];
    EXPECT_EQ(dsw_rx_pool_free(0, outside), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_pool_free(0, taken[255] + 13320), SOC_E_PARAM);
    EXPECT_EQ(dsw_rx_pool_alloc(0, 8, 0, &buf), SOC_E_MEMORY);
    // One byte more than a buffer.
    EXPECT_EQ(dsw_rx_pool_free(0, taken[3]), 0);
    EXPECT_EQ(dsw_rx_pool_alloc(0, 13321, 0, &buf), SOC_E_MEMORY);
    EXPECT_NE(dswtest::trace().find("dsw_rx_pool_alloc: 13321 > 13320\n"), std::string::npos);

    EXPECT_EQ(dsw_rx_pool_cleanup(), 0);
    EXPECT_EQ(dsw_rx_pool_setup_done(), 0);
    EXPECT_EQ(dsw_rx_pool_alloc(0, 8, 0, &buf), SOC_E_MEMORY);
    EXPECT_EQ(dsw_rx_pool_free(0, taken[3]), SOC_E_MEMORY);
    EXPECT_EQ(dmaListing().find("dsw_rx_pool"), std::string::npos);
}

TEST_F(RxTest, PacketRecords) {
    uint8_t a[12] = {}, b[8] = {};
    dsw_pkt_blk_t blks[2] = {{a, 12}, {b, 8}};
    dsw_pkt_t rec;
    dsw_pkt_t *pkt = nullptr;
    EXPECT_EQ(dsw_pkt_clear(0, &rec, blks, 2, 0x20, &pkt), 0);
    EXPECT_EQ(pkt, &rec);
    EXPECT_EQ(rec.block_count, 2);
    EXPECT_EQ(rec.pkt_data, blks);
    EXPECT_EQ(rec.flags, 0x20u);
    blks[1].len = 7;
    EXPECT_EQ(dsw_pkt_clear(0, nullptr, blks, 2, 0, &pkt), SOC_E_MEMORY);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(allocListing().find("pkt_setup"), std::string::npos);

    struct Case {
        int payload, want;
    } cases[] = {{-1, 80}, {80, 80}, {81, SOC_E_PARAM}};
    for (const Case &c : cases) {
        rec.flags = 0x99;
        EXPECT_EQ(dsw_pkt_flags_len_setup(0, &rec, 100, c.payload, 0x4), c.want) << c.payload;
        EXPECT_EQ(rec.flags, c.want < 0 ? 0x99u : 0x4u);
    }

    // One buffer of shared memory; without the stacking module the flags stay as given.
    ASSERT_EQ(dsw_pkt_alloc(0, 256, 0, &pkt), 0);
    EXPECT_EQ(pkt->pkt_data, &pkt->inline_blk);
    EXPECT_EQ(pkt->inline_blk.len, 256);
    EXPECT_EQ(pkt->flags, 0u);
    EXPECT_EQ(dsw_pkt_free(0, pkt), 0);
    dsw_pkt_t **array = nullptr;
    ASSERT_EQ(dsw_pkt_blk_alloc(0, 3, 64, 0, &array), 0);
    EXPECT_EQ(dsw_pkt_free(0, array[1]), 0);
    array[1] = nullptr;  // a hole is passed over
    EXPECT_EQ(dsw_pkt_blk_free(0, array, 3), 0);
    EXPECT_EQ(dsw_pkt_free(0, nullptr), 0);
    EXPECT_EQ(dsw_pkt_blk_free(0, nullptr, 4), 0);
    std::string left = allocListing();
    EXPECT_EQ(left.find("rx alloc pkt"), std::string::npos) << left;
    EXPECT_EQ(left.find("pkt_blk"), std::string::npos) << left;

    // Receive packets take their buffer from the receive allocator.
    EXPECT_EQ(dsw_pkt_rx_alloc(0, 100, &pkt), SOC_E_INIT);
    ASSERT_EQ(dsw_rx_init(0), 0);
    ASSERT_EQ(dsw_pkt_rx_alloc(0, 100, &pkt), 0);
    EXPECT_EQ(pkt->base_len, 100);
    EXPECT_EQ(pkt->block_count, 1);
    EXPECT_EQ(dsw_pkt_rx_free(0, pkt), 0);
    ASSERT_EQ(dsw_pkt_rx_alloc(0, 0, &pkt), 0);
    EXPECT_EQ(pkt->block_count, 0);
    EXPECT_EQ(pkt->pkt_data, nullptr);
    EXPECT_EQ(dsw_pkt_rx_free(0, pkt), 0);
    EXPECT_EQ(allocListing().find("pkt_rx_alloc"), std::string::npos);
}

TEST_F(RxTest, InitStepThreadAndWhatStopLeaves) {
    ASSERT_EQ(dsw_init(0), 0);
    ASSERT_NE(rx_ctl[0], nullptr);
    EXPECT_STREQ(rx_ctl[0]->callouts->name, "Discard");
    EXPECT_EQ(rx_ctl[0]->callouts->next, nullptr);
    EXPECT_NE(dsw_rx_pool_setup_done(), 0);
    EXPECT_NE(dsw_init_check(0) & 0x40000, 0);

    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);
    std::vector<std::string> rx_lines;
    {
        std::istringstream in(board::controlExecute("tasks"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("dswRX ", 0) == 0) rx_lines.push_back(line);
        }
    }
    ASSERT_EQ(rx_lines.size(), 1u);
    EXPECT_NE(rx_lines[0].find(" 200 "), std::string::npos) << rx_lines[0];
    EXPECT_NE(allocListing().find("rx_pkts"), std::string::npos);

    // While another unit is started the thread goes on.
    ASSERT_EQ(dsw_esw_rx_init(1), 0);
    rx_ctl[1]->flags |= RX_F_STARTED;
    ASSERT_EQ(dsw_esw_rx_stop(0, nullptr), 0);
    EXPECT_EQ(dsw_rx_active(0), 0);
    EXPECT_NE(rx_globals.thread_running, 0);
    EXPECT_NE(taskNameToId("dswRX"), TASK_ID(ERROR));
    // Started again meanwhile: its old channels are released first.
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);
    EXPECT_EQ(rx_globals.channels_running, 1);
    ASSERT_EQ(dsw_esw_rx_stop(0, nullptr), 0);
    rx_ctl[1]->flags &= ~RX_F_STARTED;

    // Stopping the last started unit ends the thread, which cleans every unit up.
    ASSERT_EQ(dsw_rx_stop(0, nullptr), 0);
    EXPECT_NE(rx_globals.thread_exited, 0);
    EXPECT_EQ(rx_globals.thread_id, 0);
    EXPECT_TRUE(qeltest::waitFor([] { return taskNameToId("dswRX") == TASK_ID(ERROR); }));
    const std::string left = allocListing();
    EXPECT_EQ(left.find("rx_pkts"), std::string::npos) << left;
    EXPECT_EQ(left.find(" dv_info"), std::string::npos) << left;  // not vdv_info
    // Vectors left are only those the DMA layer keeps on its free list.
    EXPECT_EQ(soctest::countOf(dmaListing(), "soc_dma_dv_alloc"), soc()->soc_dv_free_cnt);
    uint32_t running = 1;
    EXPECT_EQ(dsw_rx_channels_running(0, &running), 0);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(rx_globals.channels_running, 0);

    EXPECT_EQ(dsw_rx_clear(0), 0);
    for (int u = 0; u < DSW_RX_UNITS; ++u) EXPECT_EQ(rx_ctl[u], nullptr) << u;
    EXPECT_EQ(allocListing().find("rx_ctl"), std::string::npos);
}

// Buffers the pool can still hand out (all taken and given back).
int poolFree() {
    std::vector<void *> taken;
    void *buf = nullptr;
    while (dsw_rx_pool_alloc(0, 8, 0, &buf) == 0) taken.push_back(buf);
    for (void *b : taken) dsw_rx_pool_free(0, b);
    return int(taken.size());
}

dsw_pkt_t *remotePacket(int cos) {
    dsw_pkt_t *pkt = nullptr;
    EXPECT_EQ(dsw_pkt_rx_alloc(0, 64, &pkt), 0);
    pkt->cos = uint8_t(cos);
    return pkt;
}

// Packets that came through a remote CPU go back to the receive allocator on every path:
// handled, owned, unhandled, and left in a queue at the clean-up.
TEST_F(RxTest, RemoteCpuPacketsAreReleasedOnEveryPath) {
    ASSERT_EQ(dsw_rx_init(0), 0);
    ASSERT_EQ(poolFree(), 256);
    soc()->remote_cpu = 1;
    EXPECT_EQ(dsw_rx_remote_pkt_enqueue(0, nullptr), SOC_E_UNAVAIL);
    // Queued before the thread runs, released by the clean-up.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rcpu_rx_pkt_enqueue(0, remotePacket(2)), 0);
    ASSERT_EQ(dsw_rx_cos_max_len_set(0, 4, 0), 0);
    dsw_pkt_t *refused = remotePacket(4);
    EXPECT_EQ(rcpu_rx_pkt_enqueue(0, refused), SOC_E_RESOURCE);
    EXPECT_EQ(dsw_pkt_rx_free(0, refused), 0);
    dsw_esw_rx_clear(0);
    EXPECT_EQ(poolFree(), 256);

    ASSERT_EQ(dsw_rx_init(0), 0);
    Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xffff), 0);
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);
    uint32_t running = 1;
    EXPECT_EQ(dsw_rx_channels_running(0, &running), 0);
    EXPECT_EQ(running, 0u);  // no DMA for a remote unit
    ASSERT_EQ(rcpu_rx_pkt_enqueue(0, remotePacket(2)), 0);
    ASSERT_TRUE(qeltest::waitFor([&] { return sink.count() == 1; }));
    sink.answer = DSW_RX_NOT_HANDLED;
    ASSERT_EQ(rcpu_rx_pkt_enqueue(0, remotePacket(9)), 0);  // no callout takes class 9 then
    ASSERT_TRUE(qeltest::waitFor([&] { return sink.count() == 2; }));
    ASSERT_TRUE(qeltest::waitFor([] {
        return dswtest::chipOutput(DK_ERR).find("No handler processed packet") != std::string::npos;
    }));
    sink.answer = DSW_RX_HANDLED_OWNED;
    ASSERT_EQ(rcpu_rx_pkt_enqueue(0, remotePacket(2)), 0);
    ASSERT_TRUE(qeltest::waitFor([&] { return sink.count() == 3; }));
    ASSERT_EQ(sink.kept.size(), 1u);
    // Counted and released once the callout has returned.
    EXPECT_TRUE(qeltest::waitFor([] { return rx_ctl[0]->owned == 1; }));
    EXPECT_TRUE(qeltest::waitFor([] { return poolFree() == 255; }));  // the owned buffer
    EXPECT_EQ(dsw_rx_free(0, sink.kept[0]), 0);
    EXPECT_EQ(poolFree(), 256);
    EXPECT_EQ(allocListing().find("pkt_rx_alloc"), std::string::npos);
    ASSERT_EQ(dsw_rx_stop(0, nullptr), 0);
    soc()->remote_cpu = 0;
}

}  // namespace
