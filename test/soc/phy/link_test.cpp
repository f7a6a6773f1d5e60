// Link masks and the hardware link scan over the chip model: the forwarding bitmap and its
// writes, the scan maps a probe's PHY information gives, a link coming up at the far end through
// the scanner, its interrupt and callout, nested pauses, a scanner that stays busy, and software
// transactions that never overlap a scan pass.
#include <atomic>
#include <string>

#include "host/board/phy_wiring.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/phy/link.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using soctest::ScopedConfig;

// Bit port % 32 of word port / 32: port 40 becomes bit 8 of word 1, the 0x100 the high-word checks
// below expect. An empty list gives an empty bitmap, and a repeated port is harmless because the
// bits are ORed in.
pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

// Atomic because the callout comes from the interrupt side while the test task polls the count.
// The second counter lets a test tell at which level the callout ran.
std::atomic<int> callouts{0};
std::atomic<int> calloutsAtInterruptLevel{0};
void countCallout(int) {
    ++callouts;
    if (sal_int_context()) ++calloutsAtInterruptLevel;
}

class LinkTest : public soctest::UnitTest {
  protected:
    // The time-out is configured before attachModel(), so the unit comes up with it; the
    // busy-scanner test measures that same 20000. The counters are globals that outlive a test and
    // are therefore zeroed here.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        cfg_.set("miim_timeout_usec", "20000");
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_phyctrl_software_init(0), 0);
        callouts = 0;
        calloutsAtInterruptLevel = 0;
    }
    // The scan is stopped and the callout dropped while the unit still exists, before the base
    // TearDown(). Ports 6 and 30 are the ones the tests give a partner.
    void TearDown() override {
        soc_linkscan_config(0, pbmp_t{}, pbmp_t{});
        soc_linkscan_register(0, nullptr);
        chip::setPortPartner(6, chip::LinkPartner{});
        chip::setPortPartner(30, chip::LinkPartner{});
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // Asks the chip model rather than the driver, so the look adds nothing to schanStarts(); the
    // count of 3 in the first test is taken after two of these reads and depends on that. 0xdead
    // shows up if the model leaves the value unset.
    uint32_t sbus(soc_reg_t reg) {
        uint32_t v = 0xdead;
        EXPECT_TRUE(chip::switchChip().sbusRegister(soc_reg_addr(0, reg, REG_ANY_PORT, 0), &v));
        return v;
    }
    uint32_t cmic(uint32_t offset) { return chip::switchChip().reg(offset); }
    // Ports 6 (external PHY at 9) and 24 (its SerDes only) as a probe leaves them.
    void probed() {
        // Just the fields the scan maps are checked against, without running a probe. The maps
        // keep the low five bits of an address, so 0x98 and 0x58 both appear there as 0x18.
        phy_port_info[0][6].phy_addr = 9;
        phy_port_info[0][6].phy_flags = PHY_FLAGS_EXTERNAL;
        phy_port_info[0][24].phy_addr = 0x98;
        phy_port_info[0][24].phy_flags = PHY_FLAGS_FIBER;
        phy_port_info[0][53].phy_addr = 0x58;
        phy_port_info[0][53].phy_flags = PHY_FLAGS_EXTERNAL;
    }
    // The enable bit as the chip holds it, not the driver's SOC_F_LSE flag, so that a paused scan
    // can be seen as stopped.
    bool scanning() { return cmic(0x50) & 0x80000; }
    ScopedConfig cfg_;
};

TEST_F(LinkTest, ForwardingBitmapIsTheAndOfTheMasks) {
    // Kept so that the same mask can be written again below, which leaves the resulting bitmap
    // unchanged.
    pbmp_t all = soc()->link_mask1;
    ASSERT_EQ(soc_link_mask2_set(0, ports({1, 3, 40})), 0);
    uint64_t before = chip::switchChip().schanStarts();
    ASSERT_EQ(soc_link_fwd_set(0, ports({1, 2, 3})), 0);
    // {1, 3, 40} and {1, 2, 3} share ports 1 and 3, giving 0x2 | 0x8 = 0xa. Port 40 drops out, so
    // the high word is 0.
    EXPECT_EQ(sbus(EPC_LINK_BMAPr), 0xau);
    EXPECT_EQ(sbus(EPC_LINK_BMAP_HIr), 0u);
    EXPECT_EQ(chip::switchChip().schanStarts() - before, 3u);  // high, read, low
    // The same ports again: the high word is written, the low one only read.
    before = chip::switchChip().schanStarts();
    ASSERT_EQ(soc_link_mask1_set(0, all), 0);
    EXPECT_EQ(chip::switchChip().schanStarts() - before, 2u);
    // Both ports are also in mask 2 this time: port 3 is 0x8 in the low word, port 40 is bit 8 of
    // the high one.
    ASSERT_EQ(soc_link_fwd_set(0, ports({40, 3})), 0);
    EXPECT_EQ(sbus(EPC_LINK_BMAPr), 0x8u);
    EXPECT_EQ(sbus(EPC_LINK_BMAP_HIr), 0x100u);
    pbmp_t got;
    soc_link_fwd_get(0, &got);
    EXPECT_EQ(got.pbits[1], 0x100u);
}

