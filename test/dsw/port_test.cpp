// The port module on unit 0 over the chip model: what initialisation leaves in the port tables,
// the port-table settings read back from the chip, the protocol-VLAN follow-up of a default-VLAN
// change, the link update with a scripted partner and its order of MAC steps, the checks every
// port operation makes, and the port stage of the model's pipeline.
#include <string>
#include <tuple>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/vlan/stg.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/mac.h"
#include "test/support/test_kernel.h"
#include "sal/core/alloc.h"
#include "sal/shared/reload.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "host/board/board.h"
#include "test/dsw/dsw_fixture.h"

namespace {

class PortTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        ASSERT_EQ(mdsw_init(0), 0);
        // The spanning-tree and VLAN modules answer the port module's group and VLAN calls.
        ASSERT_EQ(dsw_stg_init(0), 0);
        ASSERT_EQ(dsw_vlan_init(0), 0);
        dswtest::releasePortModule(0);
    }
    void TearDown() override {
        dswtest::releasePortModule(0);
        DswTest::TearDown();
    }
    static uint32_t tab(soc_mem_t mem, int index, soc_field_t field) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, field);
    }
    static void setTab(soc_mem_t mem, int index, soc_field_t field, uint32_t v) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        ASSERT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        soc_mem_field32_set(0, mem, e, field, v);
        ASSERT_EQ(soc_mem_write(0, mem, COPYNO_ALL, index, e), 0);
    }
    static uint32_t reg(soc_reg_t r, int port, soc_field_t field) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
        return soc_reg_field_get(0, r, v, field);
    }
    static chip::MacView macView(int port) {
        chip::MacView v;
        EXPECT_TRUE(chip::switchChip().mac().view(port, &v));
        return v;
    }
};

// The fixture's unit has the board's PHY map: port 6 reaches its own PHY at MII address 9 (not
// port 52's at 7, the default), External 1 (port 48) its PHY at 3.
TEST_F(PortTest, PortsReachTheBoardsPhys) {
    EXPECT_EQ(soc_phy_addr_of_port(0, 6), 9);
    EXPECT_EQ(soc_phy_addr_of_port(0, 48), 3);
    uint16_t id1 = 0;
    ASSERT_EQ(soc_miim_read(0, uint8_t(soc_phy_addr_of_port(0, 6)), 3, &id1), 0);
    EXPECT_EQ(id1, board::kExtPhyId1);
}

