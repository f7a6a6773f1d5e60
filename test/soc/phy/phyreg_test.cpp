// The PHY register conventions against the model's gigabit PHY (port 6's, at external address 9):
// each family's MDIO steps as the log shows them, values read back through the banks, bounds
// that write nothing, and a modify that changes nothing.
#include <functional>
#include <string>
#include <vector>

#include "soc/error.h"
#include "soc/phy/miim.h"
#include "soc/phy/phyreg.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

using Log = std::vector<std::string>;

class PhyRegTest : public phytest::PhyTest {
  protected:
    void SetUp() override {
        phytest::PhyTest::SetUp();
        pc_ = {};
        pc_.port = 6;
        pc_.phy_id = 9;
        pc_.read = soc_esw_miim_read;
        pc_.write = soc_esw_miim_write;
    }
    uint16_t geRead(uint32_t flags, uint16_t bank, uint8_t reg) {
        uint16_t v = 0xdead;
        EXPECT_EQ(phy_reg_ge_read(0, &pc_, flags, bank, reg, &v), 0);
        return v;
    }
    phy_ctrl_t pc_;
};

TEST_F(PhyRegTest, AuxiliaryShadowsAreOneWriteEach) {
    struct Case {
        uint16_t shadow, data;
        const char *write;
    };
    const Case cases[] = {
        {0, 0x0c20, "18=0c20"}, {2, 0x0212, "18=0212"}, {4, 0x0004, "18=0004"}, {7, 0, "18=8007"}};
    for (const Case &c : cases) {
        Log log =
            logOf([&] { EXPECT_EQ(phy_reg_ge_write(0, &pc_, 0, c.shadow, 0x18, c.data), 0); });
        EXPECT_EQ(writes(log), Log{c.write}) << c.shadow;
    }
    // Read back: the selector (n << 12) | 7, then the shadow.
    Log log;
    EXPECT_EQ(geRead(0, 0, 0x18) & 0xfff8, 0x0c20);
    log = logOf([&] { EXPECT_EQ(geRead(0, 2, 0x18), 0x0212); });
    EXPECT_EQ(writes(log), Log{"18=2007"});
    EXPECT_EQ(geRead(0, 4, 0x18), 0x0004);
    // A modify keeps the shadow number in the low bits.
    EXPECT_EQ(phy_reg_ge_modify(0, &pc_, 0, 0, 0x18, 0x4000, 0x4000), 0);
    EXPECT_EQ(geRead(0, 0, 0x18), 0x4c20);
}

TEST_F(PhyRegTest, ShadowsOf1CAndThe1000BaseXSet) {
    Log log = logOf([&] { EXPECT_EQ(phy_reg_ge_write(0, &pc_, 0, 2, 0x1c, 0x0020), 0); });
    EXPECT_EQ(writes(log), Log{"1c=8820"});
    EXPECT_EQ(geRead(0, 2, 0x1c), 0x0820);
    // A modify of bank 3 keeps the shadow number and sets the write enable.
    log = logOf([&] { EXPECT_EQ(phy_reg_ge_modify(0, &pc_, 0, 3, 0x1c, 0x0200, 0x0200), 0); });
    EXPECT_EQ(writes(log), (Log{"1c=0c00", "1c=8e00"}));
    // Shadow 0x1F: its selector first.
    log = logOf([&] { geRead(0, 0x1f, 0x1c); });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(writes(log), Log{"1c=7c00"});
    EXPECT_EQ(log[1].rfind("read c22 external0 addr 9 reg 0x1c", 0), 0u);
    // The 1000BASE-X set: its register 4 is not the copper one.
    uint16_t copper = geRead(0, 0, 4);
    log = logOf([&] { EXPECT_EQ(phy_reg_ge_write(0, &pc_, PHY_REG_1000X, 0, 4, 0x01a0), 0); });
    EXPECT_EQ(writes(log), (Log{"1c=7c00", "1c=fc01", "04=01a0", "1c=fc00"}));
    EXPECT_EQ(geRead(PHY_REG_1000X, 0, 4), 0x01a0);
    EXPECT_EQ(geRead(0, 0, 4), copper);
}

