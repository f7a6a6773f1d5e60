// The DIR546x driver over the board's dual-media PHY models: init and the reset set-up, medium
// selection, the per-medium operations, and cable diagnostics by the test engine and by the
// echo canceller.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/os/kernel/kernel.h"
#include "host/chip/phy546x.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/phy/link.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy546x.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyreg.h"
#include "soc/phy/serdes.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

using Log = std::vector<std::string>;

// Tests work from two sides: driver calls such as soc_phyctrl_init() change or read the port,
// while control() and the chip model change what the PHY sees on its line. A check then compares
// driver state, PHY registers or logged messages with the expected outcome.
class Phy546xTest : public phytest::PhyTest {
  protected:
    void SetUp() override {
        phytest::PhyTest::SetUp();
        boardAddresses();
    }
    // Undoes line faults and power-downs on the PHY models before the base class shuts down. Ports
    // whose PHY is another model give a null pointer from dual() and are passed over.
    void TearDown() override {
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (auto d = dual(w.port)) {
                d->restoreLine();
                d->powerOn();
            }
        }
        phytest::PhyTest::TearDown();
    }
    // Null when the port's external PHY is not of this model. The tests that dereference the
    // result directly use port 48, which has one.
    static std::shared_ptr<chip::Dir546xPhy> dual(int port) {
        return std::dynamic_pointer_cast<chip::Dir546xPhy>(chip::externalPhy(port));
    }
    static std::string control(const std::string &line) { return board::controlExecute(line); }
    // Checks that the probe picked this driver before running init. It may be called again in one
    // test after identity() has changed the PHY, since it probes anew. A failed ASSERT leaves just
    // this helper, not the calling test.
    void bringUp(int port) {
        ASSERT_EQ(soc_phyctrl_probe(0, port), 0);
        ASSERT_EQ(info(port).ext_pc->pd, &phy_5464drv_ge);
        ASSERT_EQ(soc_phyctrl_init(0, port), 0);
    }
    // Reads through the driver's own access routine: flags select the register block
    // (PHY_REG_1000X for the fiber side), bank selects the shadow or expansion register behind r.
    uint16_t reg(int port, uint32_t flags, uint16_t bank, uint8_t r) {
        uint16_t v = 0;
        EXPECT_EQ(phy_reg_ge_read(0, info(port).ext_pc, flags, bank, r, &v), 0);
        return v;
    }
    // Register 0x1c returns the selector above the ten data bits, so it is masked off. Shadow 0x0D
    // holding 0x10 reads back as (0x0D << 10) | 0x10 = 0x3410, the form seen in the shadow dump.
    uint16_t shadow(int port, uint16_t s) { return reg(port, 0, s, 0x1c) & 0x3ff; }
    // A partner on the copper line and the link once it has settled.
    void linkUp(int port, const std::string &partner) {
        ASSERT_EQ(control("phy " + std::to_string(port) + " partner " + partner).find("error"),
                  std::string::npos);
        int link = 0;
        // Up to 100 polls 5 ms apart. They go through the driver's link_get, so they also have its
        // side effects, such as a change of medium on a port with automatic medium.
        for (int i = 0; i < 100 && !link; ++i) {
            sal_usleep(5000);
            ASSERT_EQ(soc_phyctrl_link_get(0, port, &link), 0);
        }
        ASSERT_EQ(link, 1);
    }
    // The report starts zeroed, so fields that a refused test does not fill read as 0.
    cable_diag_report_t diag(int port, int expected) {
        cable_diag_report_t r{};
        EXPECT_EQ(soc_phyctrl_cable_diag(0, port, &r), expected);
        return r;
    }
};

// Values for the two identifier registers. In the second one, bits 9-4 are the model and bits 3-0
// the revision: 0x60B1 is model 0x0B revision 1, and 0x60B0 is revision 0 of the same model.
constexpr uint16_t k5464 = 0x0020, k5464Rev1 = 0x60B1, k5464Rev0 = 0x60B0, k5478 = 0x0143,
                   k5478Id1 = 0xBC80;
constexpr uint32_t DK_PHY = 0x40000;

// Counts over all messages kept since the last clear. Tests that care about one call take the
// count before it and compare the difference.
int count(const std::string &what) {
    return soctest::countOf(soctest::messagesOf(DK_PHY), what);
}