TEST_F(PortTest, InitWritesThePortTablesAndBringsThePortsUp) {
    setTab(MAC_BLOCKm, 3, MAC_BLOCK_MASK_LOf, 0x5);
    soctest::clearMessages();
    ASSERT_EQ(dsw_port_init(0), 0);
    for (int p = 0; p <= 53; ++p) {
        const uint32_t stack = (p == 1 || p == 2) ? 1 : 0;
        EXPECT_EQ(tab(PORT_TABm, p, PORT_VIDf), 1u) << p;
        EXPECT_EQ(tab(PORT_TABm, p, OUTER_TPIDf), 0x8100u) << p;
        EXPECT_EQ(tab(PORT_TABm, p, MAC_BASED_VID_ENABLEf), 1u) << p;
        EXPECT_EQ(tab(PORT_TABm, p, SUBNET_BASED_VID_ENABLEf), 1u) << p;
        EXPECT_EQ(tab(PORT_TABm, p, VADUR_PACKETf), stack) << p;
        for (soc_field_t f : {CMLf, PORT_PRIf, PORT_DIS_TAGf, PORT_DIS_UNTAGf, DROP_BPDUf, MIRRORf,
                              EN_IFILTERf, V4L3_ENABLEf, MAP_TAG_PKT_PRIORITYf}) {
            EXPECT_EQ(tab(PORT_TABm, p, f), 0u) << p << " field " << f;
        }
        EXPECT_EQ(reg(EGR_PORTr, p, EN_EFILTERf), 1u) << p;
        EXPECT_EQ(reg(EGR_PORTr, p, EM_SRCMOD_CHANGEf), 1u) << p;
        EXPECT_EQ(reg(EGR_PORTr, p, VADUR_PACKETf), stack) << p;
    }
    EXPECT_EQ(tab(IPORT_TABLEm, 0, VADUR_PACKETf), 1u);
    EXPECT_EQ(tab(IPORT_TABLEm, 0, PORT_VIDf), 1u);
    EXPECT_EQ(tab(IPORT_TABLEm, 0, OUTER_TPIDf), 0x8100u);
    EXPECT_EQ(reg(IEGR_PORTr, 0, VADUR_PACKETf), 1u);
    EXPECT_EQ(tab(MAC_BLOCKm, 3, MAC_BLOCK_MASK_LOf), 0u);
    // Every switch port probed and enabled; the CPU port neither.
    EXPECT_NE(dswtest::chipOutput(DK_CM_VERBOSE)
                  .find("Probed ports okay: 0x003ffffffffffffe of 0x003ffffffffffffe\n"),
              std::string::npos);
    EXPECT_EQ(dsw_port_info[0][0].mac_driver, nullptr);
    for (int p = 1; p <= 53; ++p) {
        int enable = -1;
        EXPECT_EQ(dsw_port_enable_get(0, p, &enable), 0) << p;
        EXPECT_EQ(enable, 1) << p;
        EXPECT_NE(dsw_port_info[0][p].mac_driver, nullptr) << p;
    }
    // The settings as the getters read them.
    for (int p : {0, 6, 30}) {
        uint32_t learn = 0, member = 0;
        int discard = -1, bpdu = -1, l3 = -1;
        dsw_vlan_t vid = 0;
        EXPECT_EQ(dsw_port_learn_get(0, p, &learn), 0);
        EXPECT_EQ(dsw_port_discard_get(0, p, &discard), 0);
        EXPECT_EQ(dsw_port_vlan_member_get(0, p, &member), 0);
        EXPECT_EQ(dsw_port_bpdu_enable_get(0, p, &bpdu), 0);
        EXPECT_EQ(dsw_port_l3_enable_get(0, p, &l3), 0);
        EXPECT_EQ(dsw_port_untagged_vlan_get(0, p, &vid), 0);
        EXPECT_EQ(learn, 5u) << p;
        EXPECT_EQ(discard, 0) << p;
        EXPECT_EQ(member, 2u) << p;
        EXPECT_EQ(bpdu, 1) << p;
        EXPECT_EQ(l3, 0) << p;
        EXPECT_EQ(vid, 1) << p;
    }
}

