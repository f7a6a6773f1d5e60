// MAC selection, the MAC mode, the gigabit and 10/100 MAC drivers and the cell drain on unit 0
// over the chip model: the registers each operation leaves, the writes it makes, the PHY events
// it sends and the drain's answers to the queued-cell stalls.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"
#include "sal/core/alloc.h"
#include "soc/counter/counter.h"
#include "soc/error.h"
#include "soc/mac/mac.h"
#include "soc/mac/mac_10g.h"
#include "soc/mac/mac_fe.h"
#include "soc/mac/mac_ge.h"
#include "soc/phy/link.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/chip/dir56218_l3.h"
#include "test/support/l3_test_chip.h"
#include "test/soc/mac/unit_init.h"

namespace {

using chip::SbusBlocks;
namespace L = chip::layout;

// The PHY events the drivers send, as "port event value".
std::vector<std::string> &events() {
    // Built on the first call, so it exists whenever a notification arrives; one vector serves all
    // tests of the process, which is why tests clear it before a sequence they compare.
    static std::vector<std::string> e;
    return e;
}
int recInit(int, int) {
    return 0;
}
// Stores the event as its enum number, so port 6, event 3, value 4 becomes "6 3 4", the form the
// tests compare against. Returning 0 reports success to the caller.
int recNotify(int, int port, soc_phy_event_t event, uint32_t value) {
    events().push_back(std::to_string(port) + " " + std::to_string(int(event)) + " " +
                       std::to_string(value));
    return 0;
}
phy_driver_t recorder() {
    // The empty braces null the hooks that are not set below; a test that needs another PHY
    // operation has to add its recorder here.
    phy_driver_t d = {};
    d.drv_name = "Recording PHY Driver";
    d.pd_init = recInit;
    d.pd_notify = recNotify;
    return d;
}
phy_driver_t rec_driver = recorder();

// Every register write the S-bus serves, while on (an agent that answers nothing itself).
struct WriteLog : chip::SbusAgent {
    std::mutex m;
    bool on = false;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // Runs for messages on the bus, with msg[0] the header, msg[1] the address and msg[2] the
    // data. The length is checked first because a shorter message has no msg[2] to read. The false
    // result leaves the message to be served as usual, so logging does not change what a write
    // does.
    bool serve(chip::SbusBlocks &, uint32_t *msg, int words, bool *) override {
        std::lock_guard<std::mutex> g(m);
        if (on && words >= 3 && L::SCHAN_HEADER::OPCODE.get(msg[0]) == L::WRITE_REG_CMD) {
            writes.push_back({msg[1], msg[2]});
        }
        return false;
    }
};
WriteLog &writeLog() {
    // The static initialiser runs once per process, so the agent joins the bus a single time
    // however many tests call this. It is never deleted, because the bus keeps the pointer after
    // the test that registered it has ended.
    static WriteLog *log = [] {
        auto *l = new WriteLog;
        chip::switchChip().schan().withBus([&](chip::SbusBlocks &b) {
            b.addAgent(l);
            return 0;
        });
        return l;
    }();
    return *log;
}

uint32_t addr(const char *name, int port) {
    // This register is addressed by block: the port's GE_PORT_CONFIG address supplies the block
    // bits and the register's own offset replaces the rest. Ports in the same block therefore
    // reach the same GPORT_CONFIG.
    if (std::strcmp(name, "GPORT_CONFIG") == 0) {
        uint32_t any = SbusBlocks::portRegisterAddress("GE_PORT_CONFIG", port);
        return (any & L::SBUS_ADDRESS::BLOCK.mask()) | L::reg::GPORT_CONFIG::offset;
    }
    // The per-port lookup comes first; 0xffffffff is its "no such register" answer, and then the
    // name is looked up with the number as a plain index.
    uint32_t a = SbusBlocks::portRegisterAddress(name, port);
    return a != 0xffffffffu ? a : SbusBlocks::registerAddress(name, port);
}

uint32_t reg(const char *name, int port) {
    // The filler keeps a failed read from passing as a cleared register. EXPECT is used because
    // ASSERT returns without a value and would not compile in a function that returns one.
    uint32_t v = 0xdeadbeef;
    EXPECT_TRUE(chip::switchChip().sbusRegister(addr(name, port), &v)) << name;
    return v;
}

// Stores the value in the chip model directly, so a test can set up a state without running the
// driver code it is about to check.
void setReg(const char *name, int port, uint32_t v) {
    EXPECT_TRUE(chip::switchChip().setSbusRegister(addr(name, port), v)) << name;
}

// Fixture with an initialised unit whose ports 1 to 53 carry the recording PHY driver, both as
// external and as internal PHY, so the events arrive whichever of the two a port uses.
class MacTest : public mactest::InitialisedUnit {
  protected:
    void SetUp() override {
        mactest::InitialisedUnit::SetUp();
        for (int port = 1; port <= 53; ++port) {
            fit(port, true);
            fit(port, false);
        }
        // Bring-up and fitting may leave events and messages behind; they are dropped here so that
        // a test sees its own.
        events().clear();
        soctest::clearMessages();
        // Puts the agent on the bus before the test body; it stays silent until logged() switches
        // it on.
        writeLog();
    }
    void TearDown() override {
        // Switched off first, so the writes of the teardown itself are not collected.
        writeLog().on = false;
        soc_phyctrl_software_init(0);  // frees the records
        soctest::UnitTest::TearDown();
    }
    // Points a port's external or internal PHY record at a driver. An existing record is kept and
    // just gets a new port and driver, so a test can call this again to swap the driver without
    // leaking the first record.
    void fit(int port, bool external, phy_driver_t *pd = &rec_driver) {
        soc_phy_info_t &pi = phy_port_info[0][port];
        // A reference to the pointer, so the allocation below lands in phy_port_info itself.
        phy_ctrl_t *&slot = external ? pi.ext_pc : pi.int_pc;
        if (slot == nullptr) {
            // Taken from sal_alloc because the record is released by the SOC code's own cleanup or
            // by sal_free, not by delete.
            slot = static_cast<phy_ctrl_t *>(sal_alloc(sizeof(phy_ctrl_t), "test"));
            std::memset(slot, 0, sizeof(*slot));
        }
        slot->port = port;
        slot->pd = pd;
    }
    // Runs f and returns a copy of the register writes made meanwhile, in bus order. The lock is
    // dropped while f runs: serve() takes the same non-recursive mutex for the writes f causes,
    // and holding it here would block them.
    std::vector<std::pair<uint32_t, uint32_t>> logged(auto f) {
        {
            std::lock_guard<std::mutex> g(writeLog().m);
            writeLog().writes.clear();
            writeLog().on = true;
        }
        f();
        std::lock_guard<std::mutex> g(writeLog().m);
        writeLog().on = false;
        return writeLog().writes;
    }
    static std::vector<soctest::Message> &messages() { return soctest::messages(); }
    // Tests the port's bit in the link mask, 32 ports to a word: port 6 is bit 6 of word 0, port
    // 53 would be bit 21 of word 1.
    bool inMask2(int port) {
        pbmp_t m;
        soc_link_mask2_get(0, &m);
        return (m.pbits[port / 32] >> (port % 32)) & 1u;
    }
};

TEST_F(MacTest, ProbeGivesTheGigabitDriverToEveryFrontPort) {
    const mac_driver_t *md = nullptr;
    // Port 0 is refused and the out pointer must stay untouched, hence the null start value and
    // the check after it.
    EXPECT_EQ(soc_mac_probe(0, 0, &md), SOC_E_PARAM);
    EXPECT_EQ(md, nullptr);
    for (int port = 1; port <= 53; ++port) {
        ASSERT_EQ(soc_mac_probe(0, port, &md), 0) << port;
        EXPECT_EQ(md, &soc_mac_ge);
    }
    EXPECT_STREQ(soc_mac_ge.drv_name, "1000Mb MAC Driver");
    EXPECT_STREQ(soc_mac_fe.drv_name, "10Mb/100Mb MAC Driver");
    EXPECT_STREQ(soc_mac_zir.drv_name, "ZIR 10G MAC Driver");
    EXPECT_EQ(soc_mac_zir.md_init, xmac_init);
    EXPECT_EQ(soc_mac_ge.md_control_set, nullptr);
}

// The mode comes from SPEED_SELECT alone: 0 and 3 are gigabit, 1 is 10/100, 2 is 10. The speed
// outside gigabit comes from FE_SUPP.SPEED, 1 for 100 and 0 for 10, so select 2 with SPEED 1
// reports mode 10 but speed 100, while select 0 ignores SPEED.
TEST_F(MacTest, ModeAndSpeedFollowTheSpeedSelect) {
    struct Case {
        uint32_t sel;
        uint32_t feSpeed;
        soc_mac_mode_t mode;
        int speed;
    } cases[] = {
        {0, 1, SOC_MAC_MODE_1000_T, 1000}, {1, 1, SOC_MAC_MODE_10_100, 100},
        {1, 0, SOC_MAC_MODE_10_100, 10},   {2, 0, SOC_MAC_MODE_10, 10},
        {2, 1, SOC_MAC_MODE_10, 100},      {3, 1, SOC_MAC_MODE_1000_T, 1000},
    };
    for (const Case &c : cases) {
        // Packs both inputs in one number: 21 in a failure trace is select 2 with FE speed 1.
        SCOPED_TRACE(c.sel * 10 + c.feSpeed);
        setReg("GE_PORT_CONFIG", 6, L::reg::GE_PORT_CONFIG::SPEED_SELECT.put(c.sel));
        setReg("FE_SUPP", 6, L::reg::FE_SUPP::SPEED.put(c.feSpeed));
        soc_mac_mode_t mode;
        int speed = 0;
        ASSERT_EQ(soc_mac_mode_get(0, 6, &mode), 0);
        EXPECT_EQ(mode, c.mode);
        ASSERT_EQ(soc_mac_speed_get(0, 6, &speed), 0);
        EXPECT_EQ(speed, c.speed);
    }
    EXPECT_EQ(soc_mac_speed_get(0, 6, nullptr), SOC_E_PARAM);
    soc_mac_mode_t mode;
    // Port 0 is an internal error here, unlike the parameter error soc_mac_probe gives for the
    // same port.
    EXPECT_EQ(soc_mac_mode_get(0, 0, &mode), SOC_E_INTERNAL);
}

// Port 1 listens to the S0 field and port 2 to S1. The crossed rows prove that the other field
// does not raise the speed, and port 6 stays at 1000 with S1 set. The generic getter and the
// gigabit driver's getter must agree.
TEST_F(MacTest, PllModeGivesPorts1And2Their2500) {
    namespace G = L::reg::GPORT_CONFIG;
    struct Case {
        int port;
        uint32_t gpc;
        int speed;
    } cases[] = {
        {1, G::PLL_MODE_DEF_S0.bit(), 2500}, {1, G::PLL_MODE_DEF_S1.bit(), 1000},
        {2, G::PLL_MODE_DEF_S1.bit(), 2500}, {2, G::PLL_MODE_DEF_S0.bit(), 1000},
        {6, G::PLL_MODE_DEF_S1.bit(), 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        setReg("GPORT_CONFIG", c.port, c.gpc);
        int speed = 0;
        ASSERT_EQ(soc_mac_speed_get(0, c.port, &speed), 0);
        EXPECT_EQ(speed, c.speed);
        ASSERT_EQ(mac_ge_speed_get(0, c.port, &speed), 0);
        EXPECT_EQ(speed, c.speed);
        // Cleared after each row, since the register belongs to the block and a leftover bit could
        // reach the next port's case.
        setReg("GPORT_CONFIG", c.port, 0);
    }
}

TEST_F(MacTest, ModeChangeToTheCurrentModeOnlyReads) {
    // Two checks complement each other: the register snapshot would miss a write of an unchanged
    // value, and the count of S-channel operations catches it.
    auto before = chip::switchChip().sbusRegisters();
    uint64_t ops = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_1000_T), 0);
    EXPECT_EQ(chip::switchChip().schanStarts() - ops, 1u);  // the speed select's read
    EXPECT_EQ(chip::switchChip().sbusRegisters(), before);
    EXPECT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_10000), SOC_E_CONFIG);
    EXPECT_EQ(soc_mac_mode_set(0, 6, soc_mac_mode_t(7)), SOC_E_INTERNAL);
}

