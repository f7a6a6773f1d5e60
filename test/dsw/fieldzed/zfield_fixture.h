// Unit 0 on the synthetic field test chip (test/chip/dir56218_zfield.yaml) with the switch API
// up, and its field processor started again with the unit flagged as another Zedovira-family chip
// (a REZ56504 unless the test says otherwise), so that the family's own field layer runs. The
// replaced tables and the added registers are plain storage in the model; a test reads the rows
// back through the S-channel. L3 stays off (its start-up would make field groups of its own).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/field/field_zed.h"
#include "dsw/l3/l3.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/chip_family.h"
#include "soc/drv/init.h"
#include "soc/feature.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/chip/dir56218_zfield.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/field_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace zfieldtest {

using dswtest::qset;

// A row of one of the test chip's tables.
struct Row {
    soc_mem_t mem;
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    explicit Row(soc_mem_t m) : mem(m) {}
    uint32_t get(soc_field_t f) const { return soc_mem_field32_get(0, mem, w, f); }
    Row &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, mem, w, f, v);
        return *this;
    }
    bool zero() const {
        for (uint32_t x : w) {
            if (x != 0) return false;
        }
        return true;
    }
};
inline Row read(soc_mem_t mem, int index) {
    Row r(mem);
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, r.w), 0) << index;
    return r;
}
inline void write(const Row &r, int index) {
    ASSERT_EQ(soc_mem_write(0, r.mem, COPYNO_ALL, index, r.w), 0) << index;
}
inline uint32_t regField(soc_reg_t reg, soc_field_t f) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, reg, -10, 0), &v), 0);
    return soc_reg_field_get(0, reg, v, f);
}

class ZFieldTest : public dswtest::FieldTestBase {
  protected:
    // The chip flags the field processor starts with, and the features changed before it does.
    virtual uint32_t chipFlags() { return CHIP_REZ56504; }
    virtual void features() {}

    void beforeAttach() override {
        slot_ = soc_chip_type_to_index(26);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_zfield;
        testchip::setFeature(soc_feature_l3, false);
        testchip::setFeature(soc_feature_ip_mcast, false);
    }
    void beforeReset() override {
        ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_zfield);
        for (soc_mem_t mem :
             {FP_TCAMm, FP_POLICY_TABLEm, FP_PORT_FIELD_SELm, IFP_PORT_FIELD_SELm}) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            ASSERT_TRUE(chip::switchChip().addTableStorage(soc_mem_addr(0, mem, mi->minblock, 0),
                                                           mi->index_max + 1, (mi->bytes + 3) / 4));
        }
        for (soc_reg_t reg : {FP_F4_SELECTr, FP_CAM_CONTROL_UPPERr}) {
            ASSERT_TRUE(chip::switchChip().addRegisterStorage(soc_reg_addr(0, reg, -10, 0)));
        }
    }
    void afterInit() override {
        dir_ = SOC_INFO(0).chip;
        ASSERT_EQ(restart(), 0);
    }
    void afterFieldDetach() override {
        SOC_INFO(0).chip = dir_;
        if (replacedL3_) _dsw_l3_module_data[0] = savedL3_;
    }
    void afterUnitDown() override {
        testchip::clearFeatures();
        soc_feature_init(0);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_a0;
    }
    // The field processor detached and started again on the chip flags and features the test
    // chose; the result of the start.
    int restart() {
        if (_field_control[0] != nullptr) {
            EXPECT_EQ(dsw_field_detach(0), 0);
        }
        // The family's other chips have REDIRECTION alone, not REDIRECTION_LO and _HI.
        feature(soc_feature_table_hi, false);
        features();
        soc_feature_init(0);
        SOC_INFO(0).chip = chipFlags();
        return dsw_field_init(0);
    }
    static void feature(soc_feature_t f, bool on) { testchip::setFeature(f, on); }
    static void fpTrace(uint32_t levels) {
        dsw_debug_level = DSW_DBG_FP | levels;
        dswtest::trace().clear();
    }
    static _field_stage_t *stage() {
        _field_stage_t *s = nullptr;
        EXPECT_EQ(_field_stage_control_get(0, _FP_STAGE_INGRESS, &s), 0);
        return s;
    }
    static int tcamIndex(int eid, uint16_t flags = _FP_ENTRY_PRIMARY) {
        int idx = -1;
        EXPECT_EQ(_field_entry_tcam_idx_get(0, part(eid, flags), &idx), 0);
        return idx;
    }
    // Unit 0's L3 module record replaced by one with `paths` multipath paths and egress objects
    // off, until the end of the test.
    void l3Paths(int paths) {
        if (!replacedL3_) savedL3_ = _dsw_l3_module_data[0];
        replacedL3_ = true;
        l3_ = {};
        l3_.ecmp_max_paths = paths;
        _dsw_l3_module_data[0] = &l3_;
    }

    uint32_t dir_ = 0;

  private:
    int slot_ = 0;
    _dsw_l3_module_data_t l3_ = {};
    _dsw_l3_module_data_t *savedL3_ = nullptr;
    bool replacedL3_ = false;
};

}  // namespace zfieldtest