TEST_F(PortTest, EnablesAreDisablesUntilThePairLinkStartOpensTheGate) {
    dsw_initialization_done_set(0);
    ASSERT_EQ(dsw_port_init(0), 0);
    int enable = -1;
    EXPECT_EQ(dsw_port_enable_get(0, 48, &enable), 0);
    EXPECT_EQ(enable, 0);  // the port initialisation's enable was made a disable
    EXPECT_EQ(dsw_port_enable_set(0, 48, 1), 0);
    EXPECT_EQ(dsw_port_enable_get(0, 48, &enable), 0);
    EXPECT_EQ(enable, 0);
    EXPECT_NE(board::controlExecute("mac 48").find("receive off"), std::string::npos);
    dsw_initialization_done_set(1);
    EXPECT_EQ(dsw_port_enable_set(0, 48, 1), 0);
    EXPECT_EQ(dsw_port_enable_get(0, 48, &enable), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_NE(board::controlExecute("mac 48").find("receive on"), std::string::npos);
}

TEST_F(PortTest, SettingsReadBackFromTheChip) {
    ASSERT_EQ(dsw_port_init(0), 0);
    const int p = 6;
    struct LearnCase {
        uint32_t flags;
        int rv;
        uint32_t cml;  // CML afterwards
    };
    // From CML 0 (flags 5): each row goes on from the last.
    const LearnCase learn[] = {{5, 0, 0},   {7, 0, 4},   {6, 0, 5}, {0, 0, 3},
                               {1, -16, 3}, {3, -16, 3}, {9, 0, 3}, {5, 0, 0}};
    for (const LearnCase &c : learn) {
        EXPECT_EQ(dsw_port_learn_set(0, p, c.flags), c.rv) << c.flags;
        EXPECT_EQ(tab(PORT_TABm, p, CMLf), c.cml) << c.flags;
        uint32_t back = 0;
        ASSERT_EQ(dsw_port_learn_get(0, p, &back), 0);
        if (c.rv == 0 && c.flags < 8) {
            EXPECT_EQ(back, c.flags);
        }
    }
    uint32_t flags = 0;
    EXPECT_EQ(dsw_port_learn_modify(0, p, 2, 0), 0);
    ASSERT_EQ(dsw_port_learn_get(0, p, &flags), 0);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(dsw_port_learn_modify(0, p, 0, 4), -16);  // 3: ARL and CPU
    ASSERT_EQ(dsw_port_learn_get(0, p, &flags), 0);
    EXPECT_EQ(flags, 7u);

    EXPECT_EQ(dsw_port_discard_set(0, p, 4), -4);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_DIS_TAGf) | tab(PORT_TABm, p, PORT_DIS_UNTAGf), 0u);
    struct DiscardCase {
        int mode;
        uint32_t tag, untag;
    };
    for (const DiscardCase &c : {DiscardCase{1, 1, 1}, {2, 0, 1}, {3, 1, 0}, {0, 0, 0}}) {
        EXPECT_EQ(dsw_port_discard_set(0, p, c.mode), 0);
        EXPECT_EQ(tab(PORT_TABm, p, PORT_DIS_TAGf), c.tag) << c.mode;
        EXPECT_EQ(tab(PORT_TABm, p, PORT_DIS_UNTAGf), c.untag) << c.mode;
        int back = -1;
        EXPECT_EQ(dsw_port_discard_get(0, p, &back), 0);
        EXPECT_EQ(back, c.mode);
    }

    EXPECT_EQ(dsw_port_untagged_priority_set(0, p, 5), 0);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_PRIf), 5u);
    EXPECT_EQ(tab(PORT_TABm, p, MAP_TAG_PKT_PRIORITYf), 1u);
    EXPECT_EQ(dsw_port_untagged_priority_set(0, p, -1), 0);
    EXPECT_EQ(tab(PORT_TABm, p, MAP_TAG_PKT_PRIORITYf), 0u);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_PRIf), 5u);
    int pri = -1;
    EXPECT_EQ(dsw_port_untagged_priority_get(0, p, &pri), 0);
    EXPECT_EQ(pri, 5);
    EXPECT_EQ(dsw_port_untagged_priority_set(0, p, 8), -4);

    // Trunk membership in the source-trunk map at module 0 x 64 + port.
    int tgid = -7, psc = -7;
    EXPECT_EQ(dsw_port_tgid_set(0, p, 5, 3), 0);
    EXPECT_EQ(tab(SOURCE_TRUNK_MAP_TABLEm, p, PORT_TYPEf), 1u);
    EXPECT_EQ(tab(SOURCE_TRUNK_MAP_TABLEm, p, TGIDf), 5u);
    EXPECT_EQ(dsw_port_tgid_get(0, p, &tgid, &psc), 0);
    EXPECT_EQ(tgid, 5);
    EXPECT_EQ(psc, 0);
    EXPECT_EQ(dsw_port_tgid_set(0, p, 32, 0), -4);
    EXPECT_EQ(dsw_port_tgid_set(0, p, -2, 0), -4);
    EXPECT_EQ(tab(SOURCE_TRUNK_MAP_TABLEm, p, TGIDf), 5u);
    EXPECT_EQ(dsw_port_tgid_set(0, p, -1, 0), 0);
    EXPECT_EQ(tab(SOURCE_TRUNK_MAP_TABLEm, p, PORT_TYPEf), 0u);
    EXPECT_EQ(dsw_port_tgid_get(0, p, &tgid, &psc), 0);
    EXPECT_EQ(tgid, 0);

    // BPDUs, layer 3 and VLAN membership.
    EXPECT_EQ(dsw_port_bpdu_enable_set(0, p, 0), 0);
    EXPECT_EQ(tab(PORT_TABm, p, DROP_BPDUf), 1u);
    EXPECT_EQ(dsw_port_l3_enable_set(0, p, 1), 0);
    EXPECT_EQ(tab(PORT_TABm, p, V4L3_ENABLEf) + tab(PORT_TABm, p, V6L3_ENABLEf), 2u);
    EXPECT_EQ(dsw_port_vlan_member_set(0, p, 1), 0);
    EXPECT_EQ(tab(PORT_TABm, p, EN_IFILTERf), 1u);
    EXPECT_EQ(reg(EGR_PORTr, p, EN_EFILTERf), 0u);
    EXPECT_EQ(dsw_port_ifilter_set(0, p, 0), 0);
    uint32_t member = 9;
    EXPECT_EQ(dsw_port_vlan_member_get(0, p, &member), 0);
    EXPECT_EQ(member, 0u);

    // The port filter mode; the spanning-tree state in every group, read from the default one
    // (Listen is kept as Block).
    int mode = -1, state = -1;
    EXPECT_EQ(dsw_port_pfm_set(0, 0, 1), -18);
    EXPECT_EQ(dsw_port_pfm_get(0, 0, &mode), -18);
    EXPECT_EQ(dsw_port_pfm_set(0, p, 1), -16);
    EXPECT_EQ(dsw_port_pfm_get(0, p, &mode), -16);
    EXPECT_EQ(mode, 2);
    struct StpCase {
        int set, rv, read;
    };
    for (const StpCase &c : {StpCase{4, 0, 4}, {1, 0, 1}, {2, 0, 1}, {3, 0, 3}, {5, -4, 3}}) {
        EXPECT_EQ(dsw_port_stp_set(0, p, c.set), c.rv) << c.set;
        EXPECT_EQ(dsw_port_stp_get(0, p, &state), 0) << c.set;
        EXPECT_EQ(state, c.read) << c.set;
    }

    // The untagged VLAN "none" has no room in PORT_VID: it is stored as 0 and reads back.
    dsw_vlan_t vid = 0;
    EXPECT_EQ(dsw_port_untagged_vlan_set(0, p, 4096), 0);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_VIDf), 0u);
    EXPECT_EQ(dsw_port_untagged_vlan_get(0, p, &vid), 0);
    EXPECT_EQ(vid, 4096);
    // Any other VLAN must exist.
    EXPECT_EQ(dsw_port_untagged_vlan_set(0, p, 10), -7);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_VIDf), 0u);
    ASSERT_EQ(dsw_vlan_create(0, 10), 0);
    EXPECT_EQ(dsw_port_untagged_vlan_set(0, p, 10), 0);
    EXPECT_EQ(tab(PORT_TABm, p, PORT_VIDf), 10u);
    EXPECT_EQ(dsw_port_untagged_vlan_get(0, p, &vid), 0);
    EXPECT_EQ(vid, 10);
}