// Pins the register values after init on a front port. GMACC2 is the 96-bit gap in bytes, 96 / 8 =
// 12; MAXFR 0x5EE is 1518 and FE_MAXF 0x5EF is 1519, one more. TMDS is clear in the zero GMACC0,
// which reads back as the TBI interface, and init leaves the MAC disabled.
TEST_F(MacTest, GigabitInitLeavesThePortsRegisters) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    struct Case {
        const char *reg;
        uint32_t value;
    } cases[] = {
        {"GMACC0", 0x0},     {"GMACC1", 0xA1681}, {"GMACC2", 12},      {"PAUSE_CONTROL", 0x2C000},
        {"TEST2", 0},        {"GSA0", 0},         {"GSA1", 0},         {"FE_IPGR", 0x060F},
        {"FE_IPGT", 0x12},   {"FE_MAC1", 0x800C}, {"FE_MAC2", 0x4000}, {"FE_MAXF", 0x5EF},
        {"FE_SUPP", 0x1100}, {"FE_CLRT", 0x370F}, {"ESA0", 0},         {"GE_PORT_CONFIG", 0x20},
        {"EGR_ENABLE", 0x1}, {"MAXFR", 0x5EE},
    };
    for (const Case &c : cases) EXPECT_EQ(reg(c.reg, 6), c.value) << c.reg;
    soc_port_if_t pif;
    ASSERT_EQ(mac_ge_interface_get(0, 6, &pif), 0);
    EXPECT_EQ(pif, SOC_PORT_IF_TBI);
    int enable = 1;
    ASSERT_EQ(mac_ge_enable_get(0, 6, &enable), 0);
    EXPECT_EQ(enable, 0);
}

