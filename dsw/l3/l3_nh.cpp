// Next hops of the chip family, shared by reference count between hosts, routes and egress
// objects, and the egress objects (ids 100000 + next-hop index) that applications create while
// egress-object mode is on.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

bool nh_id(int unit, int id) {
    return id >= L3_EGRESS_NH_BASE && id < L3_EGRESS_NH_BASE + _dsw_l3_bk_info[unit].nh_table_size;
}

bool mpath_id(int unit, int id) {
    return id >= L3_EGRESS_MPATH_BASE &&
           id < L3_EGRESS_MPATH_BASE + _dsw_l3_bk_info[unit].ecmp_table_size;
}

int nh_write(int unit, int idx, void *data) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::nh_add>(unit, idx,
                                                        static_cast<dsw_l3_egress_t *>(data));
}

int nh_clear(int unit, int idx) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::nh_del>(unit, idx);
}

// The object checks: -17 before the set-up, -12 while egress-object mode is off.
int egress_checks(int unit) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (!_dsw_l3_egress_mode(unit)) return SOC_E_DISABLED;
    return SOC_E_NONE;
}

}  // namespace

// The walk's operation callback: reports one next hop to the caller's egress callback (its
// result is not looked at).
int _dsw_dov3_nh_traverse_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx, int *) {
    if (trv->egress_cb != nullptr) {
        (void)trv->egress_cb(unit, *nh_idx + L3_EGRESS_NH_BASE,
                             static_cast<dsw_l3_egress_t *>(info), trv->user_data);
    }
    return SOC_E_NONE;
}

int dsw_dov3_nh_get(int unit, int nh_idx, dsw_l3_egress_t *nh) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (nh == nullptr) return SOC_E_PARAM;
    const _dsw_l3_tbl_t &t = _dsw_l3_md(unit)->nh_tbl;
    if (nh_idx < t.idx_min || nh_idx > t.idx_max || t.ext_arr[nh_idx].ref_count == 0) {
        return SOC_E_NOT_FOUND;
    }
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::nh_get>(unit, nh_idx, nh);
}

int dsw_dov3_nh_add(int unit, uint32_t flags, dsw_l3_egress_t *nh, int *nh_idx) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (nh == nullptr || nh_idx == nullptr) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::nh_add>(unit)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_map_api_data_to_hw(unit, nh));
    return _dsw_dov3_tbl_add(unit, &_dsw_l3_md(unit)->nh_tbl, flags, nh, _dsw_dov3_nh_hash_calc,
                             _dsw_dov3_nh_ent_cmp, nh_write, nh_idx);
}

int dsw_dov3_nh_del(int unit, int nh_idx) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    _dsw_l3_tbl_t &t = _dsw_l3_md(unit)->nh_tbl;
    if (nh_idx == L3_NH_CPU_INDEX) {
        if (t.ext_arr[0].ref_count > 1) --t.ext_arr[0].ref_count;
        return SOC_E_NONE;
    }
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::nh_del>(unit)) return SOC_E_UNAVAIL;
    return _dsw_dov3_tbl_del(unit, &t, nh_idx, nh_clear);
}

int _dsw_dov3_nh_ent_cmp(int unit, void *data, int nh_idx, int *cmp_result) {
    if (data == nullptr || cmp_result == nullptr) return SOC_E_PARAM;
    const dsw_l3_egress_t *want = static_cast<const dsw_l3_egress_t *>(data);
    dsw_l3_egress_t have = {};
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_get(unit, nh_idx, &have));
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_map_api_data_to_hw(unit, &have));
    const bool same = have.port == want->port && have.module == want->module &&
                      have.intf == want->intf &&
                      std::memcmp(have.mac_addr, want->mac_addr, 6) == 0 &&
                      (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES) || have.vlan == want->vlan);
    *cmp_result = same ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