TEST_F(PortTest, SingleFieldSetterWritesOnlyChanges) {
    ASSERT_EQ(dsw_port_init(0), 0);
    // The chip model counts S-channel writes of the port table.
    const auto writes = [] { return SOC_CONTROL(0)->stats.schan_op_count; };
    uint32_t before = writes();
    EXPECT_EQ(_dsw_esw_port_tab_set(0, 6, 0, PORT_VIDf, 1), 0);  // already 1: read only
    EXPECT_EQ(writes(), before + 1);
    before = writes();
    EXPECT_EQ(_dsw_esw_port_tab_set(0, 0, 0, PORT_VIDf, 7), 0);  // the CPU port, cpu_flags 0
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(tab(PORT_TABm, 0, PORT_VIDf), 1u);
    EXPECT_EQ(_dsw_esw_port_tab_set(0, 0, 2, PORT_VIDf, 7), 0);  // and IPORT_TABLE too
    EXPECT_EQ(tab(PORT_TABm, 0, PORT_VIDf), 7u);
    EXPECT_EQ(tab(IPORT_TABLEm, 0, PORT_VIDf), 7u);
    EXPECT_EQ(_dsw_esw_port_tab_set(0, 6, 0, VLAN_IDf, 7), -16);  // no such PORT_TAB field
    int v = 0;
    EXPECT_EQ(_dsw_esw_port_tab_get(0, 0, PORT_VIDf, &v), 0);
    EXPECT_EQ(v, 7);
}

