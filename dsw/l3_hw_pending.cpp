// The L3 hardware operation vectors as far as they exist: the two instances, the table
// descriptors of a unit and the attachment of its instance. The operations behind the slots
// (interface, next-hop, tunnel and ECMP entries, clearing, hosts and routes as field-processor
// rules) are not built: every slot is empty, so each caller answers -16 "Feature unavailable".
#include "dsw/family.h"
#include "dsw/l3.h"
#include "soc/chip_family.h"
#include "sal/core/seam.h"
#include "soc/feature.h"
#include "soc/mem.h"

_dsw_l3_hw_calls_t l3_rp_hw_ops = {};
_dsw_l3_hw_calls_t l3_fb_hw_ops = {};

namespace {

void desc_set(_dsw_l3_module_data_t *md, int which, int unit, soc_mem_t mem, uint16_t bytes,
              bool if_valid) {
    _dsw_l3_tbl_desc_t &d = md->tbl_desc[which];
    d.mem = (!if_valid || _dsw_l3_mem_present(unit, mem)) ? static_cast<int>(mem) : -1;
    d.entry_bytes = bytes;
    d.field_map = nullptr;
}

}  // namespace

// Attaches the unit's instance of the vector (none outside the DOV3 families).
int _dsw_dov3_l3_hw_call_init(int unit) {
    QEL_SEAM("_dsw_dov3_l3_hw_call_init: the slots of l3_rp_hw_ops and l3_fb_hw_ops");
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_NONE;
    _dsw_l3_module_data[unit]->hw_call =
        soc_feature(unit, soc_feature_fp_based_routing) ? &l3_rp_hw_ops : &l3_fb_hw_ops;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_hw_op_init(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    for (_dsw_l3_tbl_desc_t &d : md->tbl_desc) d = {-1, 0, nullptr};
    md->hw_call = nullptr;
    desc_set(md, L3_TBL_ECMP, unit, L3_ECMPm, 4, true);
    desc_set(md, L3_TBL_TNL_TERM, unit, L3_TUNNELm, 24, false);
    if (_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) {
        desc_set(md, L3_TBL_INTF, unit, EGR_L3_INTFm, 12, false);
        desc_set(md, L3_TBL_IP4_UC, unit, L3_ENTRY_IPV4_UNICASTm, 16, true);
        desc_set(md, L3_TBL_IP6_UC, unit, L3_ENTRY_IPV6_UNICASTm, 28, true);
        desc_set(md, L3_TBL_IP4_MC, unit, L3_ENTRY_IPV4_MULTICASTm, 16, true);
        desc_set(md, L3_TBL_IP6_MC, unit, L3_ENTRY_IPV6_MULTICASTm, 56, true);
        desc_set(md, L3_TBL_DEFIP, unit, L3_DEFIPm, 32, true);
        desc_set(md, L3_TBL_IP6_PREFIX, unit, IPV4_IN_IPV6_PREFIX_MATCH_TABLEm, 16, true);
        desc_set(md, L3_TBL_TNL_INIT, unit, EGR_IP_TUNNELm, 20, false);
        desc_set(md, L3_TBL_NH, unit, ING_L3_NEXT_HOPm, 4, false);
        desc_set(md, L3_TBL_DSCP, unit, EGR_DSCP_TABLEm, 4, false);
    }
    return _dsw_dov3_l3_hw_call_init(unit);
}

int _dsw_rp_l3_init(int) {
    QEL_SEAM("_dsw_rp_l3_init: the field-processor groups that carry hosts and routes");
    return SOC_E_NONE;  // the L3 set-up of the start-up stops on a failure here
}

int _dsw_rp_l3_deinit(int) {
    QEL_SEAM("_dsw_rp_l3_deinit: the field-processor groups that carry hosts and routes");
    return SOC_E_UNAVAIL;
}
