// The choice of the chip-family table, and the slots of mdsw_zedovira_driver that this chip
// answers without chip work: the queue detach, weighted random discard, the older meter and
// FFP-counter interface, and the LPM route-table diagnostics.
#include "dsw/family.h"

#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/reg.h"

const mdsw_driver_t *mdsw_driver[DSW_MAX_CHIP_UNITS];
int mdsw_family[DSW_MAX_CHIP_UNITS];

int mdsw_init(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    if (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) {
        mdsw_driver[unit] = &mdsw_zedovira_driver;
        mdsw_family[unit] = MDSW_FAMILY_ZEDOVIRA;
        return SOC_E_NONE;
    }
    soc_cm_print("ERROR: mdsw_init unit %d: unsupported chip type\n", unit);
    return SOC_E_INTERNAL;
}

int dsw_fb_cosq_detach(int) {
    return SOC_E_NONE;
}

// Weighted random discard is not offered on this chip family.
int dsw_fb_cosq_discard_set(int, uint32_t) {
    return SOC_E_UNAVAIL;
}
int dsw_fb_cosq_discard_get(int, uint32_t *) {
    return SOC_E_UNAVAIL;
}
int dsw_fb_cosq_discard_port_set(int, int, int, uint32_t, int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_fb_cosq_discard_port_get(int, int, int, uint32_t, int *, int *, int *) {
    return SOC_E_UNAVAIL;
}

namespace {

// The older meter and counter interface has no chip code here: each slot warns with its own
// name and succeeds, leaving its outputs as the caller passed them.
int meter_not_implemented(const char *name) {
    soc_cm_debug(DK_CM_VERBOSE, "WARNING: function %s not implemented for Zedovira\n", name);
    return SOC_E_NONE;
}

}  // namespace

int dsw_fb_meter_init(int) {
    return meter_not_implemented("dsw_fb_meter_init");
}
int dsw_fb_meter_create(int, int, int *) {
    return meter_not_implemented("dsw_fb_meter_create");
}
int dsw_fb_meter_delete(int, int, int) {
    return meter_not_implemented("dsw_fb_meter_delete");
}
int dsw_fb_meter_delete_all(int) {
    return meter_not_implemented("dsw_fb_meter_delete_all");
}
int dsw_fb_meter_get(int, int, int, uint32_t *, uint32_t *) {
    return meter_not_implemented("dsw_fb_meter_get");
}
int dsw_fb_meter_set(int, int, int, uint32_t, uint32_t) {
    return meter_not_implemented("dsw_fb_meter_set");
}
int dsw_fb_ffppacketcounter_set(int, int, int, uint64_t) {
    return meter_not_implemented("dsw_fb_ffppacketcounter_set");
}
int dsw_fb_ffppacketcounter_get(int, int, int, uint64_t *) {
    return meter_not_implemented("dsw_fb_ffppacketcounter_get");
}
int dsw_fb_ffpcounter_init(int) {
    return meter_not_implemented("dsw_fb_ffpcounter_init");
}
int dsw_fb_ffpcounter_create(int, pbmp_t, uint32_t, int *) {
    return meter_not_implemented("dsw_fb_ffpcounter_create");
}
int dsw_fb_ffpcounter_delete(int, int) {
    return meter_not_implemented("dsw_fb_ffpcounter_delete");
}
int dsw_fb_ffpcounter_delete_all(int) {
    return meter_not_implemented("dsw_fb_ffpcounter_delete_all");
}
int dsw_fb_ffpcounter_set(int, pbmp_t, int, uint64_t) {
    return meter_not_implemented("dsw_fb_ffpcounter_set");
}
int dsw_fb_ffpcounter_get(int, pbmp_t, int, uint64_t *) {
    return meter_not_implemented("dsw_fb_ffpcounter_get");
}

// This chip has no LPM route table.
int dsw_dov3_lpm_defip_sw_tbl_empty(int, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_dov3_lpm_defip_hw_tbl_empty(int, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_dov3_lpm_check_table(int) {
    return SOC_E_UNAVAIL;
}
int dsw_dov3_lpm_delete(int, _dsw_lpm_entry_t *) {
    return SOC_E_UNAVAIL;
}
int dsw_dov3_lpm_insert(int, _dsw_lpm_entry_t *) {
    return SOC_E_UNAVAIL;
}
int dsw_dov3_lpm_lookup(int, dsw_ip_t, _dsw_lpm_entry_t *) {
    return SOC_E_UNAVAIL;
}

pbmp_t _dsw_mem_pbmp_get(int unit, soc_mem_t mem, const uint32_t *entry, soc_field_t lo,
                         soc_field_t hi) {
    pbmp_t p = {};
    p.pbits[0] = soc_mem_field32_get(unit, mem, entry, lo);
    p.pbits[1] = soc_mem_field32_get(unit, mem, entry, hi);
    return p;
}

pbmp_t _dsw_mem_pbmp_get_split(int unit, soc_mem_t mem, const uint32_t *entry, bool split,
                               soc_field_t lo, soc_field_t hi, soc_field_t whole) {
    if (split) return _dsw_mem_pbmp_get(unit, mem, entry, lo, hi);
    pbmp_t p = {};
    p.pbits[0] = soc_mem_field32_get(unit, mem, entry, whole);
    return p;
}

void _dsw_mem_pbmp_set(int unit, soc_mem_t mem, uint32_t *entry, soc_field_t lo, soc_field_t hi,
                       const pbmp_t &pbmp) {
    soc_mem_field32_set(unit, mem, entry, lo, pbmp.pbits[0]);
    soc_mem_field32_set(unit, mem, entry, hi, pbmp.pbits[1] & 0x3fffffu);
}

int _dsw_reg_field_update(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t value) {
    const uint32_t addr = soc_reg_addr(unit, reg, port, 0);
    uint32_t old = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &old));
    uint32_t v = old;
    soc_reg_field_set(unit, reg, &v, field, value);
    return v == old ? SOC_E_NONE : soc_reg32_write(unit, addr, v);
}

int _dsw_reg_field_read(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t *value) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), &v));
    *value = soc_reg_field_get(unit, reg, v, field);
    return SOC_E_NONE;
}