// Without the external flag port 1 comes up with its PLL bit set and a 16376-byte limit. With it,
// the PLL bit is clear and the limit is 1534, that is 1518 plus the 16 bytes of the stacking
// header. CLR_CNT must be back at 0 when init returns.
TEST_F(MacTest, StackingPortInitByPhyKind) {
    namespace G = L::reg::GPORT_CONFIG;
    struct Case {
        uint32_t flags;
        uint32_t maxfr;
        uint32_t pll;
    } cases[] = {{0, 16376, 1}, {PHY_FLAGS_EXTERNAL, 1534, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // Set before the init call, because the init picks the frame limit and PLL mode from this
        // flag.
        phy_port_info[0][1].phy_flags = c.flags;
        events().clear();
        ASSERT_EQ(mac_ge_init(0, 1), 0);
        EXPECT_EQ(reg("GMACC1", 1), 0xA1081u);
        EXPECT_EQ(reg("MAXFR", 1), c.maxfr);
        uint32_t gpc = reg("GPORT_CONFIG", 1);
        EXPECT_EQ(G::PLL_MODE_DEF_S0.get(gpc), c.pll);
        EXPECT_EQ(G::HGIG2_EN_S0.get(gpc), 1u);
        EXPECT_EQ(G::SEL_LCPLL_S0.get(gpc), 1u);
        EXPECT_EQ(G::GPORT_EN.get(gpc), 1u);
        EXPECT_EQ(G::CLR_CNT.get(gpc), 0u);
    }
}

// Gaps are in bit times, raised to at least 64 and rounded up to a multiple of 8: 1 gives 64, 97
// gives 104, 121 gives 128. The rows run in order and depend on each other, as a refused gap must
// leave the previous one: 505 still reads 504, and 521 still reads 520.
TEST_F(MacTest, GapsAndFrameSizes) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    ASSERT_EQ(mac_ge_init(0, 1), 0);
    struct Case {
        bool fe;  // the 10/100 driver's own setter
        int speed, duplex, gap;
        int rv;
        int stored;  // -1: not checked
    } cases[] = {
        {false, 1000, 1, 1, 0, 64},
        {false, 1000, 1, 97, 0, 104},
        {false, 1000, 1, 0, 0, 64},
        {false, 1000, 0, -40, 0, 64},
        {false, 1000, 1, 504, 0, 504},
        {false, 1000, 1, 505, SOC_E_PARAM, 504},
        {false, 2500, 0, 96, SOC_E_PARAM, -1},
        {true, 100, 1, 90, 0, 96},
        {true, 100, 1, 520, 0, 520},
        {true, 100, 1, 521, SOC_E_PARAM, 520},
        {true, 100, 1, -3, 0, 64},
        {true, 1000, 1, 96, SOC_E_PARAM, -1},
        {true, 1000, 0, 96, SOC_E_INTERNAL, -1},
        {true, 10, 0, 121, 0, 128},
        {true, 10, 1, 200, 0, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.gap));
        EXPECT_EQ(c.fe ? mac_fe_ifg_set(0, 6, c.speed, c.duplex, c.gap)
                       : mac_ge_ifg_set(0, 6, c.speed, c.duplex, c.gap),
                  c.rv);
        if (c.stored < 0) continue;
        int got = 0;
        ASSERT_EQ(c.fe ? mac_fe_ifg_get(0, 6, c.speed, c.duplex, &got)
                       : mac_ge_ifg_get(0, 6, c.speed, c.duplex, &got),
                  0);
        EXPECT_EQ(got, c.stored);
    }
    // 1000 full is the running mode: the last accepted gigabit gap (504) is programmed.
    EXPECT_EQ(reg("GMACC2", 6), 63u);
    // The register counts bytes: 504 / 8 = 63 before this call, 96 / 8 = 12 after it.
    ASSERT_EQ(mac_ge_ifg_set(0, 6, 1000, 1, 96), 0);
    EXPECT_EQ(reg("GMACC2", 6), 12u);

    // 10/100: programmed only at the running speed and duplex; half duplex stays 18.
    ASSERT_EQ(mac_ge_speed_set(0, 6, 10), 0);
    EXPECT_EQ(reg("FE_IPGT", 6), 47u);  // full_10 200
    // The port runs at 10, so this gap for 100 is just stored, rounded to 96, and FE_IPGT keeps
    // the 47 that belongs to 200 (200 / 4 - 3). The switch to 100 then loads 96 / 4 - 3 = 21.
    ASSERT_EQ(mac_fe_ifg_set(0, 6, 100, 1, 90), 0);
    EXPECT_EQ(reg("FE_IPGT", 6), 47u);
    ASSERT_EQ(mac_ge_speed_set(0, 6, 100), 0);
    EXPECT_EQ(reg("FE_IPGT", 6), 21u);
    ASSERT_EQ(mac_ge_duplex_set(0, 6, 0), 0);
    ASSERT_EQ(mac_fe_ifg_set(0, 6, 100, 0, 200), 0);
    EXPECT_EQ(reg("FE_IPGT", 6), 18u);

    // Frame sizes: the stacking port's header, the 10/100 MAC's plus one, the fields' bounds.
    int size = 0;
    // The caller's size excludes the 16-byte header: 1518 is written as 1534 and the getter takes
    // the 16 off again.
    ASSERT_EQ(mac_ge_frame_max_set(0, 1, 1518), 0);
    EXPECT_EQ(reg("MAXFR", 1), 1534u);
    ASSERT_EQ(mac_ge_frame_max_get(0, 1, &size), 0);
    EXPECT_EQ(size, 1518);
    ASSERT_EQ(mac_fe_frame_max_set(0, 6, 1522), 0);
    EXPECT_EQ(reg("FE_MAXF", 6), 1523u);
    ASSERT_EQ(mac_ge_frame_max_get(0, 6, &size), 0);  // a 10/100 mode hands over
    EXPECT_EQ(size, 1522);
    // The stored value must fit 16 bits. On port 1, 65519 + 16 = 65535 still fits and 65520 does
    // not. Port 6 is still in a 10/100 mode from the steps above, so its limit follows from the
    // extra one: 65534 + 1 = 65535.
    struct Bound {
        int port, size, rv;
    } bounds[] = {{1, 65519, 0},
                  {1, 65520, SOC_E_PARAM},
                  {6, 65534, 0},
                  {6, 65535, SOC_E_PARAM},
                  {6, -1, SOC_E_PARAM}};
    for (const Bound &b : bounds) {
        SCOPED_TRACE(b.size);
        // Both limits are sampled before the call, so a refused size is shown to have changed
        // neither MAC.
        uint32_t maxfr = reg("MAXFR", b.port), fe = reg("FE_MAXF", b.port);
        EXPECT_EQ(mac_ge_frame_max_set(0, b.port, b.size), b.rv);
        if (b.rv < 0) {
            EXPECT_EQ(reg("MAXFR", b.port), maxfr);
            EXPECT_EQ(reg("FE_MAXF", b.port), fe);
        }
    }
    EXPECT_EQ(mac_fe_frame_max_set(0, 6, 65535), SOC_E_PARAM);
}