TEST_F(PortTest, DefaultVlanChangeRewritesOnlyUnmarkedProtocolRows) {
    ASSERT_EQ(dsw_port_init(0), 0);
    const int p = 6;
    for (int i = 0; i < 16; ++i) {
        setTab(VLAN_PROTOCOL_DATAm, p * 16 + i, VLAN_IDf, i == 12 ? 7 : 1);
        setTab(VLAN_PROTOCOL_DATAm, p * 16 + i, PRIf, 5);
    }
    setTab(VLAN_PROTOCOL_DATAm, 7 * 16, VLAN_IDf, 1);  // another port's row
    dsw_port_info[0][p].vd_pbvl[0] = 0x88;             // rows 3 and 7 configured
    ASSERT_EQ(_dsw_fb_port_untagged_vlan_data_update(0, p, 1, 10), 0);
    for (int i = 0; i < 16; ++i) {
        const uint32_t want = i == 12 ? 7 : (i == 3 || i == 7) ? 1 : 10;
        EXPECT_EQ(tab(VLAN_PROTOCOL_DATAm, p * 16 + i, VLAN_IDf), want) << i;
        EXPECT_EQ(tab(VLAN_PROTOCOL_DATAm, p * 16 + i, PRIf), 5u) << i;
    }
    EXPECT_EQ(tab(VLAN_PROTOCOL_DATAm, 7 * 16, VLAN_IDf), 1u);
    // A second initialisation clears the marks.
    ASSERT_EQ(dsw_port_init(0), 0);
    EXPECT_EQ(dsw_port_info[0][p].vd_pbvl[0], 0);
}

// A MAC driver that records the calls of the link update and answers like a MAC, or -11 for the
// call recorded as failingCall.
std::vector<std::string> &macLog() {
    static std::vector<std::string> log;
    return log;
}
std::string failingCall;
int record(const std::string &call) {
    macLog().push_back(call);
    return call == failingCall ? -11 : 0;
}
int recSpeed(int, int, int speed) {
    return record("speed " + std::to_string(speed));
}
int recDuplex(int, int, int duplex) {
    return record("duplex " + std::to_string(duplex));
}
int recEnable(int, int, int enable) {
    return record("enable " + std::to_string(enable));
}
int recPause(int, int, int tx, int rx) {
    return record("pause " + std::to_string(tx) + " " + std::to_string(rx));
}
int recInterface(int, int, soc_port_if_t pif) {
    return record("interface " + std::to_string(int(pif)));
}
// The recording MAC: only the setters the link update calls; every other slot stays empty.
const mac_driver_t kRecordingMac = [] {
    mac_driver_t m{};
    m.drv_name = "recording";
    m.md_enable_set = recEnable;
    m.md_duplex_set = recDuplex;
    m.md_speed_set = recSpeed;
    m.md_pause_set = recPause;
    m.md_interface_set = recInterface;
    return m;
}();

// A PHY driver whose negotiation is scripted, without link handlers.
struct PhyScript {
    int an = 1;
    int duplex = 1;
    soc_port_mode_t local = 0, remote = 0;
    int done = 1;
};
PhyScript &script() {
    static PhyScript s;
    return s;
}
int scAn(int, int, int *an, int *done) {
    *an = script().an;
    *done = script().done;
    return 0;
}
int scSpeed(int, int, int *speed) {
    *speed = 1000;
    return 0;
}
int scDuplex(int, int, int *duplex) {
    *duplex = script().duplex;
    return 0;
}
int scIf(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_GMII;
    return 0;
}
int scLocal(int, int, soc_port_mode_t *m) {
    *m = script().local;
    return 0;
}
int scRemote(int, int, soc_port_mode_t *m) {
    *m = script().remote;
    return 0;
}
phy_driver_t scriptedPhy() {
    phy_driver_t d = {};
    d.drv_name = "scripted";
    d.pd_an_get = scAn;
    d.pd_speed_get = scSpeed;
    d.pd_duplex_get = scDuplex;
    d.pd_interface_get = scIf;
    d.pd_adv_local_get = scLocal;
    d.pd_adv_remote_get = scRemote;
    return d;
}
phy_driver_t scripted_phy = scriptedPhy();

