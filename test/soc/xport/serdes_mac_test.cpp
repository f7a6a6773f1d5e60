// The SerDes driver on MAC-side registers, on the test chip's gports (no dodeca_serdes): its
// state machine and hold times, autonegotiation with a partner that reports an error, the pause
// advertisement, the pair loopback and the settings it refuses.
#include <string>

#include "host/chip/board_phys.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/time.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phydrv.h"
#include "test/soc/xport/testchip.h"
#include "test/support/test_kernel.h"

namespace xporttest {
namespace {

constexpr int kPort = 15;  // ge14, a SerDes port without external PHY; its pair is 15 and 16
constexpr uint32_t kTrace = 0x110000;

class SerdesMac : public TestChip {
  protected:
    std::vector<soc_feature_t> features() override { return {}; }
    void SetUp() override {
        testchip::setFeature(soc_feature_dodeca_serdes, false);
        // No external PHY answers for the port: its SerDes is its PHY.
        cfg_.set("port_phy_addr_ge14", "30");
        TestChip::SetUp();
        ASSERT_EQ(soc_phy_common_init(0), 0);
        ASSERT_EQ(soc_phyctrl_probe(0, kPort), 0);
        ASSERT_EQ(drv().pd_init(0, kPort), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        chip::internalPhy(kPort)->setPartner(chip::LinkPartner{});
        TestChip::TearDown();
    }
    static const phy_driver_t &drv() { return phy_serdes_ge; }
    static void partner(uint32_t abilities) {
        chip::internalPhy(kPort)->setPartner({chip::LinkPartner::Kind::Auto, abilities, 0});
    }
    static int link() {
        int up = -1;
        EXPECT_EQ(drv().pd_link_get(0, kPort, &up), 0);
        return up;
    }
    // Steps the driver 50 ms of target time apart until the trace shows the text (or 20 s
    // pass); the second the step that showed it saw. Target time is held (`time`) and moves only
    // between steps, so the driver's clock is the test's however slowly the host runs.
    static uint32_t stepUntil(qeltest::HeldTargetTime &time, const std::string &text) {
        const uint32_t t0 = sal_time();
        uint32_t at = t0;
        while (trace().find(text) == std::string::npos && sal_time() - t0 < 20) {
            at = sal_time();
            link();
            time.advance(kStepNanos);
        }
        EXPECT_NE(trace().find(text), std::string::npos) << text;
        return at;
    }
    static constexpr uint64_t kStepNanos = 50'000'000;
    static std::string trace() { return soctest::messagesOf(kTrace); }
};

TEST_F(SerdesMac, GigabitPortsWithoutDodecaSerdesGetTheDriver) {
    EXPECT_EQ(phy_port_info[0][kPort].int_pc->pd, &phy_serdes_ge);
    EXPECT_STREQ(phy_serdes_ge.drv_name, "Assumed SERDES Driver");
    soc_port_mode_t mode = 0;
    ASSERT_EQ(drv().pd_ability_get(0, kPort, &mode), 0);
    EXPECT_EQ(mode, 0x303c20u);
    // Init on an xe port is refused.
    EXPECT_EQ(drv().pd_init(0, kXe), SOC_E_UNAVAIL);
}

TEST_F(SerdesMac, ResetHoldsThenSyncMustStayTwoSeconds) {
    qeltest::HeldTargetTime time;
    partner(chip::ability::k1000Full);
    // Reset is held 2 s: no step before then leaves it.
    const uint32_t t0 = sal_time();
    while (sal_time() - t0 < 1) {
        EXPECT_EQ(link(), 0);
        EXPECT_EQ(trace().find("serRESET --> serDOWN"), std::string::npos);
        time.advance(kStepNanos);
    }
    stepUntil(time, "serRESET --> serDOWN (Reset Complete)");
    // The step that releases the reset read the status before: sync comes on a later step.
    const uint32_t synced = stepUntil(time, "serDOWN --> serSYNCOK (Sync OK detected)");
    EXPECT_EQ(link(), 0);
    const uint32_t up = stepUntil(time, "serSYNCOK --> serUP (SYNCOK stable, no AN)");
    EXPECT_GE(up - synced, 2u);
    EXPECT_EQ(link(), 1);
    // The partner goes: the port resets.
    chip::internalPhy(kPort)->setPartner(chip::LinkPartner{});
    EXPECT_EQ(link(), 0);
    EXPECT_NE(trace().find("Unit 0 Port ge14 Serdes RESET (SYNCOK lost)\n"), std::string::npos)
        << trace();
    EXPECT_EQ(field(GPCSCr, kPort, DTRDf), 1u);
}

TEST_F(SerdesMac, AutonegotiationAndARemoteFault) {
    qeltest::HeldTargetTime time;
    partner(chip::ability::k1000Full | chip::ability::kPauseRx);
    ASSERT_EQ(drv().pd_an_set(0, kPort, 1), 0);
    stepUntil(time, "serRESET --> serDOWN");
    soc_port_mode_t mode = 0;
    // Not yet up: -10; the partner's abilities once up.
    EXPECT_EQ(drv().pd_adv_remote_get(0, kPort, &mode), SOC_E_BUSY);
    stepUntil(time, "serAN --> serUP (AN Complete)");
    ASSERT_EQ(drv().pd_adv_remote_get(0, kPort, &mode), 0);
    EXPECT_EQ(mode, 0x820u);  // receive-only pause
    int an = 0, done = 0;
    ASSERT_EQ(drv().pd_an_get(0, kPort, &an, &done), 0);
    EXPECT_EQ(an, 1);
    EXPECT_EQ(done, 1);

    // A partner reporting an autonegotiation error keeps the port in autonegotiation.
    chip::switchChip().faultCommand({"chip-fault", "serdes-partner-fault", std::to_string(kPort)});
    ASSERT_EQ(drv().pd_an_set(0, kPort, 1), 0);
    stepUntil(time, "serAN --> serAN (Remote Fault)");
    EXPECT_EQ(link(), 0);
    EXPECT_EQ(trace().find("serAN --> serUP", trace().find("Remote Fault")), std::string::npos);
    EXPECT_EQ(drv().pd_adv_remote_get(0, kPort, &mode), SOC_E_BUSY);

    // Autonegotiation off: -12.
    ASSERT_EQ(drv().pd_an_set(0, kPort, 0), 0);
    EXPECT_EQ(drv().pd_adv_remote_get(0, kPort, &mode), SOC_E_DISABLED);
}

TEST_F(SerdesMac, PauseAdvertisement) {
    struct Case {
        soc_port_mode_t set;
        uint32_t pause, asmdr;
        soc_port_mode_t back;
    } cases[] = {
        {0x20, 0, 0, 0x20},
        {0x420, 0, 1, 0x420},
        {0x820, 1, 1, 0x820},  // receive only: PAUSE and ASMDR
        {0xc20, 1, 0, 0xc20},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(drv().pd_adv_local_set(0, kPort, c.set), 0);
        EXPECT_EQ(field(ANNPGr, kPort, PAUSEf), c.pause) << c.set;
        EXPECT_EQ(field(ANNPGr, kPort, ASMDRf), c.asmdr) << c.set;
        EXPECT_EQ(field(ANNPGr, kPort, FDf), 1u);
        EXPECT_EQ(field(GMACC0r, kPort, SRSTf), 0u);
        soc_port_mode_t mode = 0;
        ASSERT_EQ(drv().pd_adv_local_get(0, kPort, &mode), 0);
        EXPECT_EQ(mode, c.back);
    }
    EXPECT_EQ(drv().pd_adv_local_set(0, kPort, 0x810), SOC_E_UNAVAIL);
}

TEST_F(SerdesMac, LoopbackOfAPairLivesOnItsEvenPort) {
    ASSERT_EQ(drv().pd_lb_set(0, 16, 1), 0);
    EXPECT_EQ(field(GPCSCr, kPort, EWRAPf), 1u);
    EXPECT_EQ(field(GPCSCr, 16, EWRAPf), 0u);
    for (int port : {kPort, 16}) {
        int lb = 0;
        ASSERT_EQ(drv().pd_lb_get(0, port, &lb), 0);
        EXPECT_EQ(lb, 1) << port;
    }
    ASSERT_EQ(drv().pd_lb_set(0, kPort, 0), 0);
    int lb = 1;
    ASSERT_EQ(drv().pd_lb_get(0, 16, &lb), 0);
    EXPECT_EQ(lb, 0);
}

TEST_F(SerdesMac, SettingsAndADisabledPort) {
    EXPECT_EQ(drv().pd_duplex_set(0, kPort, 0), SOC_E_UNAVAIL);
    EXPECT_EQ(drv().pd_speed_set(0, kPort, 100), SOC_E_CONFIG);
    EXPECT_EQ(drv().pd_interface_set(0, kPort, soc_port_if_t(6)), SOC_E_UNAVAIL);
    EXPECT_EQ(drv().pd_interface_set(0, kPort, soc_port_if_t(5)), 0);
    ASSERT_EQ(drv().pd_enable_set(0, kPort, 0), 0);
    int en = 1;
    ASSERT_EQ(drv().pd_enable_get(0, kPort, &en), 0);
    EXPECT_EQ(en, 0);
    // A disabled port stays so through the non-forced resets.
    soctest::clearMessages();
    EXPECT_EQ(drv().pd_duplex_set(0, kPort, 1), 0);
    EXPECT_EQ(drv().pd_speed_set(0, kPort, 1000), 0);
    EXPECT_EQ(trace(), "");
    ASSERT_EQ(drv().pd_enable_set(0, kPort, 1), 0);
    ASSERT_EQ(drv().pd_enable_get(0, kPort, &en), 0);
    EXPECT_EQ(en, 1);
    EXPECT_NE(trace().find("serDISABLED --> serRESET (Reset)"), std::string::npos);
}

}  // namespace
}  // namespace xporttest
