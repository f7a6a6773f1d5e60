// The PHY framework and the board's PHY wiring, host side: the generic PHY's line against each
// kind of partner (table), settling, loopback and power-down, read-only and self-clearing bits,
// the wiring's addresses (the ports at default addresses reaching other ports' PHYs), and the
// phy and mdio control commands.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/phy_wiring.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/phy.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/test_kernel.h"

namespace {

using chip::GenericPhy;
using chip::LinkPartner;
namespace ab = chip::ability;

void settle() {
    uint64_t until = host::targetNanos() + 11'000'000;
    while (host::targetNanos() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint16_t rd(chip::Phy &p, int reg) {
    uint16_t v = 0;
    EXPECT_TRUE(p.read22(reg, &v));
    return v;
}

TEST(GenericPhyTest, LineResolvesAgainstEachPartner) {
    struct Case {
        const char *what;
        uint16_t bmcr;  // written to register 0 (0 leaves the power-on value)
        LinkPartner partner;
        bool link;
        int speed;
        bool full;
        bool an;
    };
    const Case cases[] = {
        {"no partner", 0, {}, false, 0, false, false},
        {"auto both",
         0,
         {LinkPartner::Kind::Auto, ab::k1000Full | ab::k100Full, 0, true},
         true,
         1000,
         true,
         true},
        {"auto 100 half only",
         0,
         {LinkPartner::Kind::Auto, ab::k100Half, 0, true},
         true,
         100,
         false,
         true},
        {"auto nothing common",
         0,
         {LinkPartner::Kind::Auto, ab::kPauseTx, 0, true},
         false,
         0,
         false,
         false},
        {"partner forced, local auto",
         0,
         {LinkPartner::Kind::Forced, 0, 100, true},
         true,
         100,
         false,
         false},
        {"both forced 100 full",
         0x2100,
         {LinkPartner::Kind::Forced, 0, 100, true},
         true,
         100,
         true,
         false},
        {"forced speeds differ",
         0x2100,
         {LinkPartner::Kind::Forced, 0, 10, true},
         false,
         0,
         false,
         false},
        {"local forced, partner auto",
         0x0100,
         {LinkPartner::Kind::Auto, ab::k10Half, 0, true},
         true,
         10,
         true,
         false},
        {"power-down",
         0x1940,
         {LinkPartner::Kind::Auto, ab::k1000Full, 0, true},
         false,
         0,
         false,
         false},
    };
    // Target time stands still from the partner's arrival to the look before settling, so the
    // line is still down there however slowly the host runs.
    qeltest::HeldTargetTime held;
    for (const Case &c : cases) {
        GenericPhy phy(GenericPhy::Medium::Copper, 0x0143, 0xbc90);
        if (c.bmcr != 0) {
            ASSERT_TRUE(phy.write22(0, c.bmcr));
        }
        phy.setPartner(c.partner);
        EXPECT_FALSE(phy.line().link) << c.what << ": before settling";
        held.advance(11'000'000);
        chip::LineState s = phy.line();
        EXPECT_EQ(s.link, c.link) << c.what;
        EXPECT_EQ(s.speed, c.speed) << c.what;
        if (c.link) {
            EXPECT_EQ(s.fullDuplex, c.full) << c.what;
        }
        EXPECT_EQ(s.anComplete, c.an) << c.what;
        EXPECT_EQ((rd(phy, 1) & 0x4) != 0, c.link) << c.what;
        EXPECT_EQ((rd(phy, 1) & 0x20) != 0, c.an) << c.what;
    }
}

// A speed, duplex or autonegotiation change of a linked PHY takes its line down for the relink
// time (set here through the control channel), then up at the new setting; a write that changes
// none of them, or one before the line came up, settles at once.
TEST(GenericPhyTest, SettingChangesRelink) {
    GenericPhy p(GenericPhy::Medium::Copper, 0x0143, 0xbc90);
    p.setPartner({LinkPartner::Kind::Auto, ab::k1000Full | ab::k100Full, 0, true});
    settle();
    ASSERT_EQ(p.line().speed, 1000);
    const auto downFor = [&](int reg, uint16_t value) {
        const uint64_t from = host::targetNanos();
        EXPECT_TRUE(p.write22(reg, value));
        while (!p.line().link) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return (host::targetNanos() - from) / 1'000'000;  // ms
    };
    struct Case {
        const char *what;
        int relinkMs;
        int reg;
        uint16_t value;
        uint64_t atLeast, below;  // ms down
        int speed;
    } cases[] = {
        {"forced 100 full", 300, 0, 0x2100, 300, 2000, 100},
        {"same again", 300, 0, 0x2100, 0, 300, 100},
        {"autonegotiation back on", 400, 0, 0x1140, 400, 2000, 1000},
        {"advertise 100 only", 200, 9, 0x0000, 200, 2000, 100},
        {"restart, nothing changed", 200, 0, 0x1340, 0, 200, 100},
    };
    for (const Case &c : cases) {
        p.setRelinkMs(c.relinkMs);
        const uint64_t ms = downFor(c.reg, c.value);
        EXPECT_GE(ms, c.atLeast) << c.what;
        EXPECT_LT(ms, c.below) << c.what;
        EXPECT_EQ(p.line().speed, c.speed) << c.what;
    }
    // The default with autonegotiation: about 2 s.
    p.setRelinkMs(-1);
    EXPECT_GE(downFor(9, 0x0200), 2000u);
    EXPECT_EQ(p.line().speed, 1000);
}

// A driver's speed change rewrites what stays (the 10/100 advertisement) before it writes what
// changes (the gigabit one), and restarts autonegotiation: the line relinks for the whole time
// from the change on, as it would without the rewrite.
TEST(GenericPhyTest, RewriteBeforeAChangeStillRelinks) {
    GenericPhy p(GenericPhy::Medium::Copper, 0x0143, 0xbc90);
    p.setPartner({LinkPartner::Kind::Auto, ab::k1000Full | ab::k100Full, 0, true});
    settle();
    ASSERT_EQ(p.line().speed, 1000);
    p.setRelinkMs(300);
    uint16_t adv = 0;
    ASSERT_TRUE(p.read22(4, &adv));
    const uint64_t from = host::targetNanos();
    for (auto [reg, value] : {std::pair<int, uint16_t>{4, adv}, {9, 0x0000}, {0, 0x1340}})
        ASSERT_TRUE(p.write22(reg, value));
    while (!p.line().link) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE((host::targetNanos() - from) / 1'000'000, 300u);
    EXPECT_EQ(p.line().speed, 100);
    p.setRelinkMs(-1);
}

// A settling end that target time has already passed when the PHY takes it (read before the
// clock moved on, as a busy host at a high time scale lets happen) leaves the line up: the
// settling is over, not one that never ends.
TEST(GenericPhyTest, ASettlingEndAlreadyPassedKeepsTheLineUp) {
    struct Probe : GenericPhy {
        using GenericPhy::GenericPhy;
        void settleBy(uint64_t endNs) {
            std::lock_guard<std::mutex> g(m_);
            settleUntil(endNs);
        }
    };
    Probe p(GenericPhy::Medium::Copper, 0x0143, 0xbc90);
    p.setPartner({LinkPartner::Kind::Auto, ab::k1000Full | ab::k100Full, 0, true});
    settle();
    ASSERT_TRUE(p.line().link);
    p.settleBy(host::targetNanos() - 1);
    EXPECT_TRUE(p.line().link);
    // An end ahead still holds the line down until it passes.
    p.settleBy(host::targetNanos() + 5'000'000);
    EXPECT_FALSE(p.line().link);
    settle();
    EXPECT_TRUE(p.line().link);
}

TEST(GenericPhyTest, RegistersLoopbackAndAbsence) {
    GenericPhy phy(GenericPhy::Medium::Copper, 0x0143, 0xbc90);
    EXPECT_EQ(rd(phy, 0), 0x1140);
    EXPECT_TRUE(phy.write22(2, 0x1234));  // read-only
    EXPECT_EQ(rd(phy, 2), 0x0143);
    ASSERT_TRUE(phy.write22(4, 0x0c01));
    ASSERT_TRUE(phy.write22(0, 0x9340));  // reset and restart AN: both self-clearing
    EXPECT_EQ(rd(phy, 0), 0x1140);
    EXPECT_EQ(rd(phy, 4), 0x01e1);  // the reset restored the advertisement
    // Loopback brings link at once, without a partner.
    ASSERT_TRUE(phy.write22(0, 0x4140));
    EXPECT_TRUE(phy.line().link);
    phy.setLoopbackNoLink(true);
    EXPECT_FALSE(phy.line().link);
    // The partner's abilities show once autonegotiation completes.
    ASSERT_TRUE(phy.write22(0, 0x1140));
    phy.setPartner({LinkPartner::Kind::Auto, ab::k1000Full | ab::k100Full | ab::kPauseRx, 0, true});
    settle();
    EXPECT_EQ(rd(phy, 5), 0x4001 | 0x100 | 0x400 | 0x800);
    EXPECT_EQ(rd(phy, 10), 0x800);
    phy.setAbsent(true);
    uint16_t v;
    EXPECT_FALSE(phy.read22(2, &v));
    EXPECT_FALSE(phy.read45(1, 2, &v));  // copper answers clause 22 only
}

// A kind composing every banked convention, with one power-on value.
class BankedPhy : public chip::Phy {
  public:
    BankedPhy() : Phy(true, false) {
        useConventions(kAuxShadow18 | kShadow1C | kExpansion | kBank1D | kBlock1F);
        defineBanked(0x1c, 0x1f, 0x0001);
    }
    const char *kind() const override { return "banked"; }

  protected:
    chip::LineState resolve() override { return {}; }
};

TEST(BankedPhyTest, EachConventionKeepsItsBanks) {
    BankedPhy phy;
    struct Step {
        int reg;
        int write;  // -1: a read expecting `value`
        uint16_t value;
    };
    const std::vector<Step> steps = {
        {0x1c, 0x7c00, 0},  {0x1c, -1, 0x7c01},  // shadow 0x1f's power-on value
        {0x1c, 0x8820, 0},  {0x1c, 0x0800, 0},  {0x1c, -1, 0x0820}, {0x18, 0x0c02, 0},
        {0x18, 0x2007, 0},  {0x18, -1, 0x0c02}, {0x18, 0xf0f7, 0},  {0x18, 0x7007, 0},
        {0x18, -1, 0xf0f7}, {0x17, 0x0f42, 0},  {0x15, 0x1234, 0},  {0x17, 0x0f43, 0},
        {0x15, -1, 0},      {0x17, 0x0f42, 0},  {0x15, -1, 0x1234}, {0x1d, 0x1234, 0},
        {0x1d, -1, 0x1234}, {0x1d, 0x8000, 0},  {0x1d, -1, 0},      {0x1f, 0x8300, 0},
        {0x10, 0x00aa, 0},  {0x1f, 0x8000, 0},  {0x10, -1, 0},      {0x1f, 0x8300, 0},
        {0x10, -1, 0x00aa}, {0x1f, -1, 0x8300},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        if (s.write >= 0) {
            ASSERT_TRUE(phy.write22(s.reg, uint16_t(s.write)));
        } else {
            EXPECT_EQ(rd(phy, s.reg), s.value) << "step " << i;
        }
    }
    phy.powerOn();
    ASSERT_TRUE(phy.write22(0x1c, 0x7c00));
    EXPECT_EQ(rd(phy, 0x1c), 0x7c01);
    ASSERT_TRUE(phy.write22(0x1c, 0x0800));
    EXPECT_EQ(rd(phy, 0x1c), 0x0800);  // the write before the power-on is gone
}

class WiringTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override {
        for (int p = 1; p <= 53; ++p) chip::setPortPartner(p, {});
        chip::switchChip().reset();
    }
};

TEST_F(WiringTest, AddressesAndThePortsTheDefaultsReach) {
    chip::MiimEngine &e = chip::switchChip().miim();
    struct Case {
        int port;
        int extAddr;
        int intByte;
    };
    for (const Case &c : std::vector<Case>{{47, 1, 0xc0 | 17},
                                           {46, 2, 0xc0 | 16},
                                           {48, 3, 0xc0 | 18},
                                           {53, 8, 0xc0 | 23},
                                           {6, 9, 0x86},
                                           {13, 16, 0x8d},
                                           {1, 17, 0x81},
                                           {2, 18, 0x82},
                                           {4, 20, 0x84},
                                           {5, 21, 0x85},
                                           {24, -1, 0x98},
                                           {3, -1, -1}}) {
        const board::PhyWiring &w = board::phyWiring()[size_t(c.port - 1)];
        EXPECT_EQ(w.extAddr, c.extAddr) << c.port;
        EXPECT_EQ(w.intAddr, c.intByte) << c.port;
        if (c.extAddr >= 0) {
            EXPECT_EQ(e.portAt(chip::MdioBus::External0, c.extAddr), c.port);
        }
    }
    // Ports at their default external address (port + 1) reach other ports' PHYs.
    for (auto [port, other] : std::vector<std::pair<int, int>>{
             {3, 49}, {14, 12}, {15, 13}, {16, 1}, {17, 2}, {19, 4}, {20, 5}}) {
        EXPECT_EQ(e.portAt(chip::MdioBus::External0, port + 1), other) << port;
    }
    EXPECT_EQ(board::phyWiring()[23].role, board::PortRole::Blade);
    EXPECT_EQ(board::phyWiring()[45].role, board::PortRole::Management);
    EXPECT_EQ(board::phyWiring()[47].role, board::PortRole::External);
}

TEST_F(WiringTest, PhyAndMdioCommands) {
    EXPECT_EQ(board::controlExecute("phy 6 partner auto 1000full pause_tx pause_rx"),
              "phy 6 partner set");
    EXPECT_EQ(chip::externalPhy(6)->partner().abilities,
              ab::k1000Full | ab::kPauseTx | ab::kPauseRx);
    EXPECT_EQ(board::controlExecute("phy 24 partner forced 1000 full"), "phy 24 partner set");
    EXPECT_EQ(chip::internalPhy(24)->partner().kind, LinkPartner::Kind::Forced);
    EXPECT_EQ(board::controlExecute("phy 6 int ident 0x1 0x2"), "phy 6 ident 0x0001 0x0002");
    EXPECT_EQ(chip::internalPhy(6)->id1(), 0x2);
    EXPECT_EQ(board::controlExecute("phy 6 relink 100"), "phy 6 relink 100");
    chip::externalPhy(6)->setRelinkMs(-1);  // the board's PHYs outlive the test
    for (const char *serdes : {"phy 6 int relink 100", "phy 24 relink 100"}) {
        EXPECT_EQ(board::controlExecute(serdes).rfind("error: phy ", 0), 0u) << serdes;
    }
    EXPECT_EQ(board::controlExecute("phy 6 absent on"), "phy 6 absent on");
    EXPECT_TRUE(chip::externalPhy(6)->absent());
    for (const char *bad :
         {"phy 6 partner auto 1000fast", "phy 54 absent on", "phy 3 ext absent on",
          "phy 6 partner forced 1000 both", "phy 6 relink soon"}) {
        EXPECT_EQ(board::controlExecute(bad).rfind("error: usage: phy", 0), 0u) << bad;
    }
    settle();
    std::string table = board::controlExecute("phy");
    EXPECT_NE(table.find("6 ext external0 9 dir546x 0x0143 0xbc90 absent"), std::string::npos);
    EXPECT_NE(table.find("24 int internal0 24 serdes 0x0143 0xbd60 up 1000 full"),
              std::string::npos)
        << table;
    EXPECT_EQ(board::controlExecute("mdio log on"), "mdio log on");
    chip::switchChip().miim().frame(chip::MdioBus::External0, 9, false, false, 0, 2, 0, false);
    EXPECT_EQ(board::controlExecute("mdio log show"),
              "read c22 external0 addr 9 reg 0x02 data 0xffff");
    EXPECT_NE(board::controlExecute("mdio").find("external0 c22 1 c45 0"), std::string::npos);
    EXPECT_EQ(board::controlExecute("mdio log clear"), "mdio log cleared");
    EXPECT_EQ(board::controlExecute("mdio log show"), "");
}

}  // namespace
