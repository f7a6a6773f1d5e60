// PHY identification over the chip model: identifier decoding and the ID map (table), the probe's
// choices on the board's ports with and without the board's addresses, added entries and the
// full list, forced null PHYs, unanswered reads, and the probe trace.
#include <string>

#include "soc/error.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyident.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

using phytest::PhyTest;

TEST(PhyIdentDecodeTest, IdentifierWordsAndTheIdMap) {
    struct Case {
        uint16_t id0, id1, oui, model_num, rev;
        int model;
    };
    const Case cases[] = {
        {0x0020, 0x60B1, 0x1018, 0x0B, 1, 16},  // DIR5464
        {0x0143, 0xBD58, 0x0AF7, 0x15, 8, 42},  // the combo SerDes
        {0x0143, 0xBD59, 0x0AF7, 0x15, 9, 0},   // its revision 9: no row
        {0x0020, 0x60C0, 0x1018, 0x0C, 0, 15},  // both DIR5461 model numbers
        {0x0020, 0x60D3, 0x1018, 0x0D, 3, 15},
        {0x0020, 0x6030, 0x1018, 0x03, 0, 26},  // revisions by mask
        {0x0020, 0x6032, 0x1018, 0x03, 2, 26},
        {0x0020, 0x6033, 0x1018, 0x03, 3, 27},
        {0x0020, 0x6034, 0x1018, 0x03, 4, 28},
        {0x0020, 0x6035, 0x1018, 0x03, 5, 0},
        {0xffff, 0xffff, 0xffff, 0x3f, 15, 0},  // nothing there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id1);
        EXPECT_EQ(soc_phy_oui(c.id0, c.id1), c.oui);
        EXPECT_EQ(soc_phy_model(c.id1), c.model_num);
        EXPECT_EQ(soc_phy_rev(c.id1), c.rev);
        EXPECT_EQ(soc_phy_model_lookup(c.id0, c.id1), c.model);
    }
}

class PhyIdentTest : public PhyTest {
  protected:
    void probeAll() {
        for (int port = 1; port <= 53; ++port) ASSERT_EQ(soc_phyctrl_probe(0, port), 0) << port;
    }
    const phy_driver_t *ext(int port) {
        return info(port).ext_pc != nullptr ? info(port).ext_pc->pd : nullptr;
    }
    const phy_driver_t *in(int port) {
        return info(port).int_pc != nullptr ? info(port).int_pc->pd : nullptr;
    }
};