TEST_F(MacTest, DisableDrainsAndTellsThePhy) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    // The bitmap holds ports 1 to 53: bits 1 to 31 of the first word and 22 bits of the second.
    // With forwarding set for them all, the port's bit in EPC_LINK_BMAP follows the link mask that
    // the MAC enable changes.
    ASSERT_EQ(soc_link_fwd_set(0, pbmp_t{{0xfffffffeu, 0x3fffffu}}), 0);
    ASSERT_EQ(mac_ge_enable_set(0, 6, 1), 0);
    EXPECT_TRUE(inMask2(6));
    EXPECT_EQ(reg("EPC_LINK_BMAP", 0) >> 6 & 1u, 1u);
    // Drops the events of the enable, so the list compared at the end belongs to the disable.
    events().clear();
    ASSERT_EQ(mac_ge_enable_set(0, 6, 0), 0);
    uint32_t c1 = reg("GMACC1", 6);
    EXPECT_EQ(L::reg::GMACC1::RXEN0.get(c1), 0u);
    // The disable clears the receiver only; the transmit enable stays set.
    EXPECT_EQ(L::reg::GMACC1::TXEN0.get(c1), 1u);
    EXPECT_FALSE(inMask2(6));
    EXPECT_EQ(reg("EPC_LINK_BMAP", 0) >> 6 & 1u, 0u);
    // The drain stops and resumes the PHY (reason 4), then the MAC's stop (reason 1).
    EXPECT_EQ(events(), (std::vector<std::string>{"6 3 4", "6 4 4", "6 3 1"}));
}