TEST_F(LinkTest, HwInitAndConfigProgramTheMaps) {
    probed();
    ASSERT_EQ(soc_linkscan_hw_init(0), 0);
    // A map register serves four ports with one byte each, so the shift is (port % 4) * 8: 16 for
    // port 6, 0 for port 24 and 8 for port 53.
    EXPECT_EQ((cmic(0x4c4) >> 16) & 0x1f, 9u);    // _7_4, PHY_ID_2
    EXPECT_EQ(cmic(0x4d8) & 0x1f, 0x18u);         // _27_24, PHY_ID_0
    EXPECT_EQ((cmic(0x4f4) >> 8) & 0x1f, 0x18u);  // _55_52, PHY_ID_1
    EXPECT_TRUE(cmic(0x4ac) & (1u << 24));        // port 24 scans its SerDes
    EXPECT_FALSE(cmic(0x4ac) & (1u << 6));
    EXPECT_TRUE(cmic(0x70c) & (1u << 21));  // port 53 on the second bus
    // Clear means the first internal bus; port 30 in the blade port test has its bit set for the
    // second.
    EXPECT_FALSE(cmic(0x4a8) & (1u << 24));
    EXPECT_TRUE(cmic(0x10c) & (1u << 27));
    ASSERT_EQ(soc_linkscan_config(0, ports({6, 24}), pbmp_t{}), 0);
    EXPECT_EQ(cmic(0x10c) & 0x1010u, 0x1010u);
    EXPECT_EQ(cmic(0x160), (1u << 6) | (1u << 24));
    EXPECT_TRUE(soc()->soc_flags & SOC_F_LSE);
    EXPECT_TRUE(scanning());
    // Empty sets stop it and clear the bits.
    ASSERT_EQ(soc_linkscan_config(0, pbmp_t{}, pbmp_t{}), 0);
    EXPECT_FALSE(scanning());
    EXPECT_EQ(cmic(0x10c) & 0x1010u, 0u);
    EXPECT_FALSE(soc()->soc_flags & SOC_F_LSE);
    // With nothing configured, a balanced pause and continue must not start a scan.
    soc_linkscan_pause(0);
    soc_linkscan_continue(0);
    EXPECT_FALSE(scanning());
}

TEST_F(LinkTest, ConfigRefusesWhatTheHardwareCannotServe) {
    EXPECT_EQ(soc_linkscan_config(0, ports({6}), ports({7})), SOC_E_UNAVAIL);  // both on GE ports
    // The refused request has left the port map unwritten.
    EXPECT_EQ(cmic(0x160), 0u);
    EXPECT_EQ(soc_linkscan_register(0, countCallout), 0);
    // A second registration is refused even for the same function. Registering nullptr frees the
    // slot, which TearDown() relies on too.
    EXPECT_EQ(soc_linkscan_register(0, countCallout), SOC_E_EXISTS);
    EXPECT_EQ(soc_linkscan_register(0, nullptr), 0);
}

TEST_F(LinkTest, LinkUpReachesTheCalloutThroughTheScanner) {
    probed();
    ASSERT_EQ(soc_linkscan_hw_init(0), 0);
    ASSERT_EQ(soc_linkscan_register(0, countCallout), 0);
    soc_intr_enable(0, IRQ_LINK_STAT_MOD);
    ASSERT_EQ(soc_linkscan_config(0, ports({6, 24}), pbmp_t{}), 0);
    // Time for some scan passes without a partner: no link changes, so no callout may come.
    sal_usleep(30000);
    EXPECT_EQ(cmic(0x140), 0u);
    EXPECT_EQ(callouts, 0);
    EXPECT_EQ(board::controlExecute("phy 6 partner auto 1000full"), "phy 6 partner set");
    // Waits up to 1000 * 5 ms; if the link never comes up, the checks after the loop report it.
    for (int i = 0; i < 1000 && callouts == 0; ++i) sal_usleep(5000);
    EXPECT_EQ(cmic(0x140), 1u << 6);
    // Further passes over an unchanged link, so that a repeated callout would be counted before
    // the check for exactly one.
    sal_usleep(20000);
    EXPECT_EQ(callouts, 1);
    EXPECT_EQ(calloutsAtInterruptLevel, 1);
    EXPECT_GE(soc()->stats.intr_link_stat_count, 1u);
}