TEST_F(PhyRegTest, ExpansionAnd1DBanks) {
    Log log = logOf([&] { EXPECT_EQ(phy_reg_ge_write(0, &pc_, 0, 0x8006, 0x15, 0x0132), 0); });
    EXPECT_EQ(writes(log), (Log{"17=8006", "15=0132"}));
    EXPECT_EQ(geRead(0, 0x8006, 0x15), 0x0132);
    EXPECT_EQ(geRead(0, 0x12, 0x15), 0);
    EXPECT_EQ(phy_reg_ge_write(0, &pc_, 0, 0, 0x1d, 0xffff), 0);
    EXPECT_EQ(geRead(0, 0, 0x1d), 0);  // selecting bank 0 for a read writes it
    log = logOf([&] { geRead(0, 1, 0x1d); });
    EXPECT_EQ(writes(log), Log{"1d=8000"});
}

TEST_F(PhyRegTest, BoundsWriteNothing) {
    uint16_t v = 0;
    struct Case {
        const char *what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"bank 8 of 0x18", [&] { return phy_reg_ge_write(0, &pc_, 0, 8, 0x18, 1); }},
        {"bank 32 of 0x1C", [&] { return phy_reg_ge_read(0, &pc_, 0, 32, 0x1c, &v); }},
        {"write bank 1 of 0x1D", [&] { return phy_reg_ge_write(0, &pc_, 0, 1, 0x1d, 1); }},
        {"modify bank 1 of 0x1D", [&] { return phy_reg_ge_modify(0, &pc_, 0, 1, 0x1d, 1, 1); }},
        {"read bank 2 of 0x1D", [&] { return phy_reg_ge_read(0, &pc_, 0, 2, 0x1d, &v); }},
        {"register 31", [&] { return phy_reg_ge_write(0, &pc_, 0, 0, 31, 1); }},
        {"1000BASE-X register 16",
         [&] { return phy_reg_ge_read(0, &pc_, PHY_REG_1000X, 0, 16, &v); }},
    };
    for (const Case &c : cases) {
        soctest::clearMessages();
        int rv = 0;
        Log log = logOf([&] { rv = c.call(); });
        EXPECT_EQ(rv, SOC_E_PARAM) << c.what;
        EXPECT_TRUE(log.empty()) << c.what;
        EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find(" failed: u=0 phy_id=0x 9 reg_bank="),
                  std::string::npos)
            << c.what << soctest::messagesOf(DK_CM_ERR);
    }
}

TEST_F(PhyRegTest, AerBlocksFastEthernetShadowsAndQuietModify) {
    uint16_t v = 0;
    Log log = logOf([&] { EXPECT_EQ(phy_reg_aer_read(0, &pc_, 0x18013, &v), 0); });
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(writes(log), (Log{"1f=7fd0", "1e=0001", "1f=8010", "1f=7fd0", "1e=0000"}));
    EXPECT_EQ(log[3].rfind("read c22 external0 addr 9 reg 0x13", 0), 0u);
    log = logOf([&] { EXPECT_EQ(phy_reg_aer_write(0, &pc_, 0x8015, 7), 0); });
    EXPECT_EQ(writes(log), (Log{"1f=8010", "15=0007"}));
    log = logOf([&] { EXPECT_EQ(phy_reg_serdes_write(0, &pc_, 5, 0x17, 0x9e90), 0); });
    EXPECT_EQ(writes(log), (Log{"1f=0005", "17=9e90"}));
    // The fast-Ethernet shadow set: 0x1F bit 7 around the access, then put back.
    log = logOf([&] { EXPECT_EQ(phy_reg_fe_write(0, &pc_, 1, 0x1b, 0x0042), 0); });
    EXPECT_EQ(writes(log), (Log{"1f=0080", "1b=0042", "1f=0000"}));
    // A modify to the value read writes nothing.
    log = logOf([&] { EXPECT_EQ(phy_reg_modify(0, &pc_, 4, 0x01e1, 0xffff), 0); });
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(phy_reg_ge_modify(0, &pc_, 0, 7, 0x18, 0x0100, 0x0100), 0);
    log = logOf([&] { EXPECT_EQ(phy_reg_ge_modify(0, &pc_, 0, 7, 0x18, 0x0100, 0x0100), 0); });
    EXPECT_EQ(writes(log), Log{"18=7007"});  // the selector only
}

}  // namespace