TEST_F(MacTest, DrainAnswersTheCellModes) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    ASSERT_EQ(mac_ge_enable_set(0, 6, 1), 0);
    // A recognisable value in one register and zero in the other, so that a drain which changed
    // them without putting them back would show.
    setReg("EGRMETERINGCONFIG", 6, 0x1234);
    setReg("GE_EGR_PKT_DROP_CTL", 6, 0);
    // The four stalls differ in what lets the cells go. The plain one never empties, so the drain
    // times out with an error and names the 100 cells left; the other three empty in time and must
    // leave no error message.
    struct Case {
        const char *stall;
        int rv;
        bool message;
    } cases[] = {
        {"chip-fault cells 6 100", SOC_E_INTERNAL, true},
        {"chip-fault cells 6 100 flush", 0, false},
        {"chip-fault cells 6 100 loopback", 0, false},
        {"chip-fault cells 6 5 drain 100", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stall);
        // rfind with position 0 is a prefix test: the command's reply has to start with this text,
        // otherwise the stall was not set up and the case proves nothing.
        ASSERT_EQ(board::controlExecute(c.stall).rfind("cells port 6", 0), 0u);
        soctest::clearMessages();
        EXPECT_EQ(mac_ge_enable_set(0, 6, 0), c.rv);
        std::string err = soctest::messagesOf(DK_CM_ERR);
        if (c.message) {
            EXPECT_EQ(err, "ERROR: port 0:ge5: timeout draining packets (100 cells remain)\n");
        } else {
            EXPECT_EQ(err, "");
        }
        // Restored whatever the drain found.
        EXPECT_EQ(reg("EGRMETERINGCONFIG", 6), 0x1234u);
        EXPECT_EQ(reg("GE_EGR_PKT_DROP_CTL", 6), 0u);
        EXPECT_EQ(L::reg::GMACC0::L32B.get(reg("GMACC0", 6)), 0u);
        // Pause was on in both directions after init and must still be on, after a failed drain as
        // well.
        int tx = 0, rx = 0;
        ASSERT_EQ(mac_ge_pause_get(0, 6, &tx, &rx), 0);
        EXPECT_EQ(tx, 1);
        EXPECT_EQ(rx, 1);
        // Lifts the stall and enables the MAC again, so the next row starts from a running port
        // and its disable has to drain anew.
        chip::switchChip().stallCells(6, 0);
        ASSERT_EQ(mac_ge_enable_set(0, 6, 1), 0);
    }
}