TEST_F(Phy546xTest, BoardPortInitCopperOverSgmii) {
    bringUp(48);
    phy_ctrl_t *pc = info(48).ext_pc;
    // Comparing the masked flags with COPPER alone also proves that FIBER and PASSTHRU are clear.
    EXPECT_EQ(info(48).phy_flags & (PHY_FLAGS_COPPER | PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU),
              PHY_FLAGS_COPPER);
    EXPECT_EQ(pc->interface, SOC_PORT_IF_SGMII);
    EXPECT_EQ(pc->fiber.enable, 0);
    EXPECT_EQ(pc->automedium, 0);
    EXPECT_EQ(reg(48, PHY_REG_1000X, 0, 0) & 0x0800, 0);
    EXPECT_EQ(shadow(48, 0x1E) & 0x011F, 0x0004);
    EXPECT_EQ(shadow(48, 0x1B) & 0x0040, 0x0040);
    EXPECT_EQ(reg(48, 0, 0, 0x10) & 0x0021, 0x0021);
    EXPECT_EQ(reg(48, 0, 0, 0x18) & 0x4000, 0x4000);  // auxiliary shadow 0
    EXPECT_EQ(shadow(48, 0x0D), 0x10);
    EXPECT_EQ(shadow(48, 0x0E), 0x63);
    EXPECT_EQ(shadow(48, 0x09), 0x008);
    EXPECT_EQ(reg(48, 0, 0x0F04, 0x15), 0);
    EXPECT_EQ(reg(48, 0, 2, 0x18) & 0xE040, 0xE040);
    EXPECT_EQ(shadow(48, 0x02) & 0x0002, 0x0002);
    // The SerDes holds the copper stop: a MAC disable sent to it directly powers it down.
    phy_ctrl_t *serdes = info(48).int_pc;
    ASSERT_NE(serdes, nullptr);
    EXPECT_TRUE(serdes->stop & PHY_STOP_COPPER);
    // The copper stop by itself does not block frames. Adding the MAC-disabled reason does, and
    // taking back that one reason is enough for frames to pass again.
    EXPECT_TRUE(chip::portPassesFrames(48));
    EXPECT_EQ(serdes->pd->pd_notify(0, 48, phyEventStop, PHY_STOP_MAC_DISABLED), 0);
    EXPECT_FALSE(chip::portPassesFrames(48));
    EXPECT_EQ(serdes->pd->pd_notify(0, 48, phyEventResume, PHY_STOP_MAC_DISABLED), 0);
    EXPECT_TRUE(chip::portPassesFrames(48));
}

TEST_F(Phy546xTest, Dir5461WithoutTheVariantFailsInit) {
    // Model 0x0C. The probe accepts it, and the missing variant is noticed at init.
    identity(chip::externalPhy(48), k5464, 0x60C1);
    ASSERT_EQ(soc_phyctrl_probe(0, 48), 0);
    EXPECT_EQ(soc_phyctrl_init(0, 48), SOC_E_FAIL);
    ASSERT_EQ(control("phy 48 variant S on"), "phy 48 variant S on");
    // Init is repeated without a new probe: the failed init left the port in a state from which it
    // can be tried again.
    ASSERT_EQ(soc_phyctrl_init(0, 48), 0);
    EXPECT_EQ(info(48).ext_pc->fiber.enable, 0);  // copper only
    EXPECT_TRUE(info(48).phy_flags & PHY_FLAGS_COPPER);
}

TEST_F(Phy546xTest, ModelQuirksLinkDownAndShadowDump) {
    // A DIR5461 reporting model 0x0D is a 0x0C from init on.
    identity(chip::externalPhy(48), k5464, 0x60D1);
    ASSERT_EQ(control("phy 48 variant S on"), "phy 48 variant S on");
    bringUp(48);
    EXPECT_EQ(info(48).ext_pc->phy_model, 0x0C);
    EXPECT_NE(soctest::messagesOf(DK_PHY).find("type=5461S"), std::string::npos);
    // The link-down event resets only a DIR5464 rev 0 on copper.
    for (uint16_t id1 : {k5464Rev1, k5464Rev0}) {
        identity(chip::externalPhy(48), k5464, id1);
        bringUp(48);
        // Taken after bringUp(), whose init logs a reset set-up of its own, so the difference
        // belongs to the link-down event.
        int setups = count("_phy_5464_reset_setup");
        EXPECT_EQ(soc_phyctrl_linkdn_evt(0, 48), 0);
        EXPECT_EQ(count("_phy_5464_reset_setup") - setups, id1 == k5464Rev0 ? 1 : 0);
        // An absolute count, which works because revision 1 comes first in the list: it must leave
        // 0 behind, and revision 0 then makes it 1.
        EXPECT_EQ(count("5464_link_down: port=48 activated"), id1 == k5464Rev0 ? 1 : 0);
    }
    // The dump shows auxiliary shadows with bits above the selector, shadows and expansion
    // registers that are not zero.
    soctest::clearMessages();
    phy_5464_shadow_dump(0, 48);
    std::string out = printed();
    // Matches by prefix: a four-digit value starting with 4 has bit 14 set, whatever its lower
    // digits are.
    EXPECT_NE(out.find("0x18[0x0]=0x4"), std::string::npos);  // auxiliary shadow 0, bit 14
    EXPECT_EQ(out.find("0x18[0x1]="), std::string::npos);
    EXPECT_NE(out.find("0x1c[0xd]=0x3410"), std::string::npos);  // the LED shadow
    EXPECT_EQ(out.find("0x17[0x4]="), std::string::npos);        // 0x0F04: 0
}

