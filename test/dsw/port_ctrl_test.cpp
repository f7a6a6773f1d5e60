// Port controls, frame size, double tagging and TPIDs over the chip model, and the board's VLAN
// and double-tagging bring-up made through the API on a fixture of live ports.
#include <vector>

#include "dsw/port/port.h"
#include "dsw/port/port_ctrl.h"
#include "dsw/vlan/stg.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/sbus.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

constexpr int kAnyPort = -10;

// Live ports standing in for the board's port map: blade (SerDes), external and management-module
// ports, by chip port.
const std::vector<int> kBlade = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
const std::vector<int> kExternal = {41, 42, 43, 44, 45, 46, 47, 48};
const std::vector<int> kManagement = {5, 6};

pbmp_t bitmap(const std::vector<int> &ports) {
    pbmp_t p = {};
    for (int port : ports) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

bool eq(const pbmp_t &a, const pbmp_t &b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}

uint32_t reg(soc_reg_t r, int port, soc_field_t f) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
    return soc_reg_field_get(0, r, v, f);
}

uint32_t portTab(int port, soc_field_t f) {
    uint32_t e[4] = {};
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, port, e), 0);
    return soc_mem_field32_get(0, PORT_TABm, e, f);
}

uint64_t schanOps() {
    return chip::switchChip().schan().starts();
}

class PortCtrlTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
    static int cpu() { return SOC_INFO(0).cmic_port; }
};

TEST_F(PortCtrlTest, FrameSizeGoesToTheMacAndTheEgressMtu) {
    const int port = kBlade[0];
    ASSERT_TRUE(IS_GE_PORT(0, port));
    EXPECT_EQ(dsw_port_frame_max_set(0, port, 9216), 0);
    int size = 0;
    EXPECT_EQ(dsw_port_frame_max_get(0, port, &size), 0);
    EXPECT_EQ(size, 9216);
    EXPECT_EQ(reg(EGR_MTU_SIZEr, port, MTU_SIZEf), 9220u);
    // Sizes the 14-bit field cannot hold are refused before the MAC.
    for (int bad : {16380, -1, 1 << 20}) {
        EXPECT_EQ(dsw_port_frame_max_set(0, port, bad), -4) << bad;
        EXPECT_EQ(dsw_port_frame_max_get(0, port, &size), 0);
        EXPECT_EQ(size, 9216) << bad;
        EXPECT_EQ(reg(EGR_MTU_SIZEr, port, MTU_SIZEf), 9220u) << bad;
    }
    EXPECT_EQ(dsw_port_frame_max_set(0, port, 16379), 0);
    EXPECT_EQ(reg(EGR_MTU_SIZEr, port, MTU_SIZEf), 16383u);
    // The CPU port has no MAC driver.
    EXPECT_EQ(dsw_port_frame_max_set(0, cpu(), 1518), -4);
    EXPECT_EQ(dsw_port_l3_mtu_set(0, port, 1500), -16);
    EXPECT_EQ(dsw_port_l3_mtu_get(0, port, &size), -16);
    EXPECT_EQ(dsw_port_frame_max_set(0, 54, 1518), -18);
}

