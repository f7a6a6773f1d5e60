// The PHY, COMBO and CABLEdiag commands on unit 0 over the chip model with the switch API
// initialised and the board's PHY map.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/chip/board_phys.h"
#include "host/chip/phy546x.h"
#include "host/os/io/iosys.h"
#include "sal/appl/config.h"
#include "soc/phy/phy.h"
#include "host/chip/miim.h"
#include "test/shell/port_fixture.h"

namespace {

using namespace porttest;

using ShellPhyCmd = ShellPortCmd;

// ge5's PHY a fiber-capable DIR5464 (automatic medium, fiber preferred): a combination PHY.
class ShellComboCmd : public ShellPortCmd {
  protected:
    // The base SetUp calls this just before dsw_init, whose probe picks the PHY's driver. The new
    // identity and the property have to be in place by then, since a later change would leave the
    // driver already chosen.
    void beforeInit() override {
        phy_ = chip::externalPhy(kGe5);
        id0_ = phy_->id0();
        id1_ = phy_->id1();
        phy_->setIdentity(0x0020, 0x60B1);
        sal_config_set("phy_5464S", "1");
    }
    void TearDown() override {
        // The base class goes first, so that it takes the unit down with the PHY the test used.
        // The identity is put back afterwards because the PHY model outlives the test.
        ShellPortCmd::TearDown();
        sal_config_set("phy_5464S", nullptr);
        phy_->setIdentity(id0_, id1_);
    }
    // The result is null if ge5's PHY is not of this model, so callers check it before use.
    std::shared_ptr<chip::Dir546xPhy> dual() {
        return std::dynamic_pointer_cast<chip::Dir546xPhy>(phy_);
    }
    std::shared_ptr<chip::Phy> phy_;
    uint16_t id0_ = 0, id1_ = 0;
};

TEST_F(ShellPhyCmd, MapDumpAndRegisters) {
    const std::string map = show("PHY info");
    ASSERT_EQ(map.find("Phy mapping dump:\n      port   id0   id1  addr iaddr             name"
                       "    timeout\n"),
              0u)
        << map;
    // Two heading lines and one line for each of the 53 ports.
    EXPECT_EQ(countOf(map, "\n"), 2 + 53);  // ge0-ge52
    // ge5 is port 6, since the CPU has number 0 and ge0 number 1. Its external PHY answers at bus
    // address 9 and its intermediate one, the SerDes, at 0x86.
    EXPECT_NE(map.find("  ge5(  6)   143  bc90     9    86          DIR5488     250000\n"),
              std::string::npos);
    EXPECT_EQ(map.find("cpu"), std::string::npos);
    // A port without an intermediate PHY: "ff" in the map, and the int forms skip it.
    const uint8_t iaddr = phy_port_info[0][kGe5].phy_addr_int;
    phy_port_info[0][kGe5].phy_addr_int = 0xff;
    EXPECT_NE(show("PHY info").find("  ge5(  6)   143  bc90     9    ff "), std::string::npos);
    EXPECT_EQ(show("PHY int ge5"), "Port ge5: No intermediate PHY address assigned\n");
    std::string none;
    // The message is the same as for the read above, but a write that cannot be done makes the
    // command fail, while the read succeeds.
    EXPECT_EQ(run("PHY int ge5 0 0x1140", &none), CMD_FAIL);
    EXPECT_EQ(none, "Port ge5: No intermediate PHY address assigned\n");
    phy_port_info[0][kGe5].phy_addr_int = iaddr;
    // The dump: the head line, then eight lines of four registers equal to the PHY model's.
    const std::string dump = show("PHY ge5");
    ASSERT_EQ(dump.find("Port ge5 (PHY addr 0x09): DIR5488 (546X/548X Gigabit PHY Driver)\n"), 0u)
        << dump;
    // One head line and 32 / 4 = 8 lines of registers.
    EXPECT_EQ(countOf(dump, "\n"), 9);
    for (int reg : {0, 2, 3, 4, 5, 9}) {
        char want[32];
        std::snprintf(want, sizeof want, "\t0x%02x: 0x%04x", reg, phyReg(kGe5, reg));
        EXPECT_NE(dump.find(want), std::string::npos) << want;
    }
    // The CPU port has no PHY and is taken out of the bitmap with a notice. What remains is 0x40,
    // bit 6, which is ge5.
    EXPECT_EQ(show("PHY cpu,ge5 2"),
              "Not all ports given have PHY drivers.  Using 0x0000000000000040\n"
              "Port ge5 (PHY addr 0x09) Reg 2: 0x0143\n");
    ASSERT_EQ(run("PHY ge5 0 0x1100"), CMD_OK);
    // The value is written whole and not merged into the register: the two bits given are set, and
    // bit 6, which was not given, is cleared.
    EXPECT_EQ(phyReg(kGe5, 0) & 0x1100, 0x1100);
    EXPECT_EQ(phyReg(kGe5, 0) & 0x0040, 0);  // the speed bit written as 0
    // Port 6's SerDes by its bus address.
    EXPECT_EQ(show("PHY raw 0x86 2"), "\t0x02: 0x0143\n");
    ASSERT_EQ(run("PHY raw 0x86 4 0x01a0"), CMD_OK);
    uint16_t v = 0;
    // The model is read directly here, so the check does not lean on the command that made the
    // write.
    ASSERT_TRUE(chip::internalPhy(kGe5)->read22(4, &v));
    EXPECT_EQ(v, 0x01a0);
    EXPECT_EQ(show("PHY int ge23 3"), "Port ge23 (PHY addr 0x98) Reg 3: 0xbd60\n");
    std::string out;
    // A valid bitmap without a PHY port is not an error, whereas one that cannot be parsed makes
    // the command fail.
    EXPECT_EQ(run("PHY cpu", &out), CMD_OK);
    EXPECT_EQ(out, "Ports specified do not have PHY drivers.\n");
    EXPECT_EQ(run("PHY zz", &out), CMD_FAIL);
    EXPECT_EQ(out, "PHY: ERROR: unrecognized port bitmap: zz\n");
    for (const char *usage : {"PHY", "PHY int", "PHY raw", "PHY raw 0x86"})
        EXPECT_EQ(run(usage, &out), CMD_USAGE) << usage;
}

TEST_F(ShellPhyCmd, Controls) {
    const std::string before = show("PHY control ge23");
    EXPECT_EQ(before.find("Current PHY control settings of ge23 ->\nPreemphasis      = 0x"), 0u)
        << before;
    uint32_t v = 0;
    ASSERT_EQ(run("PHY control ge23 Preemphasis=5"), CMD_OK);
    // The value is read back through the switch API, where control 1 is Preemphasis, so the test
    // covers more than the command's own display.
    ASSERT_EQ(dsw_port_phy_control_get(0, kGe23, 1, &v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_NE(show("PHY control ge23").find("Preemphasis      = 0x5\n"), std::string::npos);
    // A PHY without controls prints nothing.
    EXPECT_EQ(show("PHY control ge5"), "");
    std::string out;
    // ge5's PHY has no controls, yet malformed words for it still get the usage instead of the
    // silent success of the plain query.
    EXPECT_EQ(run("PHY control ge5 =x", &out), CMD_USAGE);
    EXPECT_EQ(run("PHY control ge5 Preemphasis=5 extra", &out), CMD_USAGE);
    EXPECT_EQ(out.find("PHY: Unknown argument extra\n"), 0u) << out;
}

TEST_F(ShellComboCmd, MediaShownAndSet) {
    const std::string out = show("COMBO ge5");
    EXPECT_EQ(out.find("Port ge5:\nge5:\tCopper medium\n\tenable=1 "), 0u) << out;
    EXPECT_NE(out.find("ge5:\tFiber medium (active)\n"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "\n"), 9);
    // Medium 2 in the read below is fiber. Its settings are kept apart from the copper ones, so
    // the command has to name the medium it writes.
    ASSERT_EQ(run("COMBO ge5 fiber Autoneg_Enable=1 Autoneg_Advert=1000,pause"), CMD_OK);
    soc_phy_config_t cfg{};
    ASSERT_EQ(
        dsw_port_medium_config_get(0, kGe5, 2, reinterpret_cast<dsw_port_medium_config_t *>(&cfg)),
        0);
    EXPECT_EQ(cfg.autoneg_enable, 1);
    // 0xc20 is 0x20 for 1000 full and 0xc00 for the two pause bits.
    EXPECT_EQ(cfg.autoneg_advert & 0xc20u, 0xc20u);  // 1000 full with pause
    const std::string fiber = show("COMBO ge5 f");
    // The display from before is compared with the one after, so a -1 that was stored as a speed
    // would show up.
    ASSERT_EQ(run("COMBO ge5 fiber Force_Speed=-1"), CMD_OK);  // -1: not given
    EXPECT_EQ(show("COMBO ge5 f"), fiber);
    EXPECT_EQ(fiber.find("Port ge5:\nge5:\tFiber medium (active)\n"), 0u) << fiber;
    std::string msg;
    // Each of these is refused with the usage: a value out of range, an empty assignment, an
    // unknown medium and an unknown watch word.
    EXPECT_EQ(run("COMBO ge5 copper MAster=2", &msg), CMD_USAGE);
    EXPECT_EQ(run("COMBO ge5 copper =", &msg), CMD_USAGE);
    EXPECT_EQ(run("COMBO ge5 sideways", &msg), CMD_USAGE);
    EXPECT_EQ(run("COMBO ge5 watch maybe", &msg), CMD_USAGE);
    // The blade ports' SerDes keeps no copper configuration.
    EXPECT_EQ(show("COMBO ge23 c"), "Port ge23:\nge23:\tERROR(copper): Invalid configuration\n");
}

TEST_F(ShellComboCmd, WatchCountsMediumChanges) {
    auto d = dual();
    ASSERT_TRUE(d != nullptr);
    // The test begins with a copper link that is up, so that the later move to fiber is one change
    // from a known state. Without the wait below, the copper medium coming up could be counted as
    // well.
    ASSERT_TRUE(chip::setPortPartner(kGe5, autoPartner()));
    ASSERT_EQ(run("PORT ge5 Enable=true"), CMD_OK);
    ASSERT_EQ(run("LINKscan SwPortBitMap=ge5 Interval=10000"), CMD_OK);
    ASSERT_TRUE(waitFor(
        [&] { return show("COMBO ge5 c").find("Copper medium (active)") != std::string::npos; }));
    EXPECT_EQ(show("COMBO ge5 watch on"), "Port ge5: Medium change watch is ON\n");
    // Turning the watch on twice must not report a change twice; the single line expected from the
    // capture below proves it.
    EXPECT_EQ(show("COMBO ge5 watch on"), "Port ge5: Medium change watch is ON\n");
    // The expected text follows the command's output letter for letter, its spelling included.
    EXPECT_EQ(show("COMBO ge5 watch"),
              "Port ge5: Medium status change watch is  ON. Medim changed 0 times\n");
    std::string seen;
    {
        qeltest::CaptureStdout cap;
        // The link-scan thread writes through the global output: into this capture.
        const int global = ioGlobalStdGet(vx::STD_OUT);
        ioGlobalStdSet(vx::STD_OUT, ioTaskStdGet(0, vx::STD_OUT));
        // The fiber side gets its partner before the copper cable is pulled, so the PHY has a
        // medium to move to.
        d->setFiberPartner(true);
        chip::Cable none;
        none.present = false;
        d->setCable(none);
        // Polled without the shell, whose own capture would take the callback's line.
        waitFor([&] {
            int medium = 0;
            return dsw_port_medium_get(0, kGe5, &medium) == 0 && medium == 2;
        });
        // The medium can read as fiber before the link-scan thread has printed its line, so the
        // text is waited for separately.
        waitFor([&] { return cap.text().find("Fiber\n") != std::string::npos; });
        seen = cap.text();
        // The global output goes back while the capture still exists, so the link-scan thread is
        // not left writing to a descriptor that has been closed.
        ioGlobalStdSet(vx::STD_OUT, global);
    }
    EXPECT_EQ(countOf(seen, "Unit 0: ge5: Active medium switched to Fiber\n"), 1) << seen;
    EXPECT_EQ(show("COMBO ge5 watch"),
              "Port ge5: Medium status change watch is  ON. Medim changed 1 times\n");
    EXPECT_EQ(show("COMBO ge5 watch off"), "Port ge5: Medium change watch is OFF\n");
    EXPECT_EQ(show("COMBO ge5 w"), "Port ge5: Medium status change watch is OFF.\n");
}

TEST_F(ShellPhyCmd, CableDiagnostics) {
    auto d = std::dynamic_pointer_cast<chip::Dir546xPhy>(chip::externalPhy(kGe5));
    ASSERT_TRUE(d != nullptr);
    chip::Cable cable;
    cable.metres = 30;
    // pairs[1] is pair B in the output. It is broken at 12 metres while the cable as a whole is 30
    // metres long, so the length shown must come from the pair.
    cable.pairs[1].fault = chip::CablePair::Fault::Open;
    cable.pairs[1].metres = 12;
    d->setCable(cable);
    const std::string out = show("CABLEdiag ge5");
    EXPECT_EQ(out.find("port ge5: cable "), 0u) << out;
    EXPECT_NE(out.find("(4 pairs"), std::string::npos) << out;
    EXPECT_NE(out.find("\tpair A Ok, length "), std::string::npos) << out;
    EXPECT_NE(out.find("\tpair B Open, length 12 meters\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tpair D "), std::string::npos) << out;
    std::string both;
    // ge23 cannot be diagnosed, but that is reported for the port alone and the command still
    // succeeds for the list.
    EXPECT_EQ(run("CABLEdiag ge5,ge23", &both), CMD_OK);
    EXPECT_NE(both.find("CABLEdiag: ERROR: port ge23: Feature unavailable\n"), std::string::npos)
        << both;
    EXPECT_EQ(run("CABLEdiag", &both), CMD_USAGE);
}

// The clause-45 forms over ge5 and ge6 marked as clause-45 PHYs (the board has none; the bus
// carries the frames, which the model's log shows).
// A number word that is no integer gets the usage, and nothing reaches the MDIO bus: never a
// write of what a partial conversion made of it.
TEST_F(ShellPhyCmd, BadNumberWordsWriteNothing) {
    // With this flag ge6 takes the clause-45 form, whose extra number is the device address, so
    // the last line of the list tests a bad data word there.
    phy_port_info[0][kGe6].phy_flags |= PHY_FLAGS_C45;
    chip::MiimEngine &m = chip::switchChip().miim();
    // The bad word moves through the positions: bus address, register, device address and data.
    // "08" is among them because a leading 0 means octal in C, where 8 is no digit.
    for (const char *line : {"PHY raw 0x86 4 0x01ag", "PHY raw zz 4 0x01a0", "PHY raw 0x86 4q 1",
                             "PHY raw 0x86 08 1", "PHY raw c45 0x86 1z 0 1", "PHY ge5 0 0x11zz",
                             "PHY ge5 zz 0x1100", "PHY int ge5 0 1x", "PHY ge6 0 1 0x4g"}) {
        // The log is emptied for each line, so a write found below belongs to the line under test.
        m.clearLog();
        m.setLogging(true);
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
        m.setLogging(false);
        EXPECT_EQ(out.rfind("Usage (PHY): Parameters: ", 0), 0u) << line << "\n" << out;
        // Reads may appear in the log. What must not appear is a write.
        for (const std::string &l : m.log())
            EXPECT_NE(l.rfind("write", 0), 0u) << line << ": " << l;
    }
    phy_port_info[0][kGe6].phy_flags &= ~PHY_FLAGS_C45;
    // Well-formed words of the shell's other forms still write.
    ASSERT_EQ(run("PHY raw 0x86 4 0b110100000"), CMD_OK);
    // 0b110100000 is 256 + 128 + 32 = 416, or 0x01a0.
    uint16_t v = 0;
    ASSERT_TRUE(chip::internalPhy(kGe5)->read22(4, &v));
    EXPECT_EQ(v, 0x01a0);
}

TEST_F(ShellPhyCmd, ClauseFortyFiveForms) {
    phy_port_info[0][kGe5].phy_flags |= PHY_FLAGS_C45;
    phy_port_info[0][kGe6].phy_flags |= PHY_FLAGS_C45;
    const std::string dump = show("PHY ge5");
    // Without a device address the command goes through four devices, both for the full dump and
    // for a single register.
    EXPECT_EQ(countOf(dump, "\nDevAd = "), 4) << dump;
    EXPECT_NE(dump.find("\nDevAd = 4(DEV_PHYXS)\n\t0x0000: 0x"), std::string::npos) << dump;
    const std::string one = show("PHY ge5 2");
    EXPECT_EQ(countOf(one, "Port ge5 (PHY addr 0x09) DevAd "), 4) << one;
    EXPECT_NE(one.find("DevAd 3(DEV_PCS) Reg 0x0002: 0x"), std::string::npos) << one;
    std::string out;
    // A device address given on the line is checked on its own: 4 is refused here, although the
    // dump above lists that device.
    EXPECT_EQ(run("PHY ge5 0 4", &out), CMD_FAIL);
    EXPECT_EQ(out, "\nERROR: Port ge5: Invalid DevAd 4\n");
    // A later port's success does not hide the refusal.
    EXPECT_EQ(run("PHY ge5,ge7 0 4 0x1140", &out), CMD_FAIL);
    EXPECT_EQ(out, "\nERROR: Port ge5: Invalid DevAd 4\n");
    chip::MiimEngine &m = chip::switchChip().miim();
    m.clearLog();
    m.setLogging(true);
    // The words are register 0, device 1 and data 0x40. Each of the two ports should cause one
    // such write on the bus, hence the count of 2 below.
    const int rv = run("PHY ge5,ge6 0 1 0x40", &out);
    m.setLogging(false);
    EXPECT_EQ(rv, CMD_OK) << out;
    int writes = 0;
    for (const std::string &l : m.log())
        if (l.rfind("write c45 ", 0) == 0 &&
            l.find(" dev 1 reg 0x0000 data 0x0040") != std::string::npos)
            ++writes;
    EXPECT_EQ(writes, 2);
    // The flags live in the shared PHY table, so they are cleared for the tests that expect the
    // clause-22 forms.
    phy_port_info[0][kGe5].phy_flags &= ~PHY_FLAGS_C45;
    phy_port_info[0][kGe6].phy_flags &= ~PHY_FLAGS_C45;
}

}  // namespace