class Phy546xMediumTest : public Phy546xTest {
  protected:
    // Port 48 as a fiber-capable DIR5464: automatic medium, fiber preferred.
    void SetUp() override {
        // Config and identity are set, but the port is not brought up, so that a test can still
        // change the config that init reads.
        Phy546xTest::SetUp();
        cfg_.set("phy_5464S", "1");
        identity(chip::externalPhy(48), k5464, k5464Rev1);
    }
    // Returns the result code and drops the link state: these tests watch the change of medium
    // that the poll makes on the way.
    int poll() {
        int link = 0;
        return soc_phyctrl_link_get(0, 48, &link);
    }
};

TEST_F(Phy546xMediumTest, LinkPollsSwitchTheMedium) {
    bringUp(48);
    // A reference, so the checks below see what each poll changes, and the test can force copper
    // by setting a flag through it.
    uint32_t &f = info(48).phy_flags;
    EXPECT_EQ(f & (PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU), PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU);
    EXPECT_EQ(info(48).ext_pc->automedium, 1);
    EXPECT_EQ(shadow(48, 0x1E) & 0x011F, 0x0007);
    // Copper energy alone (0x1F bits 5-4 = 10b).
    ASSERT_EQ(control("phy 48 partner auto 1000full"), "phy 48 partner set");
    EXPECT_EQ(shadow(48, 0x1F) & 0x30, 0x20);
    // logOf() collects the register accesses made inside the lambda, so the writes examined below
    // are those of this single poll.
    Log log = logOf([&] { EXPECT_EQ(poll(), 0); });
    EXPECT_NE(soctest::messagesOf(DK_PHY).find("_phy_5464_link_auto_detect: u=0 p=48 [F->C]"),
              std::string::npos);
    EXPECT_EQ(
        f & (PHY_FLAGS_COPPER | PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU | PHY_FLAGS_MEDIUM_CHANGED),
        PHY_FLAGS_COPPER | PHY_FLAGS_MEDIUM_CHANGED);
    Log w = writes(log);
    // The value is 0x3410, as the dump shows shadow 0x0D, with bit 15 added for a write: 0xb410.
    EXPECT_NE(std::find(w.begin(), w.end(), "1c=b410"), w.end());  // the set-up's LED shadow
    EXPECT_EQ(count("_phy_5464_reset_setup: u=0 p=48 medium=COPPER"), 1);
    EXPECT_EQ(reg(48, 0, 0, 9) & 0x0300, 0x0300);  // copper_config's 1000half and full
    // The next poll changes nothing but the flag and 0x1E bits 2-1.
    log = logOf([&] { EXPECT_EQ(poll(), 0); });
    // The changed flag lasts for one poll: the poll that switches sets it, and the next one clears
    // it.
    EXPECT_FALSE(f & PHY_FLAGS_MEDIUM_CHANGED);
    EXPECT_EQ(shadow(48, 0x1E) & 0x0006, 0);
    EXPECT_EQ(count("_phy_5464_reset_setup"), 2);  // init's and the switch's
    // A fiber signal: fiber again; forced copper wins over it.
    ASSERT_EQ(control("phy 48 fiber on"), "phy 48 fiber on");
    // Copper still has its partner here, so both media have a signal and the preference for fiber
    // decides.
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(count("_phy_5464_link_auto_detect: u=0 p=48 [C->F]"), 1);
    EXPECT_EQ(f & (PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU | PHY_FLAGS_COPPER),
              PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU);
    // Set directly in the port's flags. The fiber signal is still on, so the move to copper can
    // come from this flag alone.
    f |= PHY_FLAGS_FORCED_COPPER;
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(f & PHY_FLAGS_COPPER);
    // The first switch at the start of the test and the forced one make two.
    EXPECT_EQ(count("[F->C]"), 2);
}

