// The XGXS 10G PHY driver on the test chip's cores: identification, link, power, loopback,
// abilities, the transmit-driver controls and raw block access.
#include <memory>

#include "host/chip/xgxs.h"
#include "sal/core/time.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phydrv.h"
#include "test/soc/xport/testchip.h"

namespace xporttest {
namespace {

class Xgxs : public TestChip {
  protected:
    void SetUp() override {
        TestChip::SetUp();
        ASSERT_EQ(soc_phy_common_init(0), 0);
        for (int port = 24; port <= 27; ++port) ASSERT_EQ(soc_phyctrl_probe(0, port), 0);
    }
    static phy_ctrl_t *pc(int port) { return phy_port_info[0][port].int_pc; }
    static const phy_driver_t &drv() { return phy_xgxs_hg; }
    static uint32_t coreReg(int port, uint32_t addr) {
        uint32_t v = 0;
        EXPECT_EQ(drv().pd_reg_read(0, port, 0, addr, &v), 0);
        return v;
    }
    // A 10G partner on the core's line, settled.
    static void partner(int port) {
        chip::switchChip().xport().core(port)->setPartner(
            {chip::LinkPartner::Kind::Forced, 0, 10000});
        sal_usleep(20000);
    }
    static void lmd(int port) { soc_pbmp_port_add(SOC_INFO(0).lmd_bitmap, port); }
};

TEST_F(Xgxs, TheCoresIdentifyAsXgxs5) {
    for (int port = 24; port <= 27; ++port) {
        EXPECT_EQ(pc(port)->pd, &phy_xgxs_hg) << port;
        EXPECT_STREQ(phy_port_info[0][port].phy_name, "XGXS5");
    }
    EXPECT_STREQ(phy_xgxs_hg.drv_name, "XGXS 10G PHY Driver");
}

TEST_F(Xgxs, TransmitDriverControls) {
    std::vector<std::string> log;
    log = writes(mdioLog([] { EXPECT_EQ(phy_xgxs_hg.pd_control_set(0, kHg, 1, 1), 0); }));
    EXPECT_EQ(log, (std::vector<std::string>{"1f=80a0", "17=8000"}));
    uint32_t v = 0;
    ASSERT_EQ(drv().pd_control_get(0, kHg, 1, &v), 0);
    EXPECT_EQ(v, 1u);
    // The other nibbles keep their values.
    ASSERT_EQ(drv().pd_control_set(0, kHg, 2, 11), 0);
    ASSERT_EQ(drv().pd_control_set(0, kHg, 3, 6), 0);
    EXPECT_EQ(coreReg(kHg, 0x80a017), 0x8d60u);
    ASSERT_EQ(drv().pd_control_get(0, kHg, 2, &v), 0);
    EXPECT_EQ(v, 11u);
    struct Case {
        int type;
        uint32_t value;
        int rv;
    } refused[] = {{2, 16, SOC_E_PARAM}, {4, 1, SOC_E_PARAM}, {0, 1, SOC_E_UNAVAIL}};
    for (const Case &c : refused) {
        EXPECT_TRUE(mdioLog([&] {
                        EXPECT_EQ(drv().pd_control_set(0, kHg, c.type, c.value), c.rv);
                    }).empty());
    }
    EXPECT_EQ(drv().pd_control_get(0, kHg, 1, nullptr), SOC_E_PARAM);
    EXPECT_EQ(drv().pd_control_get(0, kHg, 0, &v), SOC_E_UNAVAIL);
}

TEST_F(Xgxs, LinkFollowsTheCoreAndDisabledPortsReadNone) {
    int link = -1;
    ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0);
    EXPECT_EQ(link, 0);
    partner(kHg);
    ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0);
    EXPECT_EQ(link, 1);
    // Disabled: the power-down bit, link 0 without any access.
    ASSERT_EQ(drv().pd_enable_set(0, kHg, 0), 0);
    EXPECT_EQ(coreReg(kHg, 0x80001e) & 0x0800, 0x0800u);
    EXPECT_TRUE(mdioLog([&] { ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0); }).empty());
    EXPECT_EQ(link, 0);
    int en = -1;
    ASSERT_EQ(drv().pd_enable_get(0, kHg, &en), 0);
    EXPECT_EQ(en, 0);
    ASSERT_EQ(drv().pd_enable_set(0, kHg, 1), 0);
    EXPECT_EQ(coreReg(kHg, 0x80001e) & 0x0800, 0u);
    ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0);
    EXPECT_EQ(link, 1);
    // A 10G Ethernet port powers down through register 9 of block 0.
    ASSERT_EQ(drv().pd_enable_set(0, kXe, 0), 0);
    EXPECT_EQ(coreReg(kXe, 0x000009) & 1, 1u);
}