TEST_F(PortCtrlTest, ControlTypes) {
    const int port = kBlade[1];
    // Type 16 stores 1 for any non-zero value; the same value again writes nothing. (The field
    // processor's initialisation has set it on every front port.)
    ASSERT_EQ(dsw_port_control_set(0, port, 16, 0), 0);
    uint64_t before = schanOps();
    EXPECT_EQ(dsw_port_control_set(0, port, 16, 5), 0);
    const uint64_t first = schanOps() - before;
    EXPECT_EQ(portTab(port, FILTER_ENABLEf), 1u);
    before = schanOps();
    EXPECT_EQ(dsw_port_control_set(0, port, 16, 5), 0);
    EXPECT_EQ(schanOps() - before, 1u);  // the read alone
    EXPECT_EQ(first, 2u);
    int v = -1;
    EXPECT_EQ(dsw_port_control_get(0, port, 16, &v), 0);
    EXPECT_EQ(v, 1);
    // Type 14 on a gigabit port: PASS_CONTROL_FRAMES, read back.
    for (int value : {1, 0}) {
        EXPECT_EQ(dsw_port_control_set(0, port, 14, value), 0);
        EXPECT_EQ(portTab(port, PASS_CONTROL_FRAMESf), uint32_t(value));
        EXPECT_EQ(dsw_port_control_get(0, port, 14, &v), 0);
        EXPECT_EQ(v, value);
    }
    // Type 7 on the CPU port writes its PORT_TAB entry, not IPORT_TABLE.
    uint32_t ie[4] = {};
    ASSERT_EQ(soc_mem_read(0, IPORT_TABLEm, COPYNO_ALL, cpu(), ie), 0);
    const uint32_t iport_before = soc_mem_field32_get(0, IPORT_TABLEm, ie, V4L3_ENABLEf);
    EXPECT_EQ(dsw_port_control_set(0, cpu(), 7, 1), 0);
    EXPECT_EQ(portTab(cpu(), V4L3_ENABLEf), 1u);
    ASSERT_EQ(soc_mem_read(0, IPORT_TABLEm, COPYNO_ALL, cpu(), ie), 0);
    EXPECT_EQ(soc_mem_field32_get(0, IPORT_TABLEm, ie, V4L3_ENABLEf), iport_before);
    // Type 0: a stacking port is neither an Ethernet nor the CPU port.
    ASSERT_TRUE(IS_ST_PORT(0, 1));
    EXPECT_EQ(dsw_port_control_set(0, 1, 0, 1), -16);
    EXPECT_EQ(dsw_port_control_get(0, 1, 0, &v), -16);
    EXPECT_EQ(dsw_port_control_set(0, port, 0, 1), 0);
    EXPECT_EQ(portTab(port, PORT_BRIDGEf), 1u);
    EXPECT_EQ(reg(PORT_BRIDGE_BMAPr, kAnyPort, BITMAPf), 1u << port);
    EXPECT_EQ(dsw_port_control_set(0, port, 0, 0), 0);
    EXPECT_EQ(reg(PORT_BRIDGE_BMAPr, kAnyPort, BITMAPf), 0u);
    // Types without a setting here, fields this chip lacks, MAC controls of a gigabit MAC.
    for (int type : {-1, 1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 17, 18, 19, 20, 21, 22, 23}) {
        EXPECT_EQ(dsw_port_control_set(0, port, type, 1), -16) << type;
        EXPECT_EQ(dsw_port_control_get(0, port, type, &v), -16) << type;
    }
    EXPECT_EQ(dsw_port_control_set(0, port, 5, 1), -16);  // no XAUI on a gigabit port
    EXPECT_EQ(dsw_port_control_set(0, 54, 16, 1), -18);
    EXPECT_EQ(dsw_port_control_set(0, cpu(), 18, 1), -4);  // no MAC driver
}

TEST_F(PortCtrlTest, ConfigTypes) {
    const int port = kBlade[2];
    int v = -1;
    for (int value : {1, 0}) {
        EXPECT_EQ(_dsw_esw_port_config_set(0, port, DSW_PORT_CONFIG_NNI_PORT, value), 0);
        EXPECT_EQ(portTab(port, NNI_PORTf), uint32_t(value));
        EXPECT_EQ(_dsw_esw_port_config_get(0, port, DSW_PORT_CONFIG_NNI_PORT, &v), 0);
        EXPECT_EQ(v, value);
    }
    EXPECT_EQ(_dsw_esw_port_config_set(0, port, 18, 1), -1);
    EXPECT_EQ(_dsw_esw_port_config_get(0, port, -1, &v), -1);
    for (int type : {0, 1, 2, 4, 7, 15, 17}) {
        EXPECT_EQ(_dsw_esw_port_config_set(0, port, type, 1), -16) << type;
    }
    EXPECT_EQ(_dsw_esw_port_config_set(0, port, 3, 1), 0);
    EXPECT_EQ(portTab(port, VLAN_PRECEDENCEf), 1u);
}