TEST_F(LinkTest, BayPartnerOnABladePortThroughTheInternalMap) {
    // This test runs the real probe and init instead of probed(), so the maps come from what the
    // driver found. Internal addresses on the second bus count from port 30, hence address 0 for
    // it.
    ASSERT_EQ(soc_phy_common_init(0), 0);
    for (int port = 1; port <= 53; ++port) ASSERT_EQ(soc_phyctrl_probe(0, port), 0) << port;
    for (int port = 24; port <= 37; ++port) ASSERT_EQ(soc_phyctrl_init(0, port), 0) << port;
    ASSERT_EQ(soc_linkscan_hw_init(0), 0);
    EXPECT_TRUE(cmic(0x4ac) & (1u << 30));      // INT_SEL
    EXPECT_TRUE(cmic(0x4a8) & (1u << 30));      // PORT_TYPE: the second internal bus
    EXPECT_EQ((cmic(0x4dc) >> 16) & 0x1f, 0u);  // _31_28, PHY_ID_2: address 0
    ASSERT_EQ(soc_linkscan_register(0, countCallout), 0);
    soc_intr_enable(0, IRQ_LINK_STAT_MOD);
    ASSERT_EQ(soc_linkscan_config(0, ports({30}), pbmp_t{}), 0);
    sal_usleep(30000);
    EXPECT_EQ(cmic(0x140), 0u);
    EXPECT_EQ(board::controlExecute("phy 30 partner auto 1000full 1000half pause_tx pause_rx"),
              "phy 30 partner set");
    for (int i = 0; i < 1000 && callouts == 0; ++i) sal_usleep(5000);
    EXPECT_EQ(cmic(0x140), 1u << 30);
    EXPECT_EQ(callouts, 1);
    // Losing the link must be reported as well as gaining it, so a second callout is awaited.
    EXPECT_EQ(board::controlExecute("phy 30 partner none"), "phy 30 partner set");
    for (int i = 0; i < 1000 && callouts == 1; ++i) sal_usleep(5000);
    EXPECT_EQ(cmic(0x140), 0u);
    EXPECT_EQ(callouts, 2);
}

TEST_F(LinkTest, PausesNestAndTransactionsNeverOverlapAPass) {
    probed();
    ASSERT_EQ(soc_linkscan_hw_init(0), 0);
    ASSERT_EQ(soc_linkscan_config(0, ports({6, 24, 53}), pbmp_t{}), 0);
    // Two pauses need two continues: after the first one the scan must still be off.
    soc_linkscan_pause(0);
    soc_linkscan_pause(0);
    soc_linkscan_continue(0);
    EXPECT_FALSE(scanning());
    soc_linkscan_continue(0);
    EXPECT_TRUE(scanning());
    EXPECT_EQ(cmic(0x4a0), 0x10001u);  // the status register
    uint64_t before = chip::switchChip().miim().counts().scanPasses;
    // Transactions compete with an enabled scan here; the model counts those started during a
    // pass, and that count has to stay 0.
    for (int i = 0; i < 300; ++i) {
        uint16_t v;
        ASSERT_EQ(soc_miim_read(0, 9, 1, &v), 0);
    }
    EXPECT_EQ(chip::switchChip().miim().counts().startedWhileScanning, 0u);
    sal_usleep(20000);  // the scanner runs again once the transactions stop
    EXPECT_GT(chip::switchChip().miim().counts().scanPasses, before);
}

TEST_F(LinkTest, BusyScannerEndsThePauseAfterTheTimeout) {
    probed();
    ASSERT_EQ(soc_linkscan_config(0, ports({6}), pbmp_t{}), 0);
    // The model now reports a pass that does not end, so the pause can return only by its
    // time-out. The unsigned subtraction below stays right if the microsecond clock wraps.
    chip::switchChip().miim().scanBusy(true);
    uint32_t start = sal_time_usecs();
    soc_linkscan_pause(0);
    EXPECT_GE(sal_time_usecs() - start, 20000u);
    EXPECT_NE(
        soctest::messagesOf(DK_CM_ERR).find("soc_linkscan_pause: unit 0: link scan stays busy"),
        std::string::npos);
    // Balances the pause although that one timed out. The busy state is removed before TearDown()
    // stops the scan.
    soc_linkscan_continue(0);
    chip::switchChip().miim().scanBusy(false);
}

}  // namespace
