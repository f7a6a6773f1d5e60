// Switch controls over the chip model: what the unit-wide and per-port sets leave in the chip,
// the values read back through the binding table and the controls' own routines, and the
// refusals.
#include <string>

#include "dsw/dispatch.h"
#include "dsw/switch_control.h"
#include "soc/drv/cm.h"
#include "soc/reg.h"
#include "test/chip/dir56218_l3.h"
#include "test/support/l3_test_chip.h"
#include "test/dsw/dsw_fixture.h"

namespace {

// Control ids by name.
enum : int {
    ControlOpcodePriority = 6,
    CpuDefaultPrio = 17,
    UnknownUcastToCpu = 21,
    UnknownVlanToCpu = 24,
    SampleIngressRandomSeed = 33,
    DosAttackIcmp = 57,
    DosAttackMACSAEqualMACDA = 59,
    ArpRequestToCpu = 78,
    IgmpPktToCpu = 83,
    IgmpQueryDrop = 99,
    IgmpQueryFlood = 100,
    DirectedMirroring = 116,
    PktAge = 117,
    MeterAdjust = 122,
    HashL2 = 123,
    HashL3 = 124,
    HashControl = 126,
    ColorSelect = 131,
    CpuToCpuEnable = 166,
    RemoteLearnTrust = 176,
    SwitchModuleType = 179,
    McastFloodDefault = 119,
    MplsIngressPortCheck = 186,
    WarmBoot = 191,
    IngressRateLimitIncludeIFG = 208,
    HgHdrMcastFlood = 218,
    HgHdrIpMcastFlood = 220,
};

class SwitchControlTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        soctest::clearMessages();
    }
    static uint32_t reg(soc_reg_t r, int port, soc_field_t f) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
        return soc_reg_field_get(0, r, v, f);
    }
    static int get(int control) {
        int v = -99;
        EXPECT_EQ(dsw_switch_control_get(0, control, &v), 0) << control;
        return v;
    }
};