TEST_F(Phy546xMediumTest, FiberDetectValues) {
    // The bad value passes the probe and is refused by init, which reads the setting.
    cfg_.set("phy_fiber_detect", "2");
    ASSERT_EQ(soc_phyctrl_probe(0, 48), 0);
    EXPECT_EQ(soc_phyctrl_init(0, 48), SOC_E_CONFIG);
    cfg_.set("phy_fiber_detect", "-4");
    // A negative value is accepted, and init runs again without a new probe. Bit 0x0100 of shadow
    // 0x1E, clear after the default init in LinkPollsSwitchTheMedium, is now set.
    ASSERT_EQ(soc_phyctrl_init(0, 48), 0);
    EXPECT_EQ(shadow(48, 0x1E) & 0x0100, 0x0100);
    EXPECT_EQ(shadow(48, 0x0F) & 0x0008, 0x0008);
}

TEST_F(Phy546xMediumTest, ChangedFiberPreferenceFlipsCopperAndSwitches) {
    bringUp(48);
    ASSERT_EQ(control("phy 48 partner auto 1000full"), "phy 48 partner set");
    ASSERT_EQ(control("phy 48 fiber on"), "phy 48 fiber on");
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(info(48).phy_flags & PHY_FLAGS_FIBER);  // both signals: fiber preferred
    soc_phy_config_t cfg = {};
    // Reads the whole fiber configuration first, so that the set below changes nothing but the two
    // fields edited here.
    ASSERT_EQ(soc_phyctrl_medium_config_get(0, 48, 2, &cfg), 0);
    cfg.preferred = 0;
    cfg.autoneg_advert = 0xC3F;
    EXPECT_EQ(soc_phyctrl_medium_config_set(0, 48, 2, &cfg), 0);
    phy_ctrl_t *pc = info(48).ext_pc;
    // Just one medium can be preferred: clearing the preference of fiber gives it to copper.
    EXPECT_EQ(pc->copper.preferred, 1);
    // The advertisement is cut down to what fiber can offer: 0xC3F becomes 0xC20, and the low five
    // bits are dropped.
    EXPECT_EQ(pc->fiber.autoneg_advert, 0xC20u);
    // No poll has run since the set, so the set itself made the switch. Both signals are still
    // present.
    EXPECT_TRUE(info(48).phy_flags & PHY_FLAGS_COPPER);  // bit 5 alone decides now
    EXPECT_EQ(count("[F->C]"), 1);
    EXPECT_EQ(soc_phyctrl_medium_config_get(0, 48, 3, &cfg), SOC_E_PARAM);
}