TEST_F(MacTest, DrainLoopsAStalledGigabitPortAndRestoresItsLoopback) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    ASSERT_EQ(board::controlExecute("chip-fault cells 6 3 loopback"), "cells port 6 loopback");
    // Calls the drain directly on a port that was never enabled, with the bus log running.
    auto w = logged([] { EXPECT_EQ(soc_drain_cells(0, 6), 0); });
    std::vector<uint32_t> l32b;
    for (auto [a, v] : w) {
        if (a == addr("GMACC0", 6)) l32b.push_back(L::reg::GMACC0::L32B.get(v));
    }
    // Exactly two GMACC0 writes are allowed: loopback on, then off. The final register value alone
    // could not show that it was ever on.
    EXPECT_EQ(l32b, (std::vector<uint32_t>{1, 0}));
}

// The sequence enters the 10/100 MAC, changes speed inside it and returns to the gigabit MAC. At
// each stop the gigabit driver's getters must give the same settings, whichever MAC holds them.
TEST_F(MacTest, SpeedWalkKeepsTheSettingsAcrossBothMacs) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(mac_ge_pause_addr_set(0, 6, mac), 0);
    // Transmit on and receive off: unequal values, so a mix-up of the two directions would be
    // noticed.
    ASSERT_EQ(mac_ge_pause_set(0, 6, 1, 0), 0);
    ASSERT_EQ(mac_ge_enable_set(0, 6, 1), 0);
    for (int speed : {1000, 100, 10, 1000}) {
        SCOPED_TRACE(speed);
        ASSERT_EQ(mac_ge_speed_set(0, 6, speed), 0);
        int got = 0, duplex = 0, tx = 0, rx = 0, enable = 0;
        uint8_t back[6] = {};
        ASSERT_EQ(mac_ge_speed_get(0, 6, &got), 0);
        EXPECT_EQ(got, speed);
        ASSERT_EQ(mac_ge_duplex_get(0, 6, &duplex), 0);
        EXPECT_EQ(duplex, 1);
        ASSERT_EQ(mac_ge_pause_get(0, 6, &tx, &rx), 0);
        EXPECT_EQ(tx, 1);
        EXPECT_EQ(rx, 0);
        ASSERT_EQ(mac_ge_pause_addr_get(0, 6, back), 0);
        EXPECT_EQ(std::memcmp(back, mac, 6), 0);
        ASSERT_EQ(mac_ge_enable_get(0, 6, &enable), 0);
        EXPECT_EQ(enable, 1);
        EXPECT_TRUE(inMask2(6));
        if (speed == 100) {
            // The 10/100 MAC holds the address in three 16-bit registers, the first two bytes in
            // ESA2 and the last two in ESA0.
            EXPECT_EQ(reg("ESA2", 6), 0x0211u);
            EXPECT_EQ(reg("ESA1", 6), 0x2233u);
            EXPECT_EQ(reg("ESA0", 6), 0x4455u);
            EXPECT_NE(board::controlExecute("mac 6").find("10/100 MAC at 100 Mb/s"),
                      std::string::npos);
            // Loopback in a 10/100 mode is the 10/100 MAC's.
            ASSERT_EQ(mac_ge_loopback_set(0, 6, 1), 0);
            EXPECT_EQ(L::reg::FE_MAC1::LBACK.get(reg("FE_MAC1", 6)), 1u);
            EXPECT_EQ(L::reg::GMACC0::L32B.get(reg("GMACC0", 6)), 0u);
            ASSERT_EQ(mac_ge_loopback_set(0, 6, 0), 0);
            // A duplex change of the enabled 10/100 MAC stops and resumes it around the change.
            events().clear();
            ASSERT_EQ(mac_ge_duplex_set(0, 6, 0), 0);
            // The first three events are those of a plain disable; "6 4 1" is the resume that
            // matches the stop "6 3 1".
            EXPECT_EQ(events(),
                      (std::vector<std::string>{"6 3 4", "6 4 4", "6 3 1", "6 4 1", "6 1 0"}));
            EXPECT_EQ(L::reg::FE_MAC2::FULL_DUP.get(reg("FE_MAC2", 6)), 0u);
            EXPECT_EQ(reg("FE_IPGT", 6), 18u);
            // Back to full duplex, which the following speeds of the walk expect, with its own gap
            // in place of the fixed 18.
            ASSERT_EQ(mac_ge_duplex_set(0, 6, 1), 0);
        }
    }
    // The gigabit MAC keeps the first four address bytes in GSA0 and the last two in the upper
    // half of GSA1.
    EXPECT_EQ(reg("GSA0", 6), 0x02112233u);
    EXPECT_EQ(reg("GSA1", 6), 0x44550000u);
}