TEST_F(PortTest, LinkUpResolvesPauseAndProgramsTheMacInOrder) {
    ASSERT_EQ(dsw_port_init(0), 0);
    const int p = 6;
    phy_ctrl_t *pc = phy_port_info[0][p].ext_pc;
    ASSERT_NE(pc, nullptr);
    phy_driver_t *saved_pd = pc->pd;
    const mac_driver_t *saved_md = dsw_port_info[0][p].mac_driver;
    pc->pd = &scripted_phy;
    dsw_port_info[0][p].mac_driver = &kRecordingMac;
    struct Case {
        soc_port_mode_t local, remote;
        int duplex;
        const char *pause;
    };
    const Case cases[] = {
        {0xc00, 0x800, 1, "pause 1 1"}, {0x400, 0x800, 1, "pause 1 0"},
        {0x800, 0x400, 1, "pause 0 1"}, {0xc00, 0x400, 1, "pause 0 0"},
        {0xc00, 0xc00, 0, "pause 0 0"},
    };
    for (const Case &c : cases) {
        script() = {1, c.duplex, c.local, c.remote};
        macLog().clear();
        EXPECT_EQ(dsw_port_update(0, p, 1), 0);
        const std::vector<std::string> want = {"speed 1000", "duplex " + std::to_string(c.duplex),
                                               "interface 3", c.pause, "enable 1"};
        EXPECT_EQ(macLog(), want) << c.local << " " << c.remote;
    }
    // Without autonegotiation the MAC's pause is left alone.
    script() = {0, 1, 0xc00, 0xc00};
    macLog().clear();
    EXPECT_EQ(dsw_port_update(0, p, 1), 0);
    EXPECT_EQ(macLog(),
              (std::vector<std::string>{"speed 1000", "duplex 1", "interface 3", "enable 1"}));
    // Link down: the MAC is disabled first; no link-down handler is no failure.
    macLog().clear();
    EXPECT_EQ(dsw_port_update(0, p, 0), 0);
    EXPECT_EQ(macLog(), (std::vector<std::string>{"enable 0"}));
    // The partner's advertisement: -12 without autonegotiation, -10 while it runs.
    uint32_t remote = 0;
    for (const auto &[an, done, rv] : {std::tuple{0, 1, -12}, {1, 0, -10}, {1, 1, 0}}) {
        script() = {an, 1, 0xc00, 0x400, done};
        EXPECT_EQ(dsw_port_advert_remote_get(0, p, &remote), rv) << an << done;
    }
    EXPECT_EQ(remote, 0x400u);
    // A MAC step that fails ends the update with its code and its name noted.
    const struct {
        int link;
        const char *call, *line;
        size_t calls;
    } failures[] = {
        {1, "speed 1000", "MAC_SPEED_SET rv=-11\n", 1},
        {1, "duplex 1", "MAC_DUPLEX_SET FULL rv=-11\n", 2},
        {1, "interface 3", nullptr, 3},
        {1, "pause 1 1", "MAC_PAUSE_SET rv=-11\n", 4},
        {1, "enable 1", "MAC_ENABLE_SET TRUE rv=-11\n", 5},
        {0, "enable 0", "MAC_ENABLE_SET FALSE rv=-11\n", 1},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.call);
        script() = {1, 1, 0xc00, 0x800};
        failingCall = f.call;
        macLog().clear();
        soctest::clearMessages();
        EXPECT_EQ(dsw_port_update(0, p, f.link), -11);
        EXPECT_EQ(macLog().size(), f.calls);
        // The step's line (the interface has none) and the update's own.
        const std::string port = soctest::messagesOf(DK_CM_PORT);
        if (f.line != nullptr) {
            EXPECT_EQ(soctest::countOf(port, f.line), 1) << port;
        }
        EXPECT_EQ(soctest::countOf(port, "rv=-11\n"), f.line != nullptr ? 2 : 1) << port;
    }
    failingCall.clear();
    pc->pd = saved_pd;
    dsw_port_info[0][p].mac_driver = saved_md;
}

