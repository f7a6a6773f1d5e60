// L3 interfaces of the chip family (chip-family slots 76 to 82): the allocation of interface
// indexes in the unit's bookkeeping, the entries through the hardware operation vector, and the
// router-MAC L2 entry of an interface. The table's last index is the reserved CPU interface.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/l3/l3.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

constexpr uint32_t L2_ROUTER_STATIC = 0x230;  // router MAC (0x10), static (0x20), 0x200

// The reserved last index of the interface table.
int reserved_index(int unit) {
    return _dsw_l3_bk_info[unit].intf_table_size - 1;
}

bool in_use(int unit, int idx) {
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    return idx >= 0 && idx < bk.intf_table_size && _dsw_l3_bit_get(bk.intf_used, idx);
}

// The common checks of the slots: -17 before the set-up, -4 for a null record.
int checks(int unit, const dsw_l3_intf_t *intf) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (intf == nullptr) return SOC_E_PARAM;
    return SOC_E_NONE;
}

}  // namespace

int _dsw_dov3_l3_intf_l2_addr_set(int unit, dsw_l3_intf_t *intf) {
    dsw_l2_addr_t l2;
    dsw_l2_addr_t_init(&l2, intf->mac_addr, intf->vlan);
    l2.flags = L2_ROUTER_STATIC;
    l2.port = SOC_INFO(unit).cmic_port;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &l2.modid));
    (void)dsw_l2_addr_delete(unit, intf->mac_addr, intf->vlan);  // a stale entry may be absent
    const int rv = dsw_l2_addr_add(unit, &l2);
    if (rv == SOC_E_NONE) _dsw_l3_bit_set(_dsw_l3_bk_info[unit].intf_arl, intf->intf_id);
    return rv;
}

int _dsw_dov3_l3_intf_create(int unit, dsw_l3_intf_t *intf) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    if (hw == nullptr || hw->intf_add == nullptr) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(hw->intf_add(unit, intf));
    if (hw->intf_create_extra != nullptr) SOC_IF_ERROR_RETURN(hw->intf_create_extra(unit, intf));
    if (!(intf->flags & L3_INTF_NO_VRF_BIND) && hw->intf_vrf_bind != nullptr) {
        SOC_IF_ERROR_RETURN(hw->intf_vrf_bind(unit, intf));
    }
    if (intf->flags & L3_INTF_ADD_TO_ARL) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_l3_intf_l2_addr_set(unit, intf));
    }
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (!_dsw_l3_bit_get(bk.intf_used, intf->intf_id)) {
        _dsw_l3_bit_set(bk.intf_used, intf->intf_id);
        ++bk.intf_used_count;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3_intf_lookup(int unit, dsw_l3_intf_t *intf, dsw_vlan_t vid, const uint8_t *mac) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    if (hw == nullptr || hw->intf_get == nullptr) return SOC_E_UNAVAIL;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (bk.intf_used_count == 0) return SOC_E_NOT_FOUND;
    int left = bk.intf_used_count;
    for (int idx = 0; idx < bk.intf_table_size; ++idx) {
        if (!_dsw_l3_bit_get(bk.intf_used, idx)) continue;
        intf->intf_id = idx;
        SOC_IF_ERROR_RETURN(hw->intf_get(unit, intf));
        if (intf->vlan == vid && (mac == nullptr || std::memcmp(intf->mac_addr, mac, 6) == 0)) {
            if (hw->intf_vrf_get != nullptr) SOC_IF_ERROR_RETURN(hw->intf_vrf_get(unit, intf));
            return SOC_E_NONE;
        }
        if (--left == 0) break;
    }
    return SOC_E_NOT_FOUND;
}

int dsw_dov3_l3_intf_get(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    if (!in_use(unit, intf->intf_id)) return SOC_E_NOT_FOUND;
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    if (hw == nullptr || hw->intf_get == nullptr) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(hw->intf_get(unit, intf));
    if (hw->intf_vrf_get != nullptr) SOC_IF_ERROR_RETURN(hw->intf_vrf_get(unit, intf));
    return SOC_E_NONE;
}

int dsw_dov3_l3_intf_get_by_vid(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    return _dsw_dov3_l3_intf_lookup(unit, intf, intf->vlan, nullptr);
}

int dsw_dov3_l3_intf_lookup(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    uint8_t mac[6];
    std::memcpy(mac, intf->mac_addr, 6);  // the scan reads entries into the record
    return _dsw_dov3_l3_intf_lookup(unit, intf, intf->vlan, mac);
}

int dsw_dov3_l3_intf_create(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (bk.intf_used_count >= bk.intf_table_size - 1) return SOC_E_FULL;
    const int reserved = reserved_index(unit);
    for (int idx = 0; idx < bk.intf_table_size; ++idx) {
        if (idx == reserved || _dsw_l3_bit_get(bk.intf_used, idx)) continue;
        intf->intf_id = idx;
        return _dsw_dov3_l3_intf_create(unit, intf);
    }
    return SOC_E_FULL;
}

int dsw_dov3_l3_intf_id_create(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    const int idx = intf->intf_id;
    if (idx < 0 || idx >= _dsw_l3_bk_info[unit].intf_table_size || idx == reserved_index(unit)) {
        return SOC_E_PARAM;
    }
    return _dsw_dov3_l3_intf_create(unit, intf);
}

int dsw_dov3_l3_intf_del(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(checks(unit, intf));
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    const int idx = intf->intf_id;
    if (bk.intf_used_count == 0 || !in_use(unit, idx)) return SOC_E_NOT_FOUND;
    if (idx == reserved_index(unit)) return SOC_E_NONE;
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    if (hw == nullptr || hw->intf_get == nullptr) return SOC_E_UNAVAIL;
    dsw_l3_intf_t entry = {};
    entry.flags = L3_INTF_BY_INDEX;
    entry.intf_id = idx;
    SOC_IF_ERROR_RETURN(hw->intf_get(unit, &entry));
    // From here every step runs; the first failure is the result.
    int rv = SOC_E_NONE;
    auto keep = [&rv](int r) {
        if (r < 0 && rv == SOC_E_NONE) rv = r;
    };
    if (_dsw_l3_bit_get(bk.intf_arl, idx)) {
        keep(dsw_l2_addr_delete(unit, entry.mac_addr, entry.vlan));
        _dsw_l3_bit_clr(bk.intf_arl, idx);
    }
    if (hw->intf_delete_extra_a != nullptr) keep(hw->intf_delete_extra_a(unit, &entry));
    if (hw->intf_delete_extra_b != nullptr) keep(hw->intf_delete_extra_b(unit, &entry));
    keep(hw->intf_del != nullptr ? hw->intf_del(unit, idx) : SOC_E_UNAVAIL);
    _dsw_l3_bit_clr(bk.intf_used, idx);
    --bk.intf_used_count;
    return rv;
}

int dsw_dov3_l3_intf_del_all(int unit) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    int left = bk.intf_used_count;
    if (left == 0) return SOC_E_NONE;
    for (int idx = 0; idx < bk.intf_table_size; ++idx) {
        if (!_dsw_l3_bit_get(bk.intf_used, idx)) continue;
        if (--left == 0) break;
        dsw_l3_intf_t intf = {};
        intf.intf_id = idx;
        SOC_IF_ERROR_RETURN(dsw_dov3_l3_intf_del(unit, &intf));
    }
    return SOC_E_NONE;
}
