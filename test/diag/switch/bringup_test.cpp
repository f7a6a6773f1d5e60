// The pass-through bring-up when a rule cannot be made: the field processor answers -14 to every
// entry create. The toolkit's report, the rule's line and the filter step's line come under the
// driver's error class, in that order, and the bring-up ends there: the double-tagging, class of
// service and port steps after it do not run.
#include <string>

#include "diag/core/diagSys.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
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
    const std::string why = std::string(" : ") + _shr_errmsg_text(SOC_E_RESOURCE) + "[-14] at file ";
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

}  // namespace