TEST_F(PortTest, LinkUpWithAScriptedPartnerSetsTheMac) {
    ASSERT_EQ(dsw_port_init(0), 0);
    const int p = 24;
    board::controlExecute("phy 24 partner auto 1000full pause_rx");
    ASSERT_EQ(dsw_port_advert_set(0, p, 0x20 | 0xc00), 0);
    ASSERT_EQ(dsw_port_autoneg_set(0, p, 1), 0);
    ASSERT_TRUE(qeltest::waitFor([&] {
        int up = 0;
        return dsw_port_link_status_get(0, p, &up) == 0 && up;
    }));
    ASSERT_EQ(dsw_port_update(0, p, 1), 0);
    chip::MacView v = macView(p);
    EXPECT_EQ(v.speed, 1000);
    EXPECT_TRUE(v.fullDuplex);
    EXPECT_TRUE(v.rxEnable);
    EXPECT_TRUE(v.pauseTx);
    EXPECT_TRUE(v.pauseRx);
    uint32_t remote = 0;
    EXPECT_EQ(dsw_port_advert_remote_get(0, p, &remote), 0);
    EXPECT_EQ(remote & 0xc00, 0x800u);
    // The partner's advertisement while autonegotiation is off.
    ASSERT_EQ(dsw_port_autoneg_set(0, p, 0), 0);
    EXPECT_EQ(dsw_port_advert_remote_get(0, p, &remote), -12);
    board::controlExecute("phy 24 partner none");
}