TEST_F(Xgxs, LmdLinkReadRestoresRegister30) {
    lmd(kHg);
    partner(kHg);
    ASSERT_EQ(drv().pd_reg_write(0, kHg, 0, 0x80001e, 2), 0);
    int link = 0;
    auto log = writes(mdioLog([&] { ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0); }));
    EXPECT_EQ(link, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"1f=8000", "1f=8000", "1e=0000", "1f=0010", "1f=8000",
                                             "1e=0002"}));
    ASSERT_EQ(drv().pd_reg_write(0, kHg, 0, 0x80001e, 0), 0);
    log = writes(mdioLog([&] { ASSERT_EQ(drv().pd_link_get(0, kHg, &link), 0); }));
    EXPECT_EQ(log, (std::vector<std::string>{"1f=8000", "1f=0010"}));
}

TEST_F(Xgxs, AbilitiesAndFixedAnswers) {
    soc_port_mode_t mode = 0;
    ASSERT_EQ(drv().pd_ability_get(0, kHg, &mode), 0);
    EXPECT_EQ(mode, 0x125e00u);
    lmd(kHg);
    ASSERT_EQ(drv().pd_ability_get(0, kHg, &mode), 0);
    EXPECT_EQ(mode, 0x125c80u);
    ASSERT_EQ(drv().pd_adv_local_get(0, kXe, &mode), 0);
    EXPECT_EQ(mode, 0x20200u);
    ASSERT_EQ(drv().pd_adv_remote_get(0, kXe, &mode), 0);
    EXPECT_EQ(mode, 0x20200u);
    int speed = 0, an = -1, done = -1;
    ASSERT_EQ(drv().pd_speed_get(0, kXe, &speed), 0);
    EXPECT_EQ(speed, 10000);
    ASSERT_EQ(drv().pd_an_get(0, kXe, &an, &done), 0);
    EXPECT_EQ(an | done, 0);
    soc_port_if_t pif = soc_port_if_t(0);
    ASSERT_EQ(drv().pd_interface_get(0, kXe, &pif), 0);
    EXPECT_EQ(int(pif), 6);
}

TEST_F(Xgxs, LoopbackBits) {
    struct Case {
        int port;
        soc_feature_t gen;  // the one core generation on
        uint32_t addr;
        uint32_t bit;
    } cases[] = {
        {kHg, soc_feature_xgxs_v5, 0x000000, 0x4000},  // VaDur ports: bit 14 always
        {kXe, soc_feature_xgxs_v1, 0x000000, 0x4000},
        {kXe, soc_feature_xgxs_v5, 0x000000, 0x0001},
        {kXe, soc_feature_xgxs_v6, 0x000000, 0x0001},  // set by the rule lb_get reads
    };
    for (const Case &c : cases) {
        for (soc_feature_t f : {soc_feature_xgxs_v1, soc_feature_xgxs_v5, soc_feature_xgxs_v6}) {
            feature(f, f == c.gen);
        }
        ASSERT_EQ(drv().pd_lb_set(0, c.port, 1), 0);
        EXPECT_EQ(coreReg(c.port, c.addr), c.bit);
        EXPECT_EQ(coreReg(c.port, 0x80f011) & 0x10, 0x10u);
        int lb = 0;
        ASSERT_EQ(drv().pd_lb_get(0, c.port, &lb), 0);
        EXPECT_EQ(lb, 1);
        ASSERT_EQ(drv().pd_lb_set(0, c.port, 0), 0);
        EXPECT_EQ(coreReg(c.port, c.addr), 0u);
        ASSERT_EQ(drv().pd_lb_get(0, c.port, &lb), 0);
        EXPECT_EQ(lb, 0);
    }
    lmd(kHg);
    ASSERT_EQ(drv().pd_lb_set(0, kHg, 1), 0);
    EXPECT_EQ(coreReg(kHg, 0x801017), 0xff0fu);
    int lb = 0;
    ASSERT_EQ(drv().pd_lb_get(0, kHg, &lb), 0);
    EXPECT_EQ(lb, 1);
}

TEST_F(Xgxs, InitOfAVadurPortWithAnExternalPhy) {
    ASSERT_EQ(drv().pd_reg_write(0, kHg, 0, 0x800010, 0x0f2f), 0);
    ASSERT_EQ(drv().pd_lb_set(0, kHg, 1), 0);
    phy_port_info[0][kHg].phy_flags |= PHY_FLAGS_EXTERNAL;
    ASSERT_EQ(drv().pd_init(0, kHg), 0);
    EXPECT_EQ(coreReg(kHg, 0x800010), 0x012fu);
    EXPECT_EQ(coreReg(kHg, 0x000000), 0u);  // loopback off
}

}  // namespace
}  // namespace xporttest