TEST_F(MacTest, PllSwitchPulsesTheSoftResetOnlyForANewSpeed) {
    ASSERT_EQ(mac_ge_init(0, 2), 0);
    ASSERT_EQ(mac_ge_speed_set(0, 2, 1000), 0);  // internal PHY: init left 2500
    const uint32_t c0 = addr("GMACC0", 2), gpc = addr("GPORT_CONFIG", 2);
    // Port 2 uses the S1 field. The recorded order matters: the MAC goes into soft reset, the PLL
    // mode changes, and the reset is released afterwards.
    auto w = logged([] { ASSERT_EQ(mac_ge_speed_set(0, 2, 2500), 0); });
    std::vector<std::string> seq;
    for (auto [a, v] : w) {
        if (a == c0) seq.push_back("SRST " + std::to_string(L::reg::GMACC0::SRST.get(v)));
        if (a == gpc)
            seq.push_back("PLL " + std::to_string(L::reg::GPORT_CONFIG::PLL_MODE_DEF_S1.get(v)));
    }
    EXPECT_EQ(seq, (std::vector<std::string>{"SRST 1", "PLL 1", "SRST 0"}));
    int speed = 0;
    ASSERT_EQ(mac_ge_speed_get(0, 2, &speed), 0);
    EXPECT_EQ(speed, 2500);
    // Asking for the speed already set must not touch GMACC0, so the running MAC sees no reset.
    w = logged([] { ASSERT_EQ(mac_ge_speed_set(0, 2, 2500), 0); });
    for (auto [a, v] : w) EXPECT_NE(a, c0);
    EXPECT_EQ(mac_ge_speed_set(0, 2, 1234), SOC_E_CONFIG);
}