TEST_F(SwitchControlTest, BindingTableFields) {
    struct Case {
        int control, value;
        soc_reg_t reg;
        int port;  // REG_ANY_PORT for a global register
        soc_field_t field;
        uint32_t stored;
        int back;
    };
    const Case cases[] = {
        {UnknownUcastToCpu, 1, CPU_CONTROL_1r, REG_ANY_PORT, UUCAST_TOCPUf, 1, 1},
        {UnknownVlanToCpu, 5, CPU_CONTROL_1r, REG_ANY_PORT, UVLAN_TOCPUf, 1, 1},
        {UnknownVlanToCpu, -3, CPU_CONTROL_1r, REG_ANY_PORT, UVLAN_TOCPUf, 0, 0},
        {CpuDefaultPrio, 20, CPU_CONTROL_2r, REG_ANY_PORT, CPU_DEFAULT_PRIORITYf, 15, 15},
        {ControlOpcodePriority, 3, CPU_CONTROL_2r, REG_ANY_PORT, CPU_MH_CONTROL_PRIORITYf, 3, 3},
        {CpuToCpuEnable, 1, ING_CONFIGr, REG_ANY_PORT, DISABLE_COPY_TO_CPU_FOR_CPU_PORTf, 0, 1},
        {DosAttackMACSAEqualMACDA, 1, DOS_CONTROLr, REG_ANY_PORT, MACSA_EQUALS_MACDA_DROPf, 1, 1},
        {SampleIngressRandomSeed, 0x1234567, SFLOW_ING_RAND_SEEDr, REG_ANY_PORT, SEEDf, 0x1234567,
         0x1234567},
        {ArpRequestToCpu, 1, PROTOCOL_PKT_CONTROLr, 6, ARP_REQUEST_TO_CPUf, 1, 1},
        {RemoteLearnTrust, 0, EGR_CONFIG_1r, REG_ANY_PORT, IGNORE_HG_HDR_DONOT_LEARNf, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_EQ(dsw_switch_control_set(0, c.control, c.value), 0);
        EXPECT_EQ(reg(c.reg, c.port, c.field), c.stored);
        EXPECT_EQ(get(c.control), c.back);
    }
    // Both rows of a control with two fields are written.
    ASSERT_EQ(dsw_switch_control_set(0, DosAttackIcmp, 1), 0);
    EXPECT_EQ(reg(DOS_CONTROL_2r, REG_ANY_PORT, ICMP_V4_PING_SIZE_ENABLEf), 1u);
    EXPECT_EQ(reg(DOS_CONTROL_2r, REG_ANY_PORT, ICMP_V6_PING_SIZE_ENABLEf), 1u);
    ASSERT_EQ(dsw_switch_control_set(0, MeterAdjust, 12), 0);
    EXPECT_EQ(reg(EGR_SHAPING_CONTROLr, REG_ANY_PORT, PACKET_IFG_BYTESf), 12u);
    EXPECT_EQ(reg(FP_METER_CONTROLr, REG_ANY_PORT, PACKET_IFG_BYTESf), 12u);
    EXPECT_EQ(reg(ING_CONFIGr, REG_ANY_PORT, IGNORE_HG_HDR_DONOT_LEARNf), 1u);
}

TEST_F(SwitchControlTest, OneWriteForAGlobalControl) {
    // The first eligible port sets the global field; the later ports find it set.
    const soctest::AccessTrace traced;
    soctest::clearMessages();
    ASSERT_EQ(dsw_switch_control_set(0, UnknownUcastToCpu, 1), 0);
    const std::string trace = soctest::messagesOf(DK_CM_REG);
    size_t writes = 0;
    for (size_t at = 0;
         (at = trace.find("soc_reg32_write unit 0: CPU_CONTROL_1", at)) != std::string::npos;
         ++at) {
        ++writes;
    }
    EXPECT_EQ(writes, 1u);
    EXPECT_NE(trace.find("soc_reg32_read unit 0: CPU_CONTROL_1"), std::string::npos);
}

TEST_F(SwitchControlTest, OwnRoutines) {
    struct Case {
        int control, value, rv, back;  // back -1: no read-back
    };
    const Case cases[] = {
        {PktAge, 7162, 0, -1},
        {PktAge, 7163, -4, -1},
        {PktAge, -1, -4, -1},
        {PktAge, 1000, 0, 1000},
        {PktAge, 0, 0, 0},
        {HashL2, 2, 0, 2},
        {HashL2, 7, -4, -1},
        {HashL3, 1, -16, -1},
        {ColorSelect, 1, 0, 1},
        {ColorSelect, 3, -4, -1},
        {ColorSelect, 2, -16, -1},
        {HashControl, 0x19, 0, 0x19},
        {IngressRateLimitIncludeIFG, 16, 0, 16},
        {IngressRateLimitIncludeIFG, 20, 0, 20},
        {IngressRateLimitIncludeIFG, 21, 0, 24},
        {IngressRateLimitIncludeIFG, -1, -4, -1},
        {DirectedMirroring, 0, -4, 1},
        {DirectedMirroring, 1, 0, 1},
        {WarmBoot, 1, -16, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + "=" + std::to_string(c.value));
        EXPECT_EQ(dsw_switch_control_set(0, c.control, c.value), c.rv);
        if (c.back >= 0) {
            EXPECT_EQ(get(c.control), c.back);
        }
    }
    ASSERT_EQ(dsw_switch_control_set(0, PktAge, 7162), 0);
    EXPECT_EQ(reg(PKTAGINGTIMERr, REG_ANY_PORT, DURATIONSELECTf), 8186u);
    ASSERT_EQ(dsw_switch_control_set(0, HashL2, 2), 0);
    EXPECT_EQ(reg(HASH_CONTROLr, REG_ANY_PORT, L2_AND_VLAN_MAC_HASH_SELECTf), 3u);
    ASSERT_EQ(dsw_switch_control_set(0, IngressRateLimitIncludeIFG, 16), 0);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, IFG_ACCT_SELf), 1u);
    int v = 0;
    EXPECT_EQ(dsw_switch_control_get(0, WarmBoot, &v), -16);
    // Differing per-queue aging limits have no one age.
    ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, PKTAGINGLIMITr, REG_ANY_PORT, 0), 1), 0);
    EXPECT_EQ(dsw_switch_control_get(0, PktAge, &v), -15);
}

