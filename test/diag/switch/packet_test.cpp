// The diagnostic layer's CPU packet engine over the chip model: the attach and its allocation
// failure, a frame through a plugged port and back to the CPU, time-outs, the DMA reset and the
// switch API's receive around it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/testFrame.h"
#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "soc/drv/cm.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kExt = 48;

// The engine's buffers still held; a failure after a number of the engine's allocations (vectors
// and buffers) when set. Vectors given back go to the driver's free list, from which the next
// attach takes them.
std::map<void *, std::string> &live() {
    static std::map<void *, std::string> m;
    return m;
}
int failAfter = -1;
void *(*realSalloc)(soc_cm_device_t *, int, const char *) = nullptr;
void (*realSfree)(soc_cm_device_t *, void *) = nullptr;

void *countingSalloc(soc_cm_device_t *dev, int size, const char *desc) {
    const bool engine =
        std::strncmp(desc, "DIAG", 4) == 0 || std::strcmp(desc, "soc_dma_dv_alloc") == 0;
    const bool buffer = std::strncmp(desc, "DIAG", 4) == 0;
    if (engine && failAfter == 0) return nullptr;
    if (engine && failAfter > 0) --failAfter;
    void *p = realSalloc(dev, size, desc);
    if (p != nullptr && buffer) live()[p] = desc;
    return p;
}
void countingSfree(soc_cm_device_t *dev, void *addr) {
    live().erase(addr);
    realSfree(dev, addr);
}

class PacketTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        ASSERT_EQ(diagDSW_SOC_attach(0), PASSED);
        switchtest::clearRecords();
    }
    void TearDown() override {
        chip::switchChip().packetDma().clearFaults();
        board::setFarEnd(kExt, board::FarEnd::none);
        SwitchDiagTest::TearDown();
    }
    // Port 48 linked through its plug, the CPU a member of VLAN 1.
    void loopPort() {
        ASSERT_TRUE(board::setFarEnd(kExt, board::FarEnd::plug));
        ASSERT_EQ(diag_port_link(0, kExt, 1), PASSED);
        switchstart::openVlan1();
        ASSERT_TRUE(switchstart::forwardPorts({kExt}));
        ASSERT_TRUE(qeltest::waitFor([] {
            int up = 0;
            return dsw_port_link_status_get(0, kExt, &up) == 0 && up == 1;
        }));
        switchstart::openLinkGate();
        switchtest::clearRecords();
    }
    static void buildFrame(int slot, int len) {
        uint8_t *p = diag_tx_pkt[slot];
        const uint8_t head[18] = {
            0, 0, 0, 3, 0, 1, 0, 0, 3, 0, 0, 0, 0x81, 0, 0, 1, uint8_t(len >> 8), uint8_t(len)};
        std::memcpy(p, head, sizeof head);
        for (int i = 18; i < 18 + len; ++i) p[i] = uint8_t(i);
        std::memset(p + 18 + len, 0, 4);
        diag_tx_len[slot] = uint16_t(len + 22);
    }
};

TEST_F(PacketTest, AttachFillsEverySlot) {
    EXPECT_EQ(switchtest::steps(), (std::vector<switchtest::Step>{}));
    ASSERT_EQ(diagDSW_SOC_attach(0), PASSED);
    // The filter group's creation is the filters' own step, inside the attach's.
    EXPECT_EQ(switchtest::steps(),
              (std::vector<switchtest::Step>{
                  {"diag_dma_init(unit)", PASSED},
                  {"dsw_field_group_create(unit, diagQset[unit], DSW_FIELD_GROUP_PRIO_ANY, "
                   "&diagGroup[unit])",
                   PASSED},
                  {"diagFilter_init(unit)", PASSED}}));
    EXPECT_EQ(SOC_CONTROL(0)->soc_dv_size, 1);
    EXPECT_EQ(SOC_CONTROL(0)->soc_dv_free_max, 128);
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(diag_pkt_size[s], s == 0 ? 9032 : 2080);
        EXPECT_EQ(diag_tx_len[s], 0);
        ASSERT_NE(diag_tx_dv[s], nullptr);
        ASSERT_NE(diag_rx_dv[s], nullptr);
        EXPECT_NE(diag_tx_pkt[s], nullptr);
        EXPECT_NE(diag_rx_pkt[s], nullptr);
        EXPECT_EQ(diag_tx_dv[s]->dv_cnt, 1);
        EXPECT_EQ(diag_tx_dv[s]->dv_done_chain, diag_tx_done_cb);
        EXPECT_EQ(diag_rx_dv[s]->dv_done_chain, diag_rx_done_cb);
        EXPECT_EQ(diag_tx_dv[s]->dv_flags, DV_F_NOTIFY_CHN);
    }
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_SOC_attach(255), SKIPPED);
    EXPECT_TRUE(switchtest::steps().empty());
}