// Per medium: copper on board port 48 (a DIR5488), and fiber served by the PHY itself on port 3
// (no SerDes; its default address 4 reaches port 49's PHY, a fiber-capable DIR5464 here).
TEST_F(Phy546xTest, OperationsPerMedium) {
    cfg_.set("phy_5464S", "1");
    identity(chip::externalPhy(49), k5464, k5464Rev1);
    bringUp(48);
    bringUp(3);
    ASSERT_EQ(info(3).phy_flags & (PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU), PHY_FLAGS_FIBER);
    ASSERT_EQ(info(3).ext_pc->interface, SOC_PORT_IF_GMII);
    phy_ctrl_t *cu = info(48).ext_pc, *fx = info(3).ext_pc;
    int v = 0;
    soc_port_mode_t mode = 0;
    // The rows are steps of one sequence, not independent cases: link state, flags and settings
    // carry over. The mdix status row, for example, reads the crossover forced by the row before
    // it, so rows cannot be reordered freely.
    struct Case {
        const char *what;
        std::function<void()> before;
        std::function<int()> op;
        int rv;
        std::function<void()> after;
    };
    const std::vector<Case> cases = {
        {"mdix ForcedXover at 1000", [&] { linkUp(48, "auto 1000full"); },
         [&] { return soc_phyctrl_mdix_set(0, 48, 3); }, SOC_E_UNAVAIL,
         [&] { EXPECT_EQ(cu->copper.mdix, 0); }},
        {"mdix_get at 1000 after ForcedAuto", [&] { ASSERT_EQ(soc_phyctrl_mdix_set(0, 48, 1), 0); },
         [&] { return soc_phyctrl_mdix_get(0, 48, &v); }, 0,
         [&] {
             // At 1000 the reported mode is 0 although the stored setting is 1; the get follows
             // the link, the setting is kept for later.
             EXPECT_EQ(v, 0);
             EXPECT_EQ(cu->copper.mdix, 1);
             EXPECT_EQ(reg(48, 0, 7, 0x18) & 0x0200, 0x0200);
         }},
        {"mdix ForcedXover at 100", [&] { linkUp(48, "auto 100full"); },
         [&] { return soc_phyctrl_mdix_set(0, 48, 3); }, 0,
         [&] {
             // The call refused at 1000 succeeds once the link runs at 100, and the stored setting
             // follows.
             EXPECT_EQ(reg(48, 0, 0, 0x10) & 0x4000, 0x4000);
             EXPECT_EQ(reg(48, 0, 0, 0x1E), 0x0080);
             EXPECT_EQ(cu->copper.mdix, 3);
         }},
        {"mdix status forced Xover", [] {}, [&] { return soc_phyctrl_mdix_status_get(0, 48, &v); },
         0, [&] { EXPECT_EQ(v, 1); }},
        {"copper ability without automedium", [] {},
         [&] { return soc_phyctrl_ability_get(0, 48, &mode); }, 0,
         [&] { EXPECT_EQ(mode & 0x80000000u, 0u); }},
        {"fiber adv 0x800", [] {}, [&] { return soc_phyctrl_adv_local_set(0, 3, 0x800); }, 0,
         [&] {
             // Register 4 holds the fiber-side coding, while the driver keeps the caller's mode
             // word, here 0x800.
             EXPECT_EQ(reg(3, PHY_REG_1000X, 0, 4), 0x0180);
             EXPECT_EQ(fx->fiber.autoneg_advert, 0x800u);
         }},
        {"fiber adv 0xC3F", [] {}, [&] { return soc_phyctrl_adv_local_set(0, 3, 0xC3F); }, 0,
         [&] { EXPECT_EQ(fx->fiber.autoneg_advert, 0xC20u); }},
        {"fiber register 4 0x0060",
         [&] { ASSERT_EQ(phy_reg_ge_write(0, fx, PHY_REG_1000X, 0, 4, 0x0060), 0); },
         [&] { return soc_phyctrl_adv_local_get(0, 3, &mode); }, 0,
         [&] { EXPECT_EQ(mode, 0x30u); }},
        {"fiber speed 100 without 100FX", [] {}, [&] { return soc_phyctrl_speed_set(0, 3, 100); },
         SOC_E_CONFIG, [] {}},
        {"fiber speed 100 with 100FX", [&] { info(3).phy_flags |= PHY_FLAGS_100FX; },
         [&] { return soc_phyctrl_speed_set(0, 3, 100); }, 0,
         [&] {
             EXPECT_EQ(soc_phyctrl_speed_get(0, 3, &v), 0);
             EXPECT_EQ(v, 1000);
         }},
        {"fiber half duplex", [] {}, [&] { return soc_phyctrl_duplex_set(0, 3, 0); }, SOC_E_UNAVAIL,
         [] {}},
        {"fiber mdix Auto", [] {}, [&] { return soc_phyctrl_mdix_set(0, 3, 0); }, SOC_E_UNAVAIL,
         [] {}},
        {"fiber remote before autonegotiation", [] {},
         [&] { return soc_phyctrl_adv_remote_get(0, 3, &mode); }, 0, [&] { EXPECT_EQ(mode, 0u); }},
        {"fiber config on a copper-only port", [] {},
         [&] {
             soc_phy_config_t cfg = {};
             return soc_phyctrl_medium_config_get(0, 48, 2, &cfg);
         },
         SOC_E_UNAVAIL, [] {}},
        {"fiber link", [&] { ASSERT_EQ(control("phy 49 fiber on"), "phy 49 fiber on"); },
         [&] {
             int rv = 0;
             // v is shared by the rows and still holds 1000 from the speed row; without this reset
             // the loop would end before its first poll.
             v = 0;
             for (int i = 0; i < 100 && rv == 0 && !v; ++i) {
                 sal_usleep(5000);
                 rv = soc_phyctrl_link_get(0, 3, &v);
             }
             return rv;
         },
         0,
         [&] {
             EXPECT_EQ(v, 1);
             // The link came up through fiber autonegotiation, which the earlier row on the remote
             // advertisement had found not yet done.
             EXPECT_EQ(reg(3, PHY_REG_1000X, 0, 0) & 0x1000, 0x1000);  // fiber autonegotiation
             EXPECT_TRUE(info(3).phy_flags & PHY_FLAGS_FIBER);
         }},
        {"fiber loopback", [] {}, [&] { return soc_phyctrl_loopback_set(0, 3, 1); }, 0,
         [&] { EXPECT_EQ(reg(3, PHY_REG_1000X, 0, 0) & 0x4000, 0x4000); }},
        {"fiber ability with automedium", [] {},
         [&] { return soc_phyctrl_ability_get(0, 3, &mode); }, 0,
         [&] { EXPECT_EQ(mode, 0x80319C20u); }},
        {"interface SGMII kept as chosen", [] {},
         [&] { return soc_phyctrl_interface_set(0, 3, SOC_PORT_IF_SGMII); }, 0,
         [&] {
             soc_port_if_t pif = SOC_PORT_IF_NOCXN;
             EXPECT_EQ(soc_phyctrl_interface_get(0, 3, &pif), 0);
             // The set reports success, but the interface chosen at init stays.
             EXPECT_EQ(pif, SOC_PORT_IF_GMII);
         }},
    };
    // A failed ASSERT inside a before lambda leaves only that lambda; op and after still run, and
    // the trace names the row at fault.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EXPECT_EQ(c.op(), c.rv);
        c.after();
    }
}