int _dsw_dov3_nh_init_add(int unit, _dsw_l3_host_entry_t *host, _dsw_l3_route_entry_t *route,
                          int *nh_idx) {
    if (nh_idx == nullptr || (host == nullptr) == (route == nullptr)) return SOC_E_PARAM;
    if (_dsw_l3_egress_mode(unit)) {
        const int id = host ? host->intf : route->intf;
        const uint32_t flags = (route && (route->flags & L3_MULTIPATH)) ? L3_MULTIPATH : 0;
        return dsw_dov3_get_nh_from_egress_object(unit, id, flags, nh_idx);
    }
    if ((host && (host->flags & L3_L2TOCPU)) || (route && (route->flags & L3_LOCAL_ROUTE))) {
        ++_dsw_l3_md(unit)->nh_tbl.ext_arr[L3_NH_CPU_INDEX].ref_count;
        *nh_idx = L3_NH_CPU_INDEX;
        return SOC_E_NONE;
    }
    dsw_l3_egress_t nh;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_entry_init(unit, &nh, host, route));
    return dsw_dov3_nh_add(unit, 0, &nh, nh_idx);
}

int _dsw_dov3_l3_get_nh_info(int unit, _dsw_l3_host_entry_t *host, int nh_idx) {
    if (host == nullptr) return SOC_E_PARAM;
    if (_dsw_l3_egress_mode(unit)) {
        host->intf = nh_idx + L3_EGRESS_NH_BASE;
        return SOC_E_NONE;
    }
    if (nh_idx == L3_NH_CPU_INDEX) {
        host->flags |= L3_L2TOCPU;
        host->intf = _dsw_l3_bk_info[unit].intf_table_size - 1;
        SOC_IF_ERROR_RETURN(dsw_esw_stk_my_modid_get(unit, &host->module));
        host->vid = 0;
        host->tunnel_index = 0;
        host->port_tgid = SOC_INFO(unit).cmic_port;
        std::memset(host->nh_mac, 0, 6);
        return SOC_E_NONE;
    }
    dsw_l3_egress_t nh = {};
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_get(unit, nh_idx, &nh));
    if (nh.flags & L3_TRUNK) host->flags |= L3_TRUNK;
    host->module = nh.module;
    host->port_tgid = (nh.flags & L3_TRUNK) ? nh.trunk : nh.port;
    host->intf = nh.intf;
    std::memcpy(host->nh_mac, nh.mac_addr, 6);
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_get_tunnel_id(unit, nh.intf, &host->tunnel_index));
    if (_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) host->vid = nh.vlan;
    return SOC_E_NONE;
}

