// The two instances of the L3 hardware operation vector (hosts and routes as field-processor
// rules; hashed L3 tables), the field-id sets, and the unit's table descriptors and attachment.
#include <cstring>

#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"

_dsw_l3_hw_calls_t l3_rp_hw_ops = {};
_dsw_l3_hw_calls_t l3_fb_hw_ops = {};

int l3_intf_fields[5];
int l3_nh_fields[4];
int l3_entry_fields[11];
int l3_entry_fields_0[11];

namespace {

// Set once the two instances and the field-id sets are filled; they are never refilled.
bool hw_calls_done = false;

void desc_set(_dsw_l3_module_data_t *md, int which, int unit, soc_mem_t mem, uint16_t bytes,
              bool if_valid) {
    _dsw_l3_tbl_desc_t &d = md->tbl_desc[which];
    d.mem = (!if_valid || _dsw_l3_mem_present(unit, mem)) ? static_cast<int>(mem) : -1;
    d.entry_bytes = bytes;
    d.field_map = nullptr;
}

void fill_field_sets() {
    const int intf[] = {VIDf, MAC_ADDRESSf, INVALIDf /* TTL_THRESHOLD */, TUNNEL_INDEXf,
                        L2_SWITCHf};
    std::memcpy(l3_intf_fields, intf, sizeof(intf));
    const int nh[] = {MAC_ADDRESSf, INTF_NUMf, MODULE_IDf, PORT_TGIDf};
    std::memcpy(l3_nh_fields, nh, sizeof(nh));
    // VRF_ID, HIT, RPE, DST_DISCARD, NEXT_HOP_INDEX, PRI, VALID, L3MC_INDEX, VLAN_ID, V6, IPMC.
    const int entry[] = {VRF_IDf,     HITf,     RPEf, DST_DISCARDf, NEXT_HOP_INDEXf, PRIf, VALIDf,
                         L3MC_INDEXf, VLAN_IDf, V6f,  IPMCf};
    std::memcpy(l3_entry_fields, entry, sizeof(entry));
    // The same with the _0 names of the double-wide entries.
    const int entry_0[] = {VRF_ID_0f,         HIT_0f, RPE_0f,   DST_DISCARD_0f,
                           NEXT_HOP_INDEX_0f, PRI_0f, VALID_0f, L3MC_INDEX_0f,
                           VLAN_ID_0f,        V6_0f,  IPMC_0f};
    std::memcpy(l3_entry_fields_0, entry_0, sizeof(entry_0));
}

void fill_instances(int unit) {
    _dsw_l3_hw_calls_t t = {};
    t.clear_all = _dsw_dov3_l3_clear_all;
    t.intf_get = _dsw_dov3_l3_intf_get;
    t.intf_add = _dsw_dov3_l3_intf_add;
    t.intf_del = _dsw_dov3_l3_intf_del;
    t.intf_tnl_init_get = _dsw_dov3_l3_intf_tnl_init_get;
    t.intf_tnl_init_set = _dsw_dov3_l3_intf_tnl_init_set;
    t.intf_tnl_init_reset = _dsw_dov3_l3_intf_tnl_init_reset;
    t.nh_get = _dsw_dov3_nh_get;
    t.nh_del = _dsw_dov3_nh_del;
    t.nh_update_match = _dsw_dov3_nh_update_match;
    t.tnl_term_get = _dsw_dov3_l3_tnl_term_get;
    t.tnl_term_add = _dsw_dov3_l3_tnl_term_add;
    t.tnl_term_del = _dsw_dov3_l3_tnl_term_del;
    t.tnl_term_shift = _dsw_dov3_l3_tnl_term_shift;
    t.tnl_init_get = _dsw_dov3_l3_tnl_init_get;
    t.tnl_init_add = _dsw_dov3_l3_tnl_init_add;
    t.tnl_init_del = _dsw_dov3_l3_tnl_init_del;
    t.tnl_dscp_get = _dsw_dov3_l3_tnl_dscp_get;
    t.tnl_dscp_set = _dsw_dov3_l3_tnl_dscp_set;

    l3_rp_hw_ops = t;
    l3_rp_hw_ops.nh_add = _dsw_fb_nh_add;
    l3_rp_hw_ops.l3_get = _dsw_rp_l3_get;
    l3_rp_hw_ops.l3_add = _dsw_rp_l3_add;
    l3_rp_hw_ops.l3_del = _dsw_rp_l3_del;
    l3_rp_hw_ops.l3_get_by_idx = _dsw_rp_l3_get_by_idx;
    l3_rp_hw_ops.lpm_get = _dsw_rp_lpm_get;
    l3_rp_hw_ops.lpm_add = _dsw_rp_lpm_add;
    l3_rp_hw_ops.lpm_del = _dsw_rp_lpm_del;
    l3_rp_hw_ops.lpm_update_match = _dsw_rp_lpm_update_match;
    // The unit that fills the shared instance chooses its ECMP slots for every unit.
    if (soc_feature(unit, soc_feature_fp_routing_mirage)) {
        l3_rp_hw_ops.ecmp_grp_get = _dsw_dov3_ecmp_grp_get;
        l3_rp_hw_ops.ecmp_grp_add = _dsw_dov3_ecmp_grp_add;
        l3_rp_hw_ops.ecmp_grp_del = _dsw_dov3_ecmp_grp_del;
        l3_rp_hw_ops.ecmp_max_grp_size_set = _dsw_dov3_ecmp_max_grp_size_set;
    }

    // The Zedovira instance: hosts and IP multicast groups (slots 20-28) in the hashed L3 entry
    // table, routes (slots 29-32) in L3_DEFIP through the LPM table manager (on chips that have
    // the tables).
    l3_fb_hw_ops = t;
    l3_fb_hw_ops.l3_get = _dsw_dov3_l3_get;
    l3_fb_hw_ops.l3_add = _dsw_dov3_l3_add;
    l3_fb_hw_ops.l3_del = _dsw_dov3_l3_del;
    l3_fb_hw_ops.l3_get_by_idx = _dsw_dov3_l3_get_by_idx;
    l3_fb_hw_ops.l3_ipmc_get = _dsw_fb_l3_ipmc_get;
    l3_fb_hw_ops.l3_ipmc_add = _dsw_fb_l3_ipmc_add;
    l3_fb_hw_ops.l3_ipmc_del = _dsw_fb_l3_ipmc_del;
    l3_fb_hw_ops.l3_ipmc_get_by_idx = _dsw_fb_l3_ipmc_get_by_idx;
    l3_fb_hw_ops.l3_bucket_get = _dsw_dov3_l3_bucket_get;
    l3_fb_hw_ops.lpm_get = _dsw_fb_lpm_get;
    l3_fb_hw_ops.lpm_add = _dsw_fb_lpm_add;
    l3_fb_hw_ops.lpm_del = _dsw_fb_lpm_del;
    l3_fb_hw_ops.lpm_update_match = _dsw_fb_lpm_update_match;
    l3_fb_hw_ops.intf_vrf_get = _dsw_fb_l3_intf_vrf_get;
    l3_fb_hw_ops.intf_vrf_bind = _dsw_fb_l3_intf_vrf_bind;
    l3_fb_hw_ops.nh_add = _dsw_fb_nh_add;
    l3_fb_hw_ops.ecmp_grp_get = _dsw_dov3_ecmp_grp_get;
    l3_fb_hw_ops.ecmp_grp_add = _dsw_dov3_ecmp_grp_add;
    l3_fb_hw_ops.ecmp_grp_del = _dsw_dov3_ecmp_grp_del;
    l3_fb_hw_ops.ecmp_max_grp_size_set = _dsw_dov3_ecmp_max_grp_size_set;
    fill_field_sets();
}

}  // namespace

int _dsw_dov3_l3_hw_call_init(int unit) {
    if (!hw_calls_done) {
        fill_instances(unit);
        hw_calls_done = true;
    }
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_NONE;
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    if (soc_feature(unit, soc_feature_fp_based_routing)) {
        md->hw_call = &l3_rp_hw_ops;
        md->tbl_desc[L3_TBL_INTF].field_map = l3_intf_fields;
        md->tbl_desc[L3_TBL_NH].field_map = l3_nh_fields;
        return SOC_E_NONE;
    }
    md->hw_call = &l3_fb_hw_ops;
    md->tbl_desc[L3_TBL_INTF].field_map = l3_intf_fields;
    md->tbl_desc[L3_TBL_NH].field_map = l3_nh_fields;
    md->tbl_desc[L3_TBL_IP4_UC].field_map = l3_entry_fields;
    md->tbl_desc[L3_TBL_IP6_UC].field_map = l3_entry_fields_0;
    md->tbl_desc[L3_TBL_IP4_MC].field_map = l3_entry_fields;
    md->tbl_desc[L3_TBL_IP6_MC].field_map = l3_entry_fields_0;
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