// A vector or buffer that cannot be allocated: FAILED, everything given back, the engine refusing
// its work until an attach succeeds.
TEST_F(PacketTest, AttachAllocationFailureKeepsNothing) {
    soc_cm_device_t *dev = &soc_cm_device[0];
    realSalloc = dev->vectors.salloc;
    realSfree = dev->vectors.sfree;
    dev->vectors.salloc = countingSalloc;
    dev->vectors.sfree = countingSfree;
    // Among the buffers: the vectors come from the driver's free list, where the previous set
    // went. Then among the vectors, the free list emptied before each attach.
    for (int after : {0, 1, 64, 127, -10, -11, -15, -100}) {
        SCOPED_TRACE(after);
        if (after < 0) _soc_dma_free_list(0);
        live().clear();
        failAfter = after < 0 ? -10 - after : after;
        EXPECT_EQ(diagDSW_SOC_attach(0), FAILED);
        failAfter = -1;
        EXPECT_TRUE(live().empty());
        for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
            EXPECT_EQ(diag_tx_pkt[s], nullptr);
            EXPECT_EQ(diag_rx_dv[s], nullptr);
        }
        EXPECT_EQ(diag_packet_send(0, 1, kExt, 1), -1);
        EXPECT_EQ(diag_packet_recv(0, 1, 1), -1);
        EXPECT_EQ(diag_dma_reset(0), -1);
    }
    dev->vectors.salloc = realSalloc;
    dev->vectors.sfree = realSfree;
    EXPECT_EQ(diagDSW_SOC_attach(0), PASSED);
    EXPECT_NE(diag_rx_pkt[63], nullptr);
}

TEST_F(PacketTest, EntryPointsRefuseAnotherUnitOrSlot) {
    for (auto [unit, slot] : {std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 64}}) {
        EXPECT_EQ(diag_packet_send(unit, slot, kExt, 1), -1);
        EXPECT_EQ(diag_packet_recv(unit, slot, 1), -1);
    }
    EXPECT_EQ(diag_dma_reset(1), -1);
    EXPECT_EQ(diag_packet_drain(1, 0), -1);
}