TEST_F(PortCtrlTest, DoubleTagModesAndTpids) {
    const int a = kBlade[0], b = kExternal[0];
    // Modes 3 and 7 are refused before anything is read or written.
    const uint64_t before = schanOps();
    EXPECT_EQ(dsw_port_dtag_mode_set(0, a, 3), -4);
    EXPECT_EQ(dsw_port_dtag_mode_set(0, a, 7), -4);
    EXPECT_EQ(schanOps(), before);
    struct Case {
        int mode;
        uint32_t dt, nni;
        int read;
    };
    for (const Case &c : {Case{2, 1, 0, 2}, Case{1, 1, 1, 1}, Case{6, 1, 0, 2}}) {
        EXPECT_EQ(dsw_port_dtag_mode_set(0, a, c.mode), 0) << c.mode;
        EXPECT_EQ(reg(ING_CONFIGr, kAnyPort, DT_MODEf), c.dt) << c.mode;
        EXPECT_EQ(reg(EGR_CONFIGr, kAnyPort, DT_MODEf), c.dt) << c.mode;
        EXPECT_EQ(reg(EGR_PORTr, a, NNI_PORTf), c.nni) << c.mode;
        EXPECT_EQ(portTab(a, NNI_PORTf), c.nni) << c.mode;
        int m = -1;
        EXPECT_EQ(dsw_port_dtag_mode_get(0, a, &m), 0);
        EXPECT_EQ(m, c.read) << c.mode;
    }
    // Mode 0 on one port turns double tagging off for the chip.
    EXPECT_EQ(dsw_port_dtag_mode_set(0, b, 2), 0);
    EXPECT_EQ(dsw_port_dtag_mode_set(0, a, 0), 0);
    for (int port : {a, b}) {
        int m = -1;
        EXPECT_EQ(dsw_port_dtag_mode_get(0, port, &m), 0);
        EXPECT_EQ(m, 0) << port;
    }
    EXPECT_EQ(dsw_port_dtag_mode_set(0, 1, 2), -18);  // a stacking port
    EXPECT_EQ(dsw_port_dtag_mode_get(0, a, nullptr), -4);
    // The outer TPID is the port's own; the inner one is the chip's.
    EXPECT_EQ(dsw_port_tpid_set(0, a, 0x9100), 0);
    EXPECT_EQ(portTab(a, OUTER_TPIDf), 0x9100u);
    EXPECT_EQ(reg(EGR_VLAN_CONTROL_1r, a, OUTER_TPIDf), 0x9100u);
    EXPECT_EQ(reg(EGR_VLAN_CONTROL_1r, b, OUTER_TPIDf), 0x8100u);
    uint16_t tpid = 0;
    EXPECT_EQ(dsw_port_tpid_get(0, a, &tpid), 0);
    EXPECT_EQ(tpid, 0x9100);
    EXPECT_EQ(dsw_port_inner_tpid_set(0, a, 0x88a8), 0);
    EXPECT_EQ(dsw_port_inner_tpid_get(0, b, &tpid), 0);
    EXPECT_EQ(tpid, 0x88a8);
    EXPECT_EQ(dsw_port_inner_tpid_set(0, 1, 0x8100), -18);
    EXPECT_EQ(dsw_port_tpid_add(0, a, 0x9100, 3), -4);
    for (int sel : {0, 1, 2}) EXPECT_EQ(dsw_port_tpid_add(0, a, 0x9100, sel), -16);
    EXPECT_EQ(dsw_port_tpid_delete(0, a, 0x9100), -16);
    EXPECT_EQ(dsw_port_tpid_delete_all(0, a), -16);
    EXPECT_EQ(dsw_port_tpid_set(0, 54, 0x9100), -18);
}

// Frames of `bytes` bytes with their FCS, broadcast from a station, of EtherType `type`.
board::Frame frameOf(size_t bytes, uint16_t type) {
    board::Frame body(bytes - 4, 0);
    for (int i = 0; i < 6; ++i) body[size_t(i)] = 0xff;
    const uint8_t src[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x01};
    std::copy(src, src + 6, body.begin() + 6);
    body[12] = uint8_t(type >> 8);
    body[13] = uint8_t(type);
    return board::withFcs(body);
}

uint32_t rdisc(int port) {
    uint32_t v = 0;
    chip::switchChip().sbusRegister(chip::SbusBlocks::registerAddress("RDISC", port), &v);
    return v;
}

// What leaves a port: the frame-size stage and the ingress drop of MAC control frames.
TEST_F(PortCtrlTest, FramesMeetTheEgressMtuAndTheControlFrameSwitch) {
    const int in = kBlade[3], out = kBlade[4];
    for (int port : {in, out}) {
        ASSERT_TRUE(board::setFarEnd(port, board::FarEnd::peer));
        ASSERT_EQ(dsw_port_stp_set(0, port, DSW_STG_STP_FORWARD), 0);
    }
    soctest::openLinkGate();  // as link scan leaves linked ports
    ASSERT_EQ(dsw_port_frame_max_set(0, out, 1500), 0);
    for (size_t bytes : {size_t(1501), size_t(1500), size_t(64)}) {
        board::clearPeerFrames(out);
        board::portReceive(in, frameOf(bytes, 0x0800));
        const std::vector<board::Frame> got = board::peerFrames(out);
        EXPECT_EQ(got.size(), bytes <= 1500 ? 1u : 0u) << bytes;
        if (!got.empty()) {
            EXPECT_EQ(got[0].size(), bytes);
        }
    }
    // MAC control frames pass only where control 14 lets them.
    for (int pass : {0, 1}) {
        ASSERT_EQ(dsw_port_control_set(0, in, 14, pass), 0);
        board::clearPeerFrames(out);
        const uint32_t drops = rdisc(in);
        board::portReceive(in, frameOf(64, 0x8808));
        EXPECT_EQ(board::peerFrames(out).size(), size_t(pass)) << pass;
        EXPECT_EQ(rdisc(in) - drops, pass ? 0u : 1u) << pass;
    }
}