class Phy546xHwDiagTest : public Phy546xTest {
  protected:
    // Selects the hardware method before any bring-up.
    void SetUp() override {
        Phy546xTest::SetUp();
        cfg_.set("cable_diag_hw", "1");
    }
    // The identity must be in place before bringUp(), as the probe chooses and describes the PHY
    // by it.
    void fit(uint16_t id1) {
        identity(chip::externalPhy(48), k5464, id1);
        bringUp(48);
    }
};

TEST_F(Phy546xHwDiagTest, EngineResults) {
    // The overall state has its own column because it does not follow from the pairs: the 0x1000
    // row reports 5 for pair A and 0 overall. A length of -1 stands for one that was not measured.
    struct Case {
        const char *what;
        uint16_t id1;
        std::vector<std::string> setup;
        std::string partner;  // "" link down
        int rv, state, npairs;
        std::vector<int> pairState, pairLen;
    };
    const std::vector<Case> cases = {
        {"pair B open at 12 m",
         k5464Rev1,
         {"cable 30 B open 12"},
         "",
         0,
         3,
         4,
         {0, 3, 0, 0},
         {30, 12, 30, 30}},
        {"result word 0x1000",
         k5464Rev1,
         {"cable-engine words 0x1000 0x0505 0x0505"},
         "",
         0,
         0,
         4,
         {5, 0, 0, 0},
         {5, 5, 5, 5}},
        {"100 Mb/s link",
         k5464Rev1,
         {"cable 40"},
         "auto 100full",
         0,
         0,
         2,
         {0, 0, 0, 0},
         {-1, -1, -1, -1}},
        {"gigabit link, revision 0",
         k5464Rev0,
         {"cable-engine words 0x00f1 0x9614 0x1496"},
         "auto 1000full",
         0,
         0,
         4,
         {0, 0, 0, 0},
         {20, 20, 20, 20}},
        {"engine hangs",
         k5464Rev1,
         {"cable-engine hang"},
         "",
         SOC_E_TIMEOUT,
         0,
         4,
         {0, 0, 0, 0},
         {-1, -1, -1, -1}},
        {"a DIR5478", k5478Id1, {}, "", SOC_E_UNAVAIL, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This row differs in the first identifier as well, so fit(), which fills in k5464, cannot
        // be used.
        if (c.id1 == k5478Id1) {
            identity(chip::externalPhy(48), k5478, c.id1);
            bringUp(48);
        } else {
            fit(c.id1);
        }
        for (const std::string &s : c.setup) {
            ASSERT_EQ(control("phy 48 " + s), "phy 48 " + s);
        }
        if (!c.partner.empty()) linkUp(48, c.partner);
        // Counted after the bring-up and the link polls, so the difference covers the cable test
        // alone.
        int setups = count("_phy_5464_reset_setup");
        cable_diag_report_t r = diag(48, c.rv);
        // When the method is refused there is no result to compare, and the numbers in that row
        // are placeholders.
        if (c.rv != SOC_E_UNAVAIL) {
            EXPECT_EQ(r.state, c.state);
            EXPECT_EQ(r.npairs, c.npairs);
            // Stops at the number of pairs reported: at 100 Mb/s that is two, and the last two
            // columns of that row are not looked at.
            for (int i = 0; i < c.npairs; ++i) {
                EXPECT_EQ(r.pair_state[i], c.pairState[size_t(i)]) << "pair " << i;
                EXPECT_EQ(r.pair_len[i], c.pairLen[size_t(i)]) << "pair " << i;
            }
            // The link-down test always ends with the reset set-up; the link-up one never.
            EXPECT_EQ(count("_phy_5464_reset_setup") - setups, c.partner.empty() ? 1 : 0);
        }
        // The rows share one PHY model, so the fault and the partner are removed before the next
        // row.
        dual(48)->restoreLine();
        chip::externalPhy(48)->setPartner(chip::LinkPartner{});
    }
}

TEST_F(Phy546xHwDiagTest, Dir5488HasNoHardwareMethod) {
    // Uses the PHY the board has on this port, without identity(); enabling the hardware method in
    // the config does not help it.
    bringUp(48);
    diag(48, SOC_E_UNAVAIL);
}

TEST_F(Phy546xTest, SoftwareMethodScenarios) {
    // Pair states as the rows use them: 0 is good, 1 open, 2 short, 4 crosstalk and 5 unknown. The
    // identifier comes last with a default, so that the DIR5488 rows can omit it.
    struct Case {
        const char *cable;
        std::string partner;  // "" link down
        int rv;
        std::vector<int> pairState, pairLen;  // lengths +/- 1, 0 exactly
        uint16_t id1 = 0;                     // a DIR5464 (family 2) instead of the DIR5488
    };
    const std::vector<Case> cases = {
        {"30", "", 0, {0, 0, 0, 0}, {30, 30, 30, 30}},
        {"30 A open 25", "", 0, {1, 0, 0, 0}, {25, 30, 30, 30}},
        {"30 crossed C short 7", "", 0, {0, 0, 2, 0}, {30, 30, 7, 30}},
        {"60 A crosstalk B 40", "", 0, {4, 4, 0, 0}, {40, 40, 60, 60}},
        // The noisy pair is never measured: state "Unknown", length 0.
        {"30 noise D", "", 0, {0, 0, 0, 5}, {30, 30, 30, 0}},
        {"50", "auto 1000full", 1, {0, 0, 0, 0}, {50, 50, 50, 50}},
        {"60 A open 55", "", 0, {1, 0, 0, 0}, {55, 60, 60, 60}, k5464Rev1},
        {"80 C crosstalk D 45", "", 0, {0, 0, 4, 4}, {80, 80, 45, 45}, k5464Rev1},
    };
    for (const Case &c : cases) {
        // The loop sets an identity only for rows that name one, which is why the DIR5464 rows
        // stand at the end of the table.
        if (c.id1 != 0) identity(chip::externalPhy(48), k5464, c.id1);
        bringUp(48);
        SCOPED_TRACE(c.cable);
        std::string cable = c.cable;
        // The noise part of a row is a separate command to the board. "30 noise D" is split into
        // "cable 30" and "noise D on".
        bool noisy = cable.find(" noise D") != std::string::npos;
        if (noisy) cable = cable.substr(0, cable.find(" noise D"));
        ASSERT_EQ(control("phy 48 cable " + cable), "phy 48 cable " + cable);
        if (noisy) {
            ASSERT_EQ(control("phy 48 noise D on"), "phy 48 noise D on");
        }
        if (!c.partner.empty()) linkUp(48, c.partner);
        int setups = count("_phy_5464_reset_setup");
        cable_diag_report_t r{};
        // The accesses of the test run are recorded to show afterwards that a linked PHY was not
        // reset.
        Log log = logOf([&] { EXPECT_EQ(soc_phyctrl_cable_diag(0, 48, &r), c.rv); });
        int state = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.pair_state[i], c.pairState[size_t(i)]) << "pair " << i;
            int len = c.pairLen[size_t(i)];
            // Zero means the pair was not measured and must match exactly. Measured lengths may be
            // one off, so 24 to 26 pass for an expected 25.
            if (len <= 0) {
                EXPECT_EQ(r.pair_len[i], len) << "pair " << i;
            } else {
                EXPECT_NEAR(r.pair_len[i], len, 1) << "pair " << i;
            }
            // With this method the overall state is the highest pair state: {4, 4, 0, 0} gives 4,
            // and a noisy pair alone gives 5.
            state = std::max(state, c.pairState[size_t(i)]);
        }
        EXPECT_EQ(r.state, state);
        EXPECT_EQ(r.npairs, 4);
        // A return of 1 is not an error: it marks a test made on a port with link, and the report
        // is filled in as usual.
        if (c.rv == 1) {
            // The linked PHY is left alone: no reset, no set-up after.
            Log w = writes(log);
            EXPECT_EQ(std::count_if(w.begin(), w.end(),
                                    [](const std::string &s) { return s.rfind("00=", 0) == 0; }),
                      0);
            EXPECT_EQ(count("_phy_5464_reset_setup"), setups);
        } else {
            EXPECT_EQ(count("_phy_5464_reset_setup"), setups + 1);
        }
        dual(48)->restoreLine();
        chip::externalPhy(48)->setPartner(chip::LinkPartner{});
    }
}

