// The 10G core reset on the test chip: the chip reset's order, the generations' MDIO
// programming, the drive word, lane maps, the LCPLL setting and the PLL wait.
#include "soc/phy/fusioncore.h"

#include <algorithm>

#include "soc/drv/info.h"
#include "soc/phy/phy.h"
#include "test/soc/xport/testchip.h"

namespace xporttest {
namespace {

class FusionCore : public TestChip {
  protected:
    // Which core generation the unit has: xgxs_v<gen> alone (0: none).
    void generation(int gen) {
        const soc_feature_t gens[] = {soc_feature_xgxs_v1, soc_feature_xgxs_v2, soc_feature_xgxs_v3,
                                      soc_feature_xgxs_v4, soc_feature_xgxs_v5};
        for (int g = 1; g <= 5; ++g) feature(gens[g - 1], g == gen);
    }
    // The writes of one core reset of the port.
    std::vector<std::string> reset(int port, int speed = 10000) {
        int rv = 1;
        auto log = writes(mdioLog([&] { rv = soc_fusioncore_reset(0, port, speed); }));
        EXPECT_EQ(rv, 0);
        return log;
    }
    // The value written to `reg` right after block `blk` was selected (the first such write).
    static std::string after(const std::vector<std::string> &w, const std::string &blk,
                             const std::string &reg) {
        bool in = false;
        for (const std::string &s : w) {
            if (s.rfind("1f=", 0) == 0) {
                in = s == "1f=" + blk;
            } else if (in && s.rfind(reg + "=", 0) == 0) {
                return s.substr(3);
            }
        }
        return "none";
    }
};

TEST_F(FusionCore, TestChipPortsAreVadurAndXe) {
    const soc_info_t &si = SOC_INFO(0);
    EXPECT_EQ(si.hg.num, 3);
    EXPECT_EQ(si.xe.num, 1);
    EXPECT_TRUE(soc_pbmp_member(si.xe.bitmap, kXe));
    EXPECT_TRUE(soc_pbmp_member(si.hg.bitmap, kHg));
    EXPECT_STREQ(SOC_PORT_NAME(0, kHg), "hg0");
    EXPECT_STREQ(SOC_PORT_NAME(0, kXe), "xe0");
    // The chip reset brought every core up with its PLL locked.
    for (int port = 24; port <= 27; ++port) EXPECT_EQ(reg("MAC_XGXS_STAT", port) & 1, 1u);
}

TEST_F(FusionCore, ChipResetTakesVadurPortsThenXePorts) {
    generation(3);
    std::vector<int> order;
    for (const std::string &l : mdioLog([] { ASSERT_EQ(soc_reset_init(0), 0); })) {
        // The first write of each core selects block 5.
        if (l.rfind("write", 0) != 0 || l.find("reg 0x1f data 0x0050") == std::string::npos) {
            continue;
        }
        const int addr = std::stoi(l.substr(l.find(" addr ") + 6));
        int port = -1;
        for (int p = 24; p <= 27; ++p) {
            if ((soc_phy_addr_int_of_port(0, p) & 31) == addr) port = p;
        }
        if (std::find(order.begin(), order.end(), port) == order.end()) order.push_back(port);
    }
    EXPECT_EQ(order, (std::vector<int>{24, 26, 27, 25}));
}

TEST_F(FusionCore, GenerationsProgramTheirCoreRegisters) {
    struct Case {
        int gen;
        std::vector<std::pair<std::string, std::string>> vars;
        std::string blk, reg, value;
    } cases[] = {
        {1, {{"xgxs_plllock", "0x23"}}, "0050", "15", "2e03"},
        {1, {}, "0050", "15", "2e07"},
        {1,
         {{"xgxs_preemphasis", "1"},
          {"xgxs_driver_current", "11"},
          {"xgxs_pre_driver_current", "11"}},
         "00a0",
         "17",
         "8dd0"},
        {2, {}, "00a0", "17", "1dd0"},
        {3, {}, "00a0", "17", "0dd0"},
        {3, {{"phy_xaui_rx_lane_swap", "1"}}, "0000", "18", "a050"},
        {4, {}, "00f0", "19", "0910"},
        {5, {}, "0050", "11", "5006"},
        // Generation 5 on a VaDur port: driver current 7, pre-driver 9, no preemphasis.
        {5, {}, "00a0", "17", "0e90"},
    };
    for (const Case &c : cases) {
        soctest::ScopedConfig vars;
        for (const auto &[k, v] : c.vars) vars.set(k, v);
        generation(c.gen);
        EXPECT_EQ(after(reset(kHg), c.blk, c.reg), c.value) << "generation " << c.gen;
    }
}

TEST_F(FusionCore, NoGenerationWritesNoCoreRegister) {
    generation(0);
    EXPECT_TRUE(reset(kHg).empty());
    EXPECT_EQ(reg("MAC_XGXS_STAT", kHg) & 1, 1u);
}

TEST_F(FusionCore, LaneMapsOfGenerationFive) {
    generation(5);
    {
        soctest::ScopedConfig vars;
        vars.set("xgxs_rx_lane_map", "0x3210");
        auto w = reset(kXe);
        EXPECT_EQ(after(w, "0100", "10"), "80e4");
        EXPECT_EQ(after(w, "0100", "11"), "none");
    }
    {
        soctest::ScopedConfig vars;
        vars.set("xgxs_rx_lane_map", "0x0000");
        vars.set("xgxs_tx_lane_map", "0x0123");
        soctest::clearMessages();
        auto w = reset(kXe);
        EXPECT_EQ(after(w, "0100", "10"), "none");
        EXPECT_NE(
            soctest::messagesOf(DK_CM_ERR).find("unit 0 port xe0: Invalid RX lane map 0x0000.\n"),
            std::string::npos);
    }
    {
        // An invalid receive map still lets the transmit map through.
        soctest::ScopedConfig vars;
        vars.set("xgxs_rx_lane_map", "0x0000");
        vars.set("xgxs_tx_lane_map", "0x1032");
        EXPECT_EQ(after(reset(kXe), "0100", "11"), "804e");
    }
}

TEST_F(FusionCore, TwelveGigabitSettingOfVadurPorts) {
    constexpr uint32_t kPll = 0x584;
    reset(kHg, 12000);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 13), 1u << 13);
    reset(27, 12000);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 10), 1u << 10);
    reset(kHg, 10000);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 13), 0u);
    // 0 leaves the setting; the xe port has none.
    reset(27, 0);
    reset(kXe, 12000);
    EXPECT_EQ(chip::switchChip().reg(kPll) & 0x3c00u, 1u << 10);
}

