// The 10G MAC driver on the test chip: init, frame sizes, gaps, encapsulations and the port
// conversion, pause, loopbacks, controls and the 10/12 Gb/s speed change of a VaDur port.
#include "soc/mac/mac_10g.h"

#include <cstring>
#include <tuple>

#include "soc/counter/counter.h"
#include "soc/drv/info.h"
#include "soc/mac/mac_reg.h"
#include "test/soc/xport/testchip.h"

namespace xporttest {
namespace {

class Mac10g : public TestChip {
  protected:
    void SetUp() override {
        TestChip::SetUp();
        for (int port = 24; port <= 27; ++port) ASSERT_EQ(xmac_init(0, port), 0);
    }
    static uint32_t ctrl(int port, soc_field_t f) { return field(MAC_CTRLr, port, f); }
    static uint32_t tx(int port, soc_field_t f) { return field(MAC_TXCTRLr, port, f); }
    static uint32_t rx(int port, soc_field_t f) { return field(MAC_RXCTRLr, port, f); }
};

TEST_F(Mac10g, TheProbeGivesTheDriverToXeAndVadurPorts) {
    for (int port = 24; port <= 27; ++port) {
        const mac_driver_t *md = nullptr;
        ASSERT_EQ(soc_mac_probe(0, port, &md), 0);
        EXPECT_EQ(md, &soc_mac_zir);
    }
    EXPECT_EQ(soc_mac_zir.md_control_get, xmac_control_get);
}

TEST_F(Mac10g, InitEnablesWithPortKindSettings) {
    // VaDur ports are stack ports: no pause, header mode 1; the xe port pauses, IEEE header.
    for (auto [port, pause, hdr] : {std::tuple{kHg, 0u, 1u}, std::tuple{kXe, 1u, 0u}}) {
        EXPECT_EQ(ctrl(port, TXENf), 1u);
        EXPECT_EQ(ctrl(port, RXENf), 1u);
        EXPECT_EQ(ctrl(port, LCLLOOPf) | ctrl(port, RMTLOOPf), 0u);
        EXPECT_EQ(tx(port, PAUSEENf), pause);
        EXPECT_EQ(rx(port, RXPAUSENf), pause);
        EXPECT_EQ(tx(port, HDRMODEf), hdr);
        EXPECT_EQ(rx(port, HDRMODEf), hdr);
        EXPECT_EQ(tx(port, CRC_MODEf), 2u);
        EXPECT_EQ(reg("MAC_TXMAXSZ", port), 16360u);
        EXPECT_EQ(reg("MAC_RXMAXSZ", port), 16360u);
    }
    // The stored gap of 96 bit times: 8 bytes on VaDur, 12 on 10G Ethernet.
    EXPECT_EQ(tx(kHg, AVGIPGf), 8u);
    EXPECT_EQ(tx(kXe, AVGIPGf), 12u);
    cfg_.set("zod5632_mode", "1");
    ASSERT_EQ(xmac_init(0, kHg), 0);
    EXPECT_EQ(tx(kHg, HDRMODEf), 2u);
}

TEST_F(Mac10g, FrameMaxCountsTheTagOnXePorts) {
    for (auto [port, stored] : {std::pair{kXe, 1522u}, std::pair{kHg, 1518u}}) {
        ASSERT_EQ(xmac_frame_max_set(0, port, 1518), 0);
        EXPECT_EQ(reg("MAC_RXMAXSZ", port), stored);
        EXPECT_EQ(reg("MAC_TXMAXSZ", port), stored);
        int size = 0;
        ASSERT_EQ(xmac_frame_max_get(0, port, &size), 0);
        EXPECT_EQ(size, 1518);
    }
}

TEST_F(Mac10g, InterFrameGaps) {
    struct Case {
        int port, speed, duplex, gap, rv, stored;
        uint32_t avgipg;
    } cases[] = {
        {kXe, 10000, 1, 64, 0, 64, 8},
        {kXe, 10000, 1, 40, 0, 64, 8},
        {kXe, 10000, 1, 100, 0, 104, 13},
        {kXe, 1000, 1, 96, SOC_E_PARAM, 104, 13},
        {kXe, 12000, 1, 96, SOC_E_PARAM, 104, 13},
        {kXe, 10000, 0, 96, SOC_E_PARAM, 104, 13},
        {kHg, 10000, 1, 96, 0, 96, 8},
        {kHg, 10000, 1, 64, 0, 64, 4},
        // Stored for 12 Gb/s, which the port does not run: AVGIPG stays.
        {kHg, 12000, 1, 128, 0, 128, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(xmac_ifg_set(0, c.port, c.speed, c.duplex, c.gap), c.rv) << c.gap;
        int gap = 0;
        ASSERT_EQ(xmac_ifg_get(0, c.port, 10000, 1, &gap), 0);
        EXPECT_EQ(gap, c.stored) << c.gap;
        EXPECT_EQ(tx(c.port, AVGIPGf), c.avgipg) << c.gap;
    }
    int gap = 0;
    EXPECT_EQ(xmac_ifg_get(0, kXe, 10000, 0, &gap), SOC_E_PARAM);
    EXPECT_EQ(xmac_ifg_get(0, kXe, 1000, 1, &gap), SOC_E_PARAM);
}

TEST_F(Mac10g, EncapsulationsAndTheirRefusals) {
    EXPECT_EQ(xmac_encap_set(0, kHg, 3), SOC_E_PARAM);
    EXPECT_EQ(tx(kHg, HDRMODEf), 1u);
    ASSERT_EQ(xmac_encap_set(0, kHg, 2), 0);
    EXPECT_EQ(tx(kHg, HDRMODEf), 2u);
    EXPECT_EQ(rx(kHg, HDRMODEf), 2u);
    int mode = -1;
    ASSERT_EQ(xmac_encap_get(0, kHg, &mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(xmac_encap_get(0, kHg, nullptr), SOC_E_PARAM);
    EXPECT_EQ(ctrl(kHg, RXENf), 1u);
    // Without xport_convertible an xe port cannot become VaDur, nor a VaDur port Ethernet; the
    // MAC stays enabled.
    EXPECT_EQ(xmac_encap_set(0, kXe, 1), SOC_E_PARAM);
    EXPECT_EQ(xmac_encap_set(0, kHg, 0), SOC_E_PARAM);
    EXPECT_EQ(ctrl(kXe, RXENf), 1u);
    EXPECT_EQ(ctrl(kHg, RXENf), 1u);
}

TEST_F(Mac10g, ConvertiblePortsMoveBetweenGroups) {
    feature(soc_feature_xport_convertible, true);
    ASSERT_EQ(xmac_encap_set(0, kXe, 1), 0);
    const soc_info_t &si = SOC_INFO(0);
    EXPECT_TRUE(soc_pbmp_member(si.hg.bitmap, kXe));
    EXPECT_TRUE(soc_pbmp_member(si.st.bitmap, kXe));
    EXPECT_FALSE(soc_pbmp_member(si.xe.bitmap, kXe));
    EXPECT_EQ(reg("XPORT_CONFIG", kXe), 1u);
    EXPECT_EQ(tx(kXe, HDRMODEf), 1u);  // the rebuilt MAC's VaDur header
    EXPECT_EQ(ctrl(kXe, RXENf), 1u);   // enabled again, as it was
    ASSERT_EQ(xmac_encap_set(0, kXe, 0), 0);
    EXPECT_TRUE(soc_pbmp_member(si.xe.bitmap, kXe));
    EXPECT_EQ(reg("XPORT_CONFIG", kXe), 0u);
}

TEST_F(Mac10g, TypeVerifyFollowsEachMacsEncapsulation) {
    EXPECT_EQ(soc_xport_type_verify(0), 0);
    EXPECT_TRUE(soc_pbmp_member(SOC_INFO(0).xe.bitmap, kXe));
    // A VaDur header on the xe port and IEEE on a VaDur port swap their groups.
    ASSERT_EQ(xmac_encap_set(0, kXe, 2), 0);
    ASSERT_EQ(xmac_encap_set(0, 26, 2), 0);
    ASSERT_EQ(mac_reg::modify(0, MAC_RXCTRLr, 26, {{HDRMODEf, 0}}), 0);
    EXPECT_EQ(soc_xport_type_verify(0), 0);
    EXPECT_TRUE(soc_pbmp_member(SOC_INFO(0).hg.bitmap, kXe));
    EXPECT_TRUE(soc_pbmp_member(SOC_INFO(0).xe.bitmap, 26));
}

TEST_F(Mac10g, PauseLoopbackAddressAndControls) {
    ASSERT_EQ(xmac_pause_set(0, kHg, -1, 1), 0);
    EXPECT_EQ(rx(kHg, RXPAUSENf), 1u);
    EXPECT_EQ(tx(kHg, PAUSEENf), 0u);
    int ptx = -1, prx = -1;
    ASSERT_EQ(xmac_pause_get(0, kHg, &ptx, &prx), 0);
    EXPECT_EQ(ptx, 0);
    EXPECT_EQ(prx, 1);

    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x1a, 0x2b, 0x3c};
    ASSERT_EQ(xmac_pause_addr_set(0, kXe, mac), 0);
    EXPECT_EQ(reg("MAC_TXMACSA", kXe), 0x0010181a2b3cu);
    EXPECT_EQ(reg("MAC_RXMACSA", kXe), 0x0010181a2b3cu);
    uint8_t back[6] = {};
    ASSERT_EQ(xmac_pause_addr_get(0, kXe, back), 0);
    EXPECT_EQ(std::memcmp(back, mac, 6), 0);

    int lb = -1;
    ASSERT_EQ(xmac_loopback_remote_set(0, kXe, 1), 0);
    ASSERT_EQ(xmac_loopback_get(0, kXe, &lb), 0);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ctrl(kXe, LCLLOOPf), 0u);

    EXPECT_EQ(xmac_control_set(0, kXe, 0, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(xmac_control_set(0, kXe, 1, 1), SOC_E_PARAM);
    ASSERT_EQ(mac_reg::modify(0, MAC_TXCTRLr, kXe, {{THROTDENOMf, 21}}), 0);
    uint32_t v = 0;
    ASSERT_EQ(xmac_control_get(0, kXe, 0, &v), 0);
    EXPECT_EQ(v, 21u);
    EXPECT_EQ(xmac_control_get(0, kXe, 1, &v), SOC_E_PARAM);
    EXPECT_EQ(xmac_control_get(0, kXe, 0, nullptr), SOC_E_PARAM);

    soc_port_mode_t ability = 0;
    ASSERT_EQ(xmac_ability_get(0, kXe, &ability), 0);
    EXPECT_EQ(ability, 0x65e00u);
}

TEST_F(Mac10g, VadurSpeedChangeRebuildsThePort) {
    constexpr uint32_t kPll = 0x584;
    pbmp_t pbmp{};
    soc_pbmp_port_add(pbmp, kHg);
    soc_pbmp_port_add(pbmp, kXe);
    ASSERT_EQ(soc_counter_start(0, 1, 1000000, pbmp), 0);
    ASSERT_EQ(xmac_frame_max_set(0, kHg, 9216), 0);
    ASSERT_EQ(xmac_loopback_remote_set(0, kHg, 1), 0);

    ASSERT_EQ(xmac_speed_set(0, kHg, 12000), 0);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 13), 1u << 13);
    int speed = 0;
    ASSERT_EQ(xmac_speed_get(0, kHg, &speed), 0);
    EXPECT_EQ(speed, 12000);
    // The collection runs again with its settings; the port keeps its size, its remote
    // loopback and its enable.
    const soc_control_t *soc = SOC_CONTROL(0);
    EXPECT_EQ(soc->counter_interval, 1000000);
    EXPECT_EQ(soc->counter_flags, 1u);
    EXPECT_EQ(soc->counter_pbmp.pbits[0], pbmp.pbits[0]);
    int size = 0;
    ASSERT_EQ(xmac_frame_max_get(0, kHg, &size), 0);
    EXPECT_EQ(size, 9216);
    EXPECT_EQ(ctrl(kHg, RMTLOOPf), 1u);
    EXPECT_EQ(ctrl(kHg, LCLLOOPf), 0u);
    EXPECT_EQ(ctrl(kHg, RXENf), 1u);

    EXPECT_EQ(xmac_speed_set(0, kHg, 11000), SOC_E_PARAM);
    EXPECT_EQ(xmac_speed_set(0, kHg, 0), 0);
    EXPECT_EQ(xmac_speed_set(0, kHg, 12000), 0);
    ASSERT_EQ(xmac_speed_set(0, kHg, 10000), 0);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 13), 0u);
    // An xe port takes any speed and changes nothing.
    const uint64_t before = reg("MAC_CTRL", kXe);
    EXPECT_EQ(xmac_speed_set(0, kXe, 11000), 0);
    EXPECT_EQ(reg("MAC_CTRL", kXe), before);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 12), 0u);
    soc_counter_stop(0);
}

TEST_F(Mac10g, AFailedSpeedChangeRestoresEnableAndCollection) {
    constexpr uint32_t kPll = 0x584;
    pbmp_t pbmp{};
    soc_pbmp_port_add(pbmp, kHg);
    ASSERT_EQ(soc_counter_start(0, 1, 1000000, pbmp), 0);
    // The core's MDIO programming fails: the rebuild stops there.
    feature(soc_feature_xgxs_v1, true);
    chip::switchChip().miim().hang(100);
    EXPECT_LT(xmac_speed_set(0, kHg, 12000), 0);
    chip::switchChip().miim().hang(0);
    EXPECT_EQ(chip::switchChip().reg(kPll) & (1u << 13), 1u << 13);
    EXPECT_EQ(ctrl(kHg, RXENf), 1u);
    const soc_control_t *soc = SOC_CONTROL(0);
    EXPECT_EQ(soc->counter_interval, 1000000);
    EXPECT_EQ(soc->counter_pbmp.pbits[0], pbmp.pbits[0]);
    EXPECT_EQ(soc_counter_sync(0), 0);
    soc_counter_stop(0);
}

}  // namespace
}  // namespace xporttest