// The board's VLAN steps and its double-tagging step, through the API.
TEST_F(PortCtrlTest, PassThroughBringUp) {
    const pbmp_t blade = bitmap(kBlade), ext = bitmap(kExternal), mm = bitmap(kManagement);
    const pbmp_t both = _dsw_pbmp_or(blade, ext);
    const pbmp_t cpu_bit = SOC_INFO(0).cmic_bitmap;
    for (int v = 2; v <= 4095; ++v) ASSERT_EQ(dsw_vlan_destroy(0, dsw_vlan_t(v)), -7) << v;
    ASSERT_EQ(dsw_vlan_port_add(0, 1, mm, pbmp_t{}), 0);
    for (int v = 2; v <= 4094; ++v) {
        ASSERT_EQ(dsw_vlan_create(0, dsw_vlan_t(v)), 0) << v;
        ASSERT_EQ(dsw_vlan_port_add(0, dsw_vlan_t(v), both, both), 0) << v;
    }
    const pbmp_t mgmt = _dsw_pbmp_or(_dsw_pbmp_or(blade, mm), cpu_bit);
    ASSERT_EQ(dsw_vlan_create(0, 4095), 0);
    ASSERT_EQ(dsw_vlan_port_add(0, 4095, mgmt, mgmt), 0);
    ASSERT_EQ(_dsw_dov3_vlan_table_port_add(0, 4095, ext, ext, EGR_VLANm), 0);
    std::vector<int> live = kBlade;
    live.insert(live.end(), kExternal.begin(), kExternal.end());
    live.insert(live.end(), kManagement.begin(), kManagement.end());
    live.push_back(cpu());
    for (int port : live) {
        ASSERT_EQ(dsw_port_inner_tpid_set(0, port, 0x8100), 0) << port;
        ASSERT_EQ(dsw_port_tpid_set(0, port, 0x9100), 0) << port;
        ASSERT_EQ(dsw_port_dtag_mode_set(0, port, 2), 0) << port;
    }
    // VLAN 1 as the initialisation left it.
    pbmp_t m = {}, u = {};
    ASSERT_EQ(dsw_vlan_port_get(0, 1, &m, &u), 0);
    EXPECT_TRUE(eq(m, SOC_INFO(0).all.bitmap));
    EXPECT_TRUE(eq(u, SOC_INFO(0).ether.bitmap));
    // 2..4094: blade and external ports untagged, in the default group.
    std::vector<uint32_t> ing(4096 * 2), egr(4096 * 2);
    ASSERT_EQ(soc_mem_read_range(0, VLAN_TABm, COPYNO_ALL, 0, 4095, ing.data()), 0);
    ASSERT_EQ(soc_mem_read_range(0, EGR_VLANm, COPYNO_ALL, 0, 4095, egr.data()), 0);
    const uint32_t hi = both.pbits[1];
    for (int v = 2; v <= 4094; ++v) {
        const uint32_t *i = &ing[2 * v], *e = &egr[2 * v];
        ASSERT_EQ(soc_mem_field32_get(0, VLAN_TABm, i, PORT_BITMAP_LOf), both.pbits[0]) << v;
        ASSERT_EQ(soc_mem_field32_get(0, VLAN_TABm, i, PORT_BITMAP_HIf), hi) << v;
        ASSERT_EQ(soc_mem_field32_get(0, VLAN_TABm, i, STGf), 1u) << v;
        ASSERT_EQ(soc_mem_field32_get(0, EGR_VLANm, e, UT_BITMAP_LOf), both.pbits[0]) << v;
        ASSERT_EQ(soc_mem_field32_get(0, EGR_VLANm, e, UT_BITMAP_HIf), hi) << v;
    }
    // 4095: blade and management ports untagged, the CPU port tagged, the external ports in the
    // egress table only.
    ASSERT_EQ(dsw_vlan_port_get(0, 4095, &m, &u), 0);
    EXPECT_TRUE(eq(m, mgmt));
    EXPECT_TRUE(eq(u, _dsw_pbmp_or(_dsw_pbmp_or(blade, mm), ext)));
    // Double tagging, customer ports, outer TPID 0x9100, inner 0x8100.
    EXPECT_EQ(reg(ING_CONFIGr, kAnyPort, DT_MODEf), 1u);
    EXPECT_EQ(reg(EGR_CONFIGr, kAnyPort, DT_MODEf), 1u);
    EXPECT_EQ(reg(VLAN_CTRLr, kAnyPort, INNER_TPIDf), 0x8100u);
    for (int port : live) {
        EXPECT_EQ(portTab(port, NNI_PORTf), 0u) << port;
        EXPECT_EQ(reg(EGR_PORTr, port, NNI_PORTf), 0u) << port;
        EXPECT_EQ(portTab(port, OUTER_TPIDf), 0x9100u) << port;
        EXPECT_EQ(reg(EGR_VLAN_CONTROL_1r, port, OUTER_TPIDf), 0x9100u) << port;
        int mode = -1;
        EXPECT_EQ(dsw_port_dtag_mode_get(0, port, &mode), 0);
        EXPECT_EQ(mode, 2) << port;
    }
}

}  // namespace