// Runs the cable test in a second task. The value 1000 means "still running", since the test
// expects another result at the end. The object lives on the stack of the test, so the test waits
// for rv to change before it returns.
struct DiagTask {
    std::atomic<int> rv{1000};
    static void main(void *arg) {
        auto *t = static_cast<DiagTask *>(arg);
        cable_diag_report_t r{};
        t->rv = soc_phyctrl_cable_diag(0, 48, &r);
    }
};

TEST_F(Phy546xTest, SoftwareTestHoldsTheMiiLock) {
    bringUp(48);
    ASSERT_EQ(soc_linkscan_hw_init(0), 0);
    // The scan runs along with everything below, so the cable test, the foreign read and the
    // scanner all compete for the bus.
    pbmp_t scan = {};
    scan.pbits[6 / 32] |= 1u << 6;
    scan.pbits[48 / 32] |= 1u << (48 % 32);
    ASSERT_EQ(soc_linkscan_config(0, scan, pbmp_t{}), 0);
    miim().clearLog();
    miim().setLogging(true);
    DiagTask task;
    int self = 0;
    taskPriorityGet(taskIdSelf(), &self);
    // One step more urgent than the test, as a lower number means a higher priority. The cable
    // test therefore runs ahead whenever both are ready, and the polling sleeps let it in.
    ASSERT_NE(sal_thread_create("cdiag", 65536, self - 1, DiagTask::main, &task), SAL_THREAD_ERROR);
    // A hundred logged accesses show that the cable test is well under way, so the read below
    // meets a lock that is held.
    for (int i = 0; i < 1000 && miim().log().size() < 100; ++i) sal_usleep(1000);
    ASSERT_EQ(task.rv, 1000);  // still running
    uint16_t id = 0;
    // Has to wait until the cable test gives up the lock. It uses another PHY, which shows that
    // the lock covers the bus and not just one port.
    ASSERT_EQ(soc_miim_read(0, 9, 2, &id), 0);  // port 6's PHY
    for (int i = 0; i < 5000 && task.rv == 1000; ++i) sal_usleep(1000);
    miim().setLogging(false);
    EXPECT_EQ(task.rv, 0);
    Log log = miim().log();
    // The first read of port 6's identifier, whereas the reset is searched from the back: the
    // cable test also resets at other times, and its last one closes the run.
    auto other =
        std::find(log.begin(), log.end(), "read c22 external0 addr 9 reg 0x02 data 0x0143");
    std::string runEnd = "write c22 external0 addr 3 reg 0x00 data 0x8000";
    auto end = std::find(log.rbegin(), log.rend(), runEnd);
    ASSERT_NE(other, log.end());
    ASSERT_NE(end, log.rend());
    // Turns the reverse iterator into a forward index. In a log of 10 entries with the match at
    // index 7, rend() - end is 8, and one less is 7.
    EXPECT_GT(other - log.begin(), log.rend() - end - 1);  // after the run's closing reset
    EXPECT_EQ(miim().counts().startedWhileScanning, 0u);
    // TearDown() of this fixture does not stop the scan itself, so the test does.
    soc_linkscan_config(0, pbmp_t{}, pbmp_t{});
}