TEST_F(MacTest, StackingPortPauseAndDuplex) {
    ASSERT_EQ(mac_ge_init(0, 1), 0);
    // A negative argument leaves that direction alone. The stacking port accepts the request for
    // receive pause with success yet reports both directions off, and likewise takes half duplex
    // but stays full.
    ASSERT_EQ(mac_ge_pause_set(0, 1, -1, 1), 0);
    // Start values opposite to the expected results, so a getter that writes nothing fails the
    // checks.
    int tx = 1, rx = 1, duplex = 0;
    ASSERT_EQ(mac_ge_pause_get(0, 1, &tx, &rx), 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(rx, 0);
    ASSERT_EQ(mac_ge_duplex_set(0, 1, 0), 0);
    ASSERT_EQ(mac_ge_duplex_get(0, 1, &duplex), 0);
    EXPECT_EQ(duplex, 1);
    // Both directions negative: nothing read or written.
    uint64_t ops = chip::switchChip().schanStarts();
    EXPECT_EQ(mac_ge_pause_set(0, 6, -1, -1), 0);
    EXPECT_EQ(chip::switchChip().schanStarts(), ops);
}

TEST_F(MacTest, AbilitiesInterfacesAndEncapsulation) {
    struct Case {
        int port;
        soc_port_mode_t ge;
    } cases[] = {{1, 0x4FCAF}, {2, 0x4FCAF}, {6, 0x4FC2F}};
    for (const Case &c : cases) {
        soc_port_mode_t mode = 0;
        ASSERT_EQ(mac_ge_ability_get(0, c.port, &mode), 0);
        EXPECT_EQ(mode, c.ge) << c.port;
        // Preset to a nonzero value to show that the refused call still clears the result.
        mode = 1;
        EXPECT_EQ(mac_fe_ability_get(0, c.port, &mode), SOC_E_UNAVAIL);  // no 10/100-group port
        EXPECT_EQ(mode, 0u);
    }
    // TBI clears TMDS and RCSEL, GMII and SGMII set them. The order of the rows counts: the two
    // refused interfaces come after SGMII and must leave its 1 in both fields.
    struct If {
        soc_port_if_t pif;
        int rv;
        uint32_t tmds;
    } ifs[] = {{SOC_PORT_IF_GMII, 0, 1},
               {SOC_PORT_IF_TBI, 0, 0},
               {SOC_PORT_IF_SGMII, 0, 1},
               {SOC_PORT_IF_NULL, SOC_E_UNAVAIL, 1},
               {SOC_PORT_IF_XGMII, SOC_E_UNAVAIL, 1}};
    for (const If &i : ifs) {
        EXPECT_EQ(mac_ge_interface_set(0, 6, i.pif), i.rv) << i.pif;
        EXPECT_EQ(L::reg::GMACC0::TMDS.get(reg("GMACC0", 6)), i.tmds) << i.pif;
        EXPECT_EQ(L::reg::GPCSC::RCSEL.get(reg("GPCSC", 6)), i.tmds) << i.pif;
    }
    EXPECT_EQ(mac_fe_interface_set(0, 6, SOC_PORT_IF_MII), 0);
    EXPECT_EQ(mac_fe_interface_set(0, 6, SOC_PORT_IF_GMII), SOC_E_UNAVAIL);
    EXPECT_EQ(mac_ge_encap_set(0, 6, 0), 0);
    EXPECT_EQ(mac_ge_encap_set(0, 6, 1), SOC_E_PARAM);
    EXPECT_EQ(mac_fe_encap_set(0, 6, 3), SOC_E_PARAM);
}

// With the internal record removed, the external null PHY is the one asked for the speed. Init
// left the port at 1000, so starting with 100 makes each step a real change.
TEST_F(MacTest, NullPhyReportsEachNewSpeed) {
    ASSERT_EQ(mac_ge_init(0, 6), 0);
    fit(6, true, &phy_null);
    soc_phy_info_t &pi = phy_port_info[0][6];
    sal_free(pi.int_pc);
    // Nulled after the free, so the record cleanup in TearDown does not release it a second time.
    pi.int_pc = nullptr;
    for (int speed : {100, 10, 1000}) {
        ASSERT_EQ(mac_ge_speed_set(0, 6, speed), 0);
        int got = 0;
        ASSERT_EQ(soc_phyctrl_speed_get(0, 6, &got), 0);
        EXPECT_EQ(got, speed);
    }
}

// On a test chip with fe_gig_ctrs a mode change points the port's counters at its new MAC's
// map: the 10/100 map (2) for 10 and 100 Mb/s, the gigabit map (1) back at 1000; without the
// feature (this chip) the port keeps the map it has.
class MacCounterMapTest : public MacTest {
  protected:
    void SetUp() override {
        // The feature has to be installed before the base class brings up the unit, so that the
        // unit starts with it; TearDown goes in the reverse order and restores the chip last.
        chip_.install({{soc_feature_fe_gig_ctrs, true}});
        MacTest::SetUp();
    }
    void TearDown() override {
        MacTest::TearDown();
        chip_.restore();
    }
    // Gives the address of a map in the chip driver's table; the tests compare pointers, not
    // contents.
    static const counter_map_t *map(int type) {
        return &SOC_CONTROL(0)->chip_driver->counter_maps[type];
    }
    testsupport::L3TestChip chip_;
};

TEST_F(MacCounterMapTest, ModeChangeSwitchesThePortsCounterMap) {
    // Confirms that the test chip and its feature are in effect, as the map checks below mean
    // nothing without them.
    ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_l3);
    ASSERT_TRUE(soc_feature(0, soc_feature_fe_gig_ctrs));
    const counter_map_t *other = soc_port_cmap_get(0, 7);
    ASSERT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_1000_T), 0);
    ASSERT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_10_100), 0);
    EXPECT_EQ(soc_port_cmap_get(0, 6), map(SOC_CTR_TYPE_GFE));
    ASSERT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_1000_T), 0);
    EXPECT_EQ(soc_port_cmap_get(0, 6), map(SOC_CTR_TYPE_GE));
    ASSERT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_10), 0);
    EXPECT_EQ(soc_port_cmap_get(0, 6), map(SOC_CTR_TYPE_GFE));
    EXPECT_EQ(soc_port_cmap_get(0, 7), other);  // one port's map only

    // The feature is turned off and the unit's feature set built again. The last change left the
    // 10/100 map, and the return to gigabit must now leave it there.
    testchip::setFeature(soc_feature_fe_gig_ctrs, false);
    soc_feature_init(0);
    ASSERT_EQ(soc_mac_mode_set(0, 6, SOC_MAC_MODE_1000_T), 0);
    EXPECT_EQ(soc_port_cmap_get(0, 6), map(SOC_CTR_TYPE_GFE));
}

}  // namespace
