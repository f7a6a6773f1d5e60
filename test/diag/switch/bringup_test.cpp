// The pass-through bring-up's rules on the unit with the board's port map: when a rule cannot be
// made (the field processor answers -14 to every entry create) the toolkit's report, the rule's
// line and the filter step's line come under the driver's error class, in that order, and the
// bring-up ends there; in a chassis that leaves ports unused (ZQ-T) only the valid ports get
// rules.
#include <set>
#include <string>

#include "diag/core/diagSys.h"
#include "dsw/dispatch.h"
#include "diag/board/vpd.h"
#include "diag/ports/portMap.h"
#include "dsw/field/field.h"
#include "sal/shared/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

const dsw_dispatch_t *noEntries() {
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.field_entry_create = [](int, int, int *) { return int(SOC_E_RESOURCE); };
        return d;
    }();
    return &t;
}

class BringUpFailureTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        dsw_control[0]->dispatch = noEntries();
        soctest::clearMessages();
    }
    void TearDown() override {
        dsw_control[0]->dispatch = &dsw_esw_dispatch;
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        SwitchDiagTest::TearDown();
    }
    static uint32_t field(soc_reg_t reg, int port, soc_field_t f) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, reg, port, 0), &v), 0);
        return soc_reg_field_get(0, reg, v, f);
    }
};

TEST_F(BringUpFailureTest, AFailingRuleEndsTheBringUpAfterItsReports) {
    const uint32_t cells = field(TOTALDYNCELLSETLIMITr, 0, TOTALDYNCELLSETLIMITf);
    EXPECT_EQ(diagSystem_dswinit(), SOC_E_RESOURCE);
    const std::string err = soctest::messagesOf(DK_ERR);
    const std::string why =
        std::string(" : ") + _shr_errmsg_text(SOC_E_RESOURCE) + "[-14] at file ";
    size_t at = err.find("dsw_field_entry_create" + why + "qel_dsw_diag line ");
    ASSERT_NE(at, std::string::npos) << err;
    at = err.find("diag_dsw_fp_add_entry" + why + "diag_sys line ", at);
    ASSERT_NE(at, std::string::npos) << err;
    at = err.find("diagSystem_filter_add" + why + "diag_sys line ", at);
    ASSERT_NE(at, std::string::npos) << err;
    // Nothing after the filter step: no double tagging, no class-of-service set-up.
    EXPECT_EQ(field(ING_CONFIGr, 0, DT_MODEf), 0u);
    EXPECT_EQ(field(TOTALDYNCELLSETLIMITr, 0, TOTALDYNCELLSETLIMITf), cells);
    // The VLAN step before it ran: the management VLAN is there.
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, VLAN_TABm, COPYNO_ALL, 4095, e), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_TABm, e, VALIDf), 1u);
}

// Every entry the rules create, and the ports their InPorts qualifiers name.
int created = 0;
std::set<int> inPorts;

const dsw_dispatch_t *counting() {
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.field_entry_create = [](int u, int g, int *e) {
            ++created;
            return dsw_esw_field_entry_create(u, g, e);
        };
        d.field_qualify_InPorts = [](int u, int e, pbmp_t data, pbmp_t mask) {
            for (int p = 0; p < 64; ++p)
                if ((data.pbits[p / 32] >> (p % 32)) & 1) inPorts.insert(p);
            return dsw_esw_field_qualify_InPorts(u, e, data, mask);
        };
        return d;
    }();
    return &t;
}

class ChassisRulesTest : public switchtest::SwitchDiagTest {
  protected:
    void TearDown() override {
        dsw_control[0]->dispatch = &dsw_esw_dispatch;
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        SwitchDiagTest::TearDown();
    }
};

TEST_F(ChassisRulesTest, AZqTChassisGetsRulesForItsValidPortsOnly) {
    chassis(CHASSIS_ZQ_T, 0);
    std::set<int> valid;
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (p->valid && is_port_valid(p->sys_port)) valid.insert(p->dsw_port);
    ASSERT_EQ(diagSystem_vlan_cfg(), 0);
    created = 0;
    inPorts.clear();
    dsw_control[0]->dispatch = counting();
    ASSERT_EQ(diagSystem_filter_add(), 0);
    // Blades 1-8 and External 1-8 (system ports 1-8, 17-24) with the two management ports:
    // four management rules, eight of rule 5, rule 6, and rules 7 and 8 of each blade.
    EXPECT_EQ(created, 4 + 8 + 1 + 2 * 8);
    EXPECT_EQ(inPorts, valid);
    EXPECT_EQ(valid.size(), 18u);
}

}  // namespace