TEST_F(FusionCore, PortsOutsideTheLookupsSkipTheirWritesWithAnError) {
    generation(5);
    soctest::clearMessages();
    constexpr uint32_t kMdioConfig = 0x500;
    const uint32_t before = chip::switchChip().reg(kMdioConfig);
    // A gigabit port has no MDIO configuration register: reported and not written (its missing
    // MAC registers then end the reset).
    EXPECT_LT(soc_fusioncore_reset(0, 5, 10000), 0);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find(
                  "unit 0 port ge4: no XGXS MDIO configuration register\n"),
              std::string::npos);
    EXPECT_EQ(chip::switchChip().reg(kMdioConfig), before);
    // Port 24's is written: no device address, devices 3 for VaDur.
    ASSERT_EQ(soc_fusioncore_reset(0, kHg, 10000), 0);
    EXPECT_EQ(chip::switchChip().reg(kMdioConfig) & 0x1fff, 0x0003u);
}

TEST_F(FusionCore, UnlockedPllIsReportedAndNotAFailure) {
    generation(1);
    const std::string answer =
        chip::switchChip().faultCommand({"chip-fault", "xgxs-pll-unlocked", "24"});
    EXPECT_NE(answer.find("unlocked"), std::string::npos) << answer;
    soctest::clearMessages();
    auto log = mdioLog([] { EXPECT_EQ(soc_fusioncore_reset(0, kHg, 10000), 0); });
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find(
                  "unit 0 port hg0: FusionCore PLL did not lock PLL_STAT"),
              std::string::npos);
    // The PLL status is read from block 5, then block 0 is selected again.
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[log.size() - 3].find("reg 0x1f data 0x0050"), std::string::npos);
    EXPECT_EQ(log[log.size() - 2].rfind("read", 0), 0u);
    EXPECT_NE(log.back().find("reg 0x1f data 0x0000"), std::string::npos);
}

// The whole write sequence of each generation with the default settings.
TEST_F(FusionCore, GenerationsWriteTheirWholeSequence) {
    using W = std::vector<std::string>;
    struct Case {
        int gen, port;
        W writes;
    } cases[] = {
        {1, kHg,
         W{"1f=0050", "11=500e", "15=2e07", "1b=0001", "1c=0019", "1d=1005", "1f=00a0", "17=1dd0",
           "1f=00f0", "16=7300", "19=0110", "1f=0050", "11=d00e", "1f=0000"}},
        {2, kHg,
         W{"1f=0050", "11=500e", "1a=6c33", "1d=1028", "1f=00a0", "17=1dd0", "1f=0050", "11=d00e",
           "1f=0000"}},
        {3, kHg,
         W{"1f=0050", "11=500e", "1c=0019", "1f=00f0", "16=7300", "19=0900", "1f=0050", "11=d00e",
           "1f=00a0", "17=0dd0", "1f=0000", "10=212f"}},
        {4, kHg,
         W{"1f=0050", "11=500e", "1c=0019", "1f=00f0", "19=0910", "1b=0008", "1f=0050", "11=d00e",
           "1f=00a0", "17=0dd0", "1f=0000", "10=212f"}},
        {5, kHg,
         W{"1f=0050", "11=5006", "15=0000", "1f=0000", "10=292f", "1e=0000", "1f=0050", "11=f01e",
           "1f=00a0", "17=0e90", "1f=0000"}},
        {5, kXe,
         W{"1f=0050", "11=5006", "15=0000", "1f=0000", "1e=0200", "1f=00a0", "17=5ff0", "1f=0050",
           "11=f01e", "1f=00a0", "17=5ff0", "1f=0000"}},
    };
    for (const Case &c : cases) {
        generation(c.gen);
        EXPECT_EQ(reset(c.port), c.writes) << "generation " << c.gen << " port " << c.port;
    }
}

}  // namespace
}  // namespace xporttest