TEST_F(PhyIdentTest, BoardPortsWithTheBoardAddresses) {
    boardAddresses();
    probeAll();
    for (int port : {6, 7, 8, 9, 10, 11, 12, 13, 46, 47, 48, 49, 50, 51, 52, 53, 1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(ext(port), &phy_5464drv_ge);
        EXPECT_STREQ(info(port).phy_name, "DIR5488");
        EXPECT_EQ(info(port).phy_flags & (PHY_FLAGS_EXTERNAL | PHY_FLAGS_FIBER),
                  PHY_FLAGS_EXTERNAL);
        EXPECT_EQ(in(port), port <= 2 ? &phy_serdescombo_ge : &phy_56xxxdrv_ge);
        EXPECT_EQ(info(port).an_timeout, 250000);
    }
    for (int port = 24; port <= 37; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(ext(port), nullptr);
        EXPECT_EQ(in(port), &phy_56xxxdrv_ge);
        EXPECT_STREQ(info(port).phy_name, "Phy56XXX");
        EXPECT_TRUE(info(port).phy_flags & PHY_FLAGS_FIBER);
        EXPECT_EQ(info(port).phy_addr, info(port).phy_addr_int);
    }
    EXPECT_EQ(info(24).phy_addr, 0x98);
    EXPECT_EQ(info(30).phy_addr, 0xc0);
    // Port 3 has no SerDes: the external PHY its default address reaches, nothing inside; the
    // assumed SerDes' TBI flag stays.
    EXPECT_EQ(in(3), nullptr);
    EXPECT_EQ(ext(3), &phy_5464drv_ge);
    EXPECT_TRUE(info(3).phy_flags & PHY_FLAGS_TBI);
    soctest::clearMessages();
    soc_phyctrl_port_dump(0, 48);
    std::string dump = printed();
    EXPECT_NE(dump.find("phy_oui      0x0af7\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("phy_model    0x0009\n"), std::string::npos);
}

TEST_F(PhyIdentTest, DefaultAddressesAndPropertyChangesOnlyTheExternal) {
    EXPECT_EQ(info(1).phy_addr, 2);
    EXPECT_EQ(info(1).phy_addr_int, 0x81);
    EXPECT_EQ(info(29).phy_addr, 30);
    EXPECT_EQ(info(29).phy_addr_int, 0x9d);
    EXPECT_EQ(info(30).phy_addr, 0x41);
    EXPECT_EQ(info(30).phy_addr_int, 0xc0);
    EXPECT_EQ(info(53).phy_addr, 0x58);
    EXPECT_EQ(info(53).phy_addr_int, 0xd7);
    boardAddresses();
    EXPECT_EQ(info(53).phy_addr, 8);
    EXPECT_EQ(info(53).phy_addr_int, 0xd7);
}

TEST_F(PhyIdentTest, IdentityGivesModelDriverAndTrace) {
    boardAddresses();
    identity(chip::externalPhy(6), 0x0020, 0x60b1);
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    EXPECT_EQ(ext(6), &phy_5464drv_ge);
    EXPECT_STREQ(info(6).phy_name, "DIR5464");
    EXPECT_EQ(info(6).ext_pc->phy_oui, 0x1018);
    EXPECT_EQ(info(6).ext_pc->phy_model, 0x0b);
    EXPECT_EQ(info(6).ext_pc->phy_rev, 1);
    EXPECT_EQ(info(6).phy_id1, 0x60b1);
    // The words by their labels.
    EXPECT_NE(soctest::messagesOf(0x40000).find(
                  "soc_phy_probe: port=6 addr=0x9 id1=0x60b1 id0=0x20 flg=0x1000 "
                  "driver=\"DIR5464\"\n"),
              std::string::npos)
        << soctest::messagesOf(0x40000);
    // A DIR5402 gets its own driver.
    identity(chip::externalPhy(7), 0x0020, 0x6060);
    ASSERT_EQ(soc_phyctrl_probe(0, 7), 0);
    EXPECT_EQ(ext(7), &phy_5402drv_ge);
}

TEST_F(PhyIdentTest, UnansweredReadsReadAsNothingThere) {
    miim().failPort(24, 100);
    ASSERT_EQ(soc_phyctrl_probe(0, 24), 0);
    EXPECT_EQ(info(24).phy_id0, 0xffff);
    EXPECT_EQ(info(24).phy_id1, 0xffff);
    EXPECT_EQ(in(24), &phy_56xxxdrv_ge);  // chosen by port, not by identity
    EXPECT_EQ(ext(24), nullptr);
}

TEST_F(PhyIdentTest, PhyEnableZeroGivesNullOutsideOnly) {
    boardAddresses();
    cfg_.set("phy_enable", "0");
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    EXPECT_EQ(ext(6), &phy_null);
    EXPECT_EQ(in(6), nullptr);
    EXPECT_STREQ(info(6).phy_name, "Null");
    EXPECT_FALSE(info(6).phy_flags & PHY_FLAGS_FIBER);
    EXPECT_EQ(info(6).phy_addr, 9);
}

// An added row that matches only while `claim` is set, so other tests keep the built-in rows.
bool claim = false;
int claimCheck(int, int, const phy_ident_entry_t *e, uint16_t id0, uint16_t id1,
               soc_phy_info_t *info) {
    if (!claim || soc_phy_model_lookup(id0, id1) != e->model) return 0;
    info->phy_name = e->name;
    return 1;
}
int neverCheck(int, int, const phy_ident_entry_t *, uint16_t, uint16_t, soc_phy_info_t *) {
    return 0;
}
const phy_ident_entry_t claimEntry = {claimCheck, 19, "Test 5488", &phy_drv_ge};
const phy_ident_entry_t neverEntry = {neverCheck, 0, "never", &phy_drv_fe};

TEST_F(PhyIdentTest, AddedEntryBeatsTheBuiltInRowAndTheListIsBounded) {
    boardAddresses();
    // Added rows stay for the program: they go in on its first run of this test, and a repeated
    // run checks the full list they left.
    static bool added = false;
    if (!added) {
        added = true;
        ASSERT_EQ(soc_phy_add_entry(&claimEntry), 0);
        claim = true;
        ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
        claim = false;
        EXPECT_EQ(ext(6), &phy_drv_ge);
        EXPECT_STREQ(info(6).phy_name, "Test 5488");
        // 15 built-in rows and the one above: 16 more fill the 32 places, the next is refused.
        for (int i = 0; i < 16; ++i) ASSERT_EQ(soc_phy_add_entry(&neverEntry), 0) << i;
    }
    EXPECT_EQ(soc_phy_add_entry(&neverEntry), SOC_E_MEMORY);
    // The added row still wins behind the rows added after it, and only while it claims.
    claim = true;
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    claim = false;
    EXPECT_EQ(ext(6), &phy_drv_ge);
    EXPECT_STREQ(info(6).phy_name, "Test 5488");
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    EXPECT_EQ(ext(6), &phy_5464drv_ge);
}

}  // namespace