TEST_F(PortTest, ChecksOfEveryPortOperation) {
    int v = 0;
    uint32_t u = 0;
    dsw_port_info_t info;
    dsw_port_info_t_init(&info);
    // Before the port module: -17, whatever the port.
    for (int p : {-1, 6, 54}) {
        EXPECT_EQ(dsw_port_enable_get(0, p, &v), -17) << p;
        EXPECT_EQ(dsw_port_learn_set(0, p, 5), -17) << p;
        EXPECT_EQ(dsw_port_speed_get(0, p, &v), -17) << p;
        EXPECT_EQ(dsw_port_info_get(0, p, &info), -17) << p;
    }
    ASSERT_EQ(dsw_port_init(0), 0);
    // Ports outside 0 to 53, or without a type.
    SOC_INFO(0).port_type[20] = 0;
    for (int p : {-1, 54, 20}) {
        EXPECT_EQ(dsw_port_enable_set(0, p, 1), -18) << p;
        EXPECT_EQ(dsw_port_enable_get(0, p, &v), -18) << p;
        EXPECT_EQ(dsw_port_learn_get(0, p, &u), -18) << p;
        EXPECT_EQ(dsw_port_update(0, p, 1), -18) << p;
        EXPECT_EQ(dsw_port_info_get(0, p, &info), -18) << p;
    }
    // Units past the module's 16.
    EXPECT_EQ(dsw_esw_port_enable_get(16, 6, &v), -3);
    EXPECT_EQ(dsw_esw_port_learn_set(16, 6, 5), -3);
    EXPECT_EQ(dsw_port_pause_sym_set(0, 6, 4), -4);
    EXPECT_EQ(dsw_port_pause_sym_set(0, 6, 1), 0);
    int tx = -1, rx = -1;
    EXPECT_EQ(dsw_port_pause_get(0, 6, &tx, &rx), 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(rx, 1);
}

TEST_F(PortTest, ADetachedChipAnswersNotInitialised) {
    // The chip shell's "detach" takes the chip unit down and leaves the switch API's unit and the
    // port records: a port operation that comes after it (a pair-link timer) answers -17 and
    // reaches none of the freed driver state.
    ASSERT_EQ(dsw_port_init(0), 0);
    int v = 0;
    ASSERT_EQ(dsw_port_enable_get(0, 6, &v), 0);
    soctest::unitDown();
    ASSERT_FALSE(soc_attached(0));
    dsw_port_info_t info;
    dsw_port_info_t_init(&info);
    EXPECT_EQ(dsw_port_link_status_get(0, 6, &v), -17);
    EXPECT_EQ(dsw_port_enable_set(0, 6, 1), -17);
    EXPECT_EQ(dsw_port_enable_get(0, 6, &v), -17);
    EXPECT_EQ(dsw_port_update(0, 6, 1), -17);
    EXPECT_EQ(dsw_port_info_get(0, 6, &info), -17);
    EXPECT_EQ(dsw_port_learn_set(0, 6, 5), -17);
    // Attached again and its ports set up again (their PHY state went with the detach), the
    // unit's ports answer.
    ASSERT_EQ(soctest::attachModel(), 0);
    ASSERT_EQ(soc_reset_init(0), 0);
    ASSERT_EQ(dsw_port_init(0), 0);
    EXPECT_EQ(dsw_port_enable_get(0, 6, &v), 0);
}

TEST_F(PortTest, InfoGetReadsTheStackingMaskOnAStackingPort) {
    ASSERT_EQ(dsw_port_init(0), 0);
    dsw_port_info_t info;
    // Link scan is not built: the link-scan mode reads fail on every port.
    EXPECT_EQ(dsw_port_info_get(0, 1, &info), -17);
    EXPECT_EQ(info.action_mask, DSW_PORT_ATTR_STACKING_MASK | DSW_PORT_ATTR_STACKING_ZIR);
    // Without the link-scan field the rest reads.
    info.action_mask &= ~DSW_PORT_ATTR_LINKSCAN;
    ASSERT_EQ(dsw_port_selective_get(0, 1, &info), 0);
    EXPECT_EQ(info.enable, 1);
    EXPECT_EQ(info.learn, 5u);
    EXPECT_EQ(info.stp_state, 4);
    EXPECT_EQ(info.vlanfilter, 0u);  // not in the stacking mask
    dsw_port_info_t_init(&info);
    info.action_mask = 0;
    EXPECT_EQ(dsw_port_selective_set(0, 1, &info), 0);
}

// The port stage of the model's pipeline, as the port settings program it.
TEST_F(PortTest, PortStageDropsWhatTheDiscardAndBpduSettingsSay) {
    ASSERT_EQ(dsw_port_init(0), 0);
    const int p = 6;
    const auto rdisc = [&] {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, RDISCr, p, 0), &v), 0);
        return v;
    };
    const auto send = [&](const std::string &hex) { board::controlExecute("port 6 send " + hex); };
    const std::string src = "000102030405";
    const std::string untagged = "00aabbccddee" + src + "0800" + std::string(92, '0');
    const std::string tagged = "00aabbccddee" + src + "81000001" + "0800" + std::string(84, '0');
    const std::string bpdu = "0180c2000000" + src + "0026" + std::string(92, '0');
    ASSERT_EQ(dsw_port_stp_set(0, p, DSW_STG_STP_FORWARD), 0);  // past the spanning-tree stage
    ASSERT_EQ(dsw_port_discard_set(0, p, 2), 0);
    uint32_t before = rdisc();
    send(untagged);
    EXPECT_EQ(rdisc(), before + 1);
    send(tagged);
    EXPECT_EQ(rdisc(), before + 1);
    ASSERT_EQ(dsw_port_discard_set(0, p, 0), 0);
    send(bpdu);
    EXPECT_EQ(rdisc(), before + 1);
    ASSERT_EQ(dsw_port_bpdu_enable_set(0, p, 0), 0);
    send(bpdu);
    EXPECT_EQ(rdisc(), before + 2);
}

}  // namespace