int dsw_dov3_get_nh_from_egress_object(int unit, int intf, uint32_t flags, int *idx) {
    if (idx == nullptr) return SOC_E_PARAM;
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    if (md == nullptr) return SOC_E_PARAM;
    _dsw_l3_tbl_t *t = nullptr;
    int i = -1;
    if (nh_id(unit, intf)) {
        t = &md->nh_tbl;
        i = intf - L3_EGRESS_NH_BASE;
    } else if (mpath_id(unit, intf) && (flags & L3_MULTIPATH)) {
        t = &md->ecmp_grp_tbl;
        i = intf - L3_EGRESS_MPATH_BASE;
    }
    if (t == nullptr || t->ext_arr == nullptr || i > t->idx_max || t->ext_arr[i].ref_count == 0) {
        return SOC_E_PARAM;
    }
    ++t->ext_arr[i].ref_count;
    *idx = i;
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_id_parse(int unit, int intf, uint32_t *flags, int *idx) {
    if (!_dsw_l3_up(unit) || !_dsw_l3_egress_mode(unit)) return SOC_E_DISABLED;
    if (flags == nullptr || idx == nullptr) return SOC_E_PARAM;
    if (nh_id(unit, intf)) {
        *flags = 0;
        *idx = intf - L3_EGRESS_NH_BASE;
    } else if (mpath_id(unit, intf)) {
        *flags = L3_MULTIPATH;
        *idx = intf - L3_EGRESS_MPATH_BASE;
    } else {
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3_egress_to_nh_info(int unit, const dsw_l3_egress_t *egr, dsw_l3_egress_t *nh) {
    *nh = *egr;
    if (egr->flags & L3_L2TOCPU) {
        SOC_IF_ERROR_RETURN(dsw_esw_stk_my_modid_get(unit, &nh->module));
        nh->port = SOC_INFO(unit).cmic_port;
        nh->intf = _dsw_l3_bk_info[unit].intf_table_size - 1;
        return SOC_E_NONE;
    }
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_NONE;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (nh->intf < 0 || nh->intf >= bk.intf_table_size) return SOC_E_PARAM;
    // The raw entry of an interface that does not exist holds no VLAN: such a record keeps its
    // own.
    if (!_dsw_l3_bit_get(bk.intf_used, nh->intf)) return SOC_E_NONE;
    if (_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_get>(unit)) {
        dsw_l3_intf_t intf = {};
        intf.flags = L3_INTF_BY_INDEX;
        intf.intf_id = nh->intf;
        if (_dsw_l3_hw(unit)->intf_get(unit, &intf) >= 0) nh->vlan = intf.vlan;
    }
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_create(int unit, uint32_t flags, dsw_l3_egress_t *egr, int *intf) {
    SOC_IF_ERROR_RETURN(egress_checks(unit));
    if (egr == nullptr || intf == nullptr) return SOC_E_PARAM;
    int idx = -1;
    if (flags & L3_WITH_ID) {
        if (!nh_id(unit, *intf)) return SOC_E_PARAM;
        idx = *intf - L3_EGRESS_NH_BASE;
    }
    dsw_l3_egress_t nh;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_egress_to_nh_info(unit, egr, &nh));
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_add(unit, flags | L3_NO_SHARE, &nh, &idx));
    *intf = idx + L3_EGRESS_NH_BASE;
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_destroy(int unit, int intf) {
    SOC_IF_ERROR_RETURN(egress_checks(unit));
    if (!nh_id(unit, intf)) return SOC_E_PARAM;
    const int idx = intf - L3_EGRESS_NH_BASE;
    if (_dsw_l3_md(unit)->nh_tbl.ext_arr[idx].ref_count >= 2) return SOC_E_BUSY;
    return dsw_dov3_nh_del(unit, idx);
}

int dsw_dov3_l3_egress_get(int unit, int intf, dsw_l3_egress_t *egr) {
    SOC_IF_ERROR_RETURN(egress_checks(unit));
    if (egr == nullptr || !nh_id(unit, intf)) return SOC_E_PARAM;
    return dsw_dov3_nh_get(unit, intf - L3_EGRESS_NH_BASE, egr);
}

int dsw_dov3_l3_egress_find(int unit, dsw_l3_egress_t *egr, int *intf) {
    SOC_IF_ERROR_RETURN(egress_checks(unit));
    if (egr == nullptr || intf == nullptr) return SOC_E_PARAM;
    dsw_l3_egress_t nh;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_egress_to_nh_info(unit, egr, &nh));
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_map_api_data_to_hw(unit, &nh));
    uint16_t hash = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_hash_calc(unit, &nh, &hash));
    int idx = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_match(unit, &_dsw_l3_md(unit)->nh_tbl, &nh, hash,
                                            _dsw_dov3_nh_ent_cmp, &idx, nullptr));
    *intf = idx + L3_EGRESS_NH_BASE;
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_traverse(int unit, dsw_l3_egress_traverse_cb cb, void *user_data) {
    SOC_IF_ERROR_RETURN(egress_checks(unit));
    if (cb == nullptr) return SOC_E_PARAM;
    _dsw_l3_trvrs_t trv = {};
    trv.op_cb = _dsw_dov3_nh_traverse_cb;
    trv.egress_cb = cb;
    trv.user_data = user_data;
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::nh_update_match>(unit, &trv);
}