// The frame leaves port 48 with the module header's destination, comes back through the plug
// and reaches the CPU through VLAN 1.
TEST_F(PacketTest, FrameThroughAPluggedPort) {
    loopPort();
    qeltest::TempDir dir("qel-diag-packet");
    const std::string pcap = dir.file("p48.pcap");
    std::string error;
    ASSERT_TRUE(board::setCapture(kExt, pcap, &error)) << error;
    const uint8_t pattern[3] = {1, 2, 3};
    ASSERT_EQ(diag_packet_init(0, 1, 64, pattern, 3), 0);
    ASSERT_EQ(diag_packet_send(0, 1, kExt, 7), 0);
    const dcb_t *d = diag_tx_dv[1]->dv_dcb;
    EXPECT_EQ(d->w[1], 86u | 1u << 19 | 1u << 20);
    EXPECT_EQ(d->w[2], 0xFF000000u);
    EXPECT_EQ(d->w[3], 0u);
    EXPECT_EQ(d->w[4], 0x900u | kExt);
    ASSERT_EQ(diag_packet_recv(0, 2, 7), 0);
    EXPECT_EQ(diag_packet_check(0, 2, 1), 0);
    EXPECT_EQ(diag_rx_pkt[2][18], 7);
    EXPECT_EQ(diag_rx_pkt[2][19], 3);  // the payload from pattern position 1
    EXPECT_TRUE(switchtest::texts().empty());
    ASSERT_TRUE(board::setCapture(kExt, "", &error)) << error;
    // On the wire, both ways (out to the plug and back in), as tshark reads it: the addresses,
    // VLAN 1, the length field and the packet number (the byte after it, LLC's DSAP).
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    const qeltest::CommandResult r =
        qeltest::runCommand("tshark -r " + pcap +
                            " -T fields -E separator=, -e eth.dst -e eth.src -e vlan.id"
                            " -e vlan.len -e llc.dsap 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string row = "00:00:00:03:00:01,00:00:03:00:00:00,1,64,0x07\n";
    EXPECT_EQ(r.output, row + row);
    EXPECT_EQ(board::framesOut(kExt), 1u);
}

TEST_F(PacketTest, ReceiveWithoutALoopTimesOutSilently) {
    const soc_dma_chan_t &rx = SOC_CONTROL(0)->soc_channels[1];
    EXPECT_EQ(diag_packet_recv(0, 4, 0), -1);
    EXPECT_EQ(rx.sc_q_cnt, 0);
    EXPECT_EQ(rx.sc_q, nullptr);
    EXPECT_TRUE(switchtest::texts().empty());
    EXPECT_EQ(diag_packet_drain(0, 0), -1);
    EXPECT_TRUE(switchtest::texts().empty());
}

// A transmit that never ends is aborted and named; the reset leaves the default channels as the
// driver set them, and the next send completes.
TEST_F(PacketTest, TransmitTimeOutAndReset) {
    buildFrame(3, 64);
    chip::switchChip().packetDma().hang(0, 1);
    EXPECT_EQ(diag_packet_send(0, 3, kExt, 1), -1);
    EXPECT_EQ(switchtest::textsOf(3), (std::vector<std::string>{"Timed Out On TX Pkt 3 ...\n"}));
    EXPECT_EQ(SOC_CONTROL(0)->soc_channels[0].sc_q_cnt, 0);
    chip::switchChip().packetDma().clearFaults();
    ASSERT_EQ(diag_dma_reset(0), 0);
    const soc_control_t *soc = SOC_CONTROL(0);
    EXPECT_EQ(soc->soc_dma_default_tx, &soc->soc_channels[0]);
    EXPECT_EQ(soc->soc_dma_default_rx, &soc->soc_channels[1]);
    for (int c : {0, 1}) {
        EXPECT_EQ(soc->soc_channels[c].sc_type, c == 0 ? DV_TX : DV_RX);
        EXPECT_EQ(soc->soc_channels[c].sc_flags, 0x11);
    }
    switchtest::clearRecords();
    EXPECT_EQ(diag_packet_send(0, 3, kExt, 2), 0);
    EXPECT_TRUE(switchtest::texts().empty());
}

// The switch API's receive shares the engine's receive channel: the engine's first send stops
// it, so the looped frame reaches the engine and not the API's callout, and the reset that ends
// a test starts it again with its configuration; a frame from the wire then reaches the callout.
TEST_F(PacketTest, EngineHoldsTheSwitchApiReceiveUntilTheReset) {
    loopPort();
    buildFrame(5, 64);
    rxtest::Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
    cfg.all_cos_pps = 0;
    cfg.pkts_per_chain = 4;
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    ASSERT_EQ(diag_packet_send(0, 5, kExt, 9), 0);
    EXPECT_EQ(dsw_rx_active(0), 0);
    ASSERT_EQ(diag_packet_recv(0, 5, 9), 0);
    EXPECT_EQ(diag_rx_pkt[5][18], 9);
    EXPECT_EQ(sink.count(), 0);
    ASSERT_EQ(diag_dma_reset(0), 0);
    EXPECT_EQ(dsw_rx_active(0), 1);
    dsw_rx_cfg_t after{};
    ASSERT_EQ(dsw_rx_cfg_get(0, &after), 0);
    EXPECT_EQ(after.pkts_per_chain, 4);
    board::Frame wire(diag_tx_pkt[5], diag_tx_pkt[5] + diag_tx_len[5] - 4);
    board::appendFcs(&wire);
    board::portReceive(kExt, wire);
    EXPECT_TRUE(qeltest::waitFor([&] { return sink.count() == 1; }));
    // A reset with nothing held leaves a running receive running.
    ASSERT_EQ(diag_dma_reset(0), 0);
    EXPECT_EQ(dsw_rx_active(0), 1);
    ASSERT_EQ(dsw_rx_stop(0, nullptr), 0);
    ASSERT_EQ(dsw_rx_unregister(0, rxtest::record, 100), 0);
    // Not running before: not started by the reset.
    ASSERT_EQ(diag_dma_reset(0), 0);
    EXPECT_EQ(dsw_rx_active(0), 0);
}

}  // namespace