TEST_F(SwitchControlTest, IgmpActionsAndModuleTypes) {
    ASSERT_EQ(dsw_switch_control_port_set(0, 6, IgmpQueryFlood, 1), 0);
    EXPECT_EQ(reg(IGMP_MLD_PKT_CONTROLr, 6, IGMP_QUERY_FWD_ACTIONf), 2u);
    int v = -1;
    ASSERT_EQ(dsw_switch_control_port_get(0, 6, IgmpQueryDrop, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(dsw_switch_control_port_get(0, 6, IgmpQueryFlood, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(dsw_switch_control_port_set(0, 6, IgmpPktToCpu, 1), 0);
    for (soc_field_t f : {IGMP_REP_LEAVE_TO_CPUf, IGMP_QUERY_TO_CPUf, IGMP_UNKNOWN_MSG_TO_CPUf}) {
        EXPECT_EQ(reg(IGMP_MLD_PKT_CONTROLr, 6, f), 1u);
    }
    EXPECT_EQ(reg(IGMP_MLD_PKT_CONTROLr, 7, IGMP_QUERY_TO_CPUf), 0u);  // one port only
    ASSERT_EQ(dsw_switch_control_set(0, SwitchModuleType, 5 << 16 | 258), 0);
    int type = -1;
    ASSERT_EQ(_dsw_switch_module_type_get(0, 5, &type), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(dsw_switch_control_set(0, SwitchModuleType, 128 << 16), -4);
    EXPECT_EQ(_dsw_switch_module_type_get(0, 128, &type), -4);
}

// The controls that reach the VLAN module's flood modes and the port control 20, unit-wide and
// per port: each set's answer, then the get's answer and the value it stores (-99: the caller's
// value left as it was). On a unit just started the default flood mode is FloodUnknown (1).
struct FloodCase {
    int control, value, setRv, getRv, back;
};
void runFloodCases(const FloodCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const FloodCase &c = cases[i];
        SCOPED_TRACE("control " + std::to_string(c.control) + " value " + std::to_string(c.value));
        if (c.value != -99) {
            EXPECT_EQ(dsw_switch_control_set(0, c.control, c.value), c.setRv);
        }
        int v = -99;
        EXPECT_EQ(dsw_switch_control_get(0, c.control, &v), c.getRv);
        EXPECT_EQ(v, c.back);
    }
}

TEST_F(SwitchControlTest, FloodModesAndMplsPortCheck) {
    const FloodCase cases[] = {
        {McastFloodDefault, -99, 0, 0, 1},  // as the VLAN module's start left it
        {McastFloodDefault, 2, 0, 0, 2},    // stored and read back
        {McastFloodDefault, 0, 0, 0, 0},
        {HgHdrMcastFlood, -99, 0, 0, 0},
        {HgHdrMcastFlood, 2, 0, 0, 2},
        {HgHdrMcastFlood, 3, -4, 0, 2},  // above FloodNone: refused, the mode kept
        {HgHdrIpMcastFlood, 1, -16, -16, -99},
        {MplsIngressPortCheck, 1, -16, -16, -99},  // no port takes port control 20
    };
    runFloodCases(cases, sizeof cases / sizeof cases[0]);
    EXPECT_EQ(reg(EGR_CONFIG_1r, REG_ANY_PORT, MH_PFMf), 2u);
    // A VLAN created now takes the stored default mode.
    ASSERT_EQ(dsw_switch_control_set(0, McastFloodDefault, 2), 0);
    ASSERT_EQ(dsw_vlan_create(0, 77), 0);
    int mode = -1;
    ASSERT_EQ(dsw_vlan_mcast_flood_get(0, 77, &mode), 0);
    EXPECT_EQ(mode, 2);
    // Port control 20 checks its port first: a port the unit lacks is -18, a real one -16.
    int v = -99;
    EXPECT_EQ(dsw_switch_control_port_set(0, 6, MplsIngressPortCheck, 1), -16);
    EXPECT_EQ(dsw_switch_control_port_get(0, 6, MplsIngressPortCheck, &v), -16);
    EXPECT_EQ(dsw_switch_control_port_set(0, 60, MplsIngressPortCheck, 1), -18);
    EXPECT_EQ(dsw_switch_control_port_get(0, 60, MplsIngressPortCheck, &v), -18);
    EXPECT_EQ(v, -99);
}

// The same controls on the L3 test chip without the chip feature static_pfm: the module-header
// flood mode is not offered there, the default flood mode is.
class SwitchControlTestChip : public SwitchControlTest {
  protected:
    void SetUp() override {
        // L3 off: its L3 tables are the LPM tests' concern.
        chip_.install({{soc_feature_static_pfm, false}, {soc_feature_l3, false}});
        SwitchControlTest::SetUp();
    }
    void TearDown() override {
        SwitchControlTest::TearDown();
        chip_.restore();
    }
    testsupport::L3TestChip chip_;
};

TEST_F(SwitchControlTestChip, FloodModesWithoutStaticPfm) {
    ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_l3);
    const FloodCase cases[] = {
        {McastFloodDefault, -99, 0, 0, 1},        {McastFloodDefault, 2, 0, 0, 2},
        {HgHdrMcastFlood, 1, -16, -16, -99},      {HgHdrIpMcastFlood, 1, -16, -16, -99},
        {MplsIngressPortCheck, 1, -16, -16, -99},
    };
    runFloodCases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