TEST(CdiagTapDecode, WidthsAndSigns) {
    // A tap is the high word shifted left by 15 plus the low word, sign-extended from a width set
    // by family and tap. Family 1 uses 19 bits: 8 << 15 = 262144 becomes -262144. Family 2 at tap
    // 10 uses 17, so 2 << 15 = 65536 becomes -65536. Late taps are short and ignore the high word:
    // 13 bits for family 3 at tap 130, where 0xFFFF changes nothing, and 14 for family 2 at tap
    // 100. An unknown family gives 0 and error 8.
    struct Case {
        int family, tap;
        uint16_t high, low;
        int32_t value;
        uint16_t err;
    } cases[] = {
        {2, 10, 0x0002, 0x0000, -65536, 0}, {3, 130, 0x0000, 0x1000, -4096, 0},
        {3, 130, 0xFFFF, 0x0FFF, 4095, 0},  {1, 5, 0x0007, 0x7FFF, 262143, 0},
        {1, 5, 0x0008, 0x0000, -262144, 0}, {3, 40, 0x0001, 0x0001, -32767, 0},
        {2, 100, 0x0000, 0x2000, -8192, 0}, {4, 0, 0x0001, 0x0001, 0, 8},
    };
    for (const Case &c : cases) {
        // Cleared for each row, because a good decode is expected to leave it at 0.
        uint16_t err = 0;
        EXPECT_EQ(cdiag_tap_decode(c.family, c.tap, c.high, c.low, &err), c.value)
            << "family " << c.family << " tap " << c.tap;
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
