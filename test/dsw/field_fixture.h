// Unit 0 with the switch API initialised over the chip model, for the field-processor tests: the
// field processor detached and the API taken down after each test, its debug output kept as
// text, and the few look-ups the tests share (qualifier sets, groups, entries and their parts).
#pragma once

#include <initializer_list>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/drv/init.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace dswtest {

inline dsw_field_qset_t qset(std::initializer_list<int> quals) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    return q;
}

// The steps a field-processor fixture shares: the chip model and the ports reset, the model
// attached, the unit reset and the switch API started; the entry ids handed out from 1 again, as
// after the field start-up, and the debug output kept as text. After each test the field processor
// is detached and the API and the unit taken down. A fixture adds its own steps at the hooks, in
// the order they are declared.
class FieldTestBase : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        board::resetPorts();
        beforeAttach();
        if (HasFatalFailure()) return;
        ASSERT_EQ(soctest::attachModel(), 0);
        beforeReset();
        if (HasFatalFailure()) return;
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        afterInit();
        if (HasFatalFailure()) return;
        _field_last_entry_id = 0;
        dsw_debug_print = keepTrace;
        trace().clear();
    }
    void TearDown() override {
        dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        afterFieldDetach();
        dsw_esw_linkscan_detach(0);
        switchApiDown(0);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        afterUnitDown();
        chip::switchChip().reset();
    }
    virtual void beforeAttach() {}
    virtual void beforeReset() {}
    virtual void afterInit() {}
    virtual void afterFieldDetach() {}
    virtual void afterUnitDown() {}

    static bool traced(const std::string &text) { return trace().find(text) != std::string::npos; }
    static _field_entry_t *part(int eid, uint16_t flags = _FP_ENTRY_PRIMARY) {
        _field_entry_t *e = nullptr;
        EXPECT_EQ(_field_entry_get(0, eid, flags, &e), 0) << eid;
        return e;
    }
    static int group(std::initializer_list<int> quals, int pri = -1,
                     int mode = DSW_FIELD_GROUP_MODE_SINGLE) {
        int gid = 0;
        EXPECT_EQ(dsw_field_group_create_mode(0, qset(quals), pri, mode, &gid), 0);
        return gid;
    }
    static int entry(int gid) {
        int eid = 0;
        EXPECT_EQ(dsw_field_entry_create(0, gid, &eid), 0);
        return eid;
    }
};

class FieldUnitTest : public FieldTestBase {
  protected:
    // The L3 start-up keeps hosts and routes in field-processor groups of its own; released, they
    // leave the field processor empty for the test.
    void afterInit() override { ASSERT_EQ(dsw_l3_cleanup(0), 0); }
    // Field-processor errors and warnings traced from here on.
    static void fpErrors() {
        dsw_debug_level = DSW_DBG_FP | DSW_DBG_ERR | DSW_DBG_WARN;
        trace().clear();
    }
};

}  // namespace dswtest
