// The L3 hardware operations that both vectors share: interface, next-hop, tunnel-terminator,
// tunnel-initiator and DSCP entries (slots 1-3, 9-15, 33-41), the interface VRF operations of
// the Zedovira vector (4, 5), the clearing of every L3 table (slot 0) and the ECMP group entries
// (16-19); with the tunnel-type codes of terminators and initiators.
//
// Each operation reads, builds or writes one entry; its caller owns the indexes and the shadows.
// A guarded access happens only where the chip has the table (answering -16 otherwise).
#include <algorithm>
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// Terminator flags and their L3_TUNNEL fields.
constexpr uint32_t TNL_TERM_TUNNEL_WITH_DSCP = 0x4000000;
constexpr uint32_t TNL_TERM_USE_OUTER_DSCP = 0x8000000;
constexpr uint32_t TNL_TERM_USE_OUTER_TTL = 0x10000000;
constexpr uint32_t TNL_TERM_KEEP_INNER_DSCP = 0x20000000;

// Terminator types (Part of the tunnel API): IP in IP, 6to4 with and without the source check,
// ISATAP.
constexpr int TNL_TYPE_IPIP = 1;
constexpr int TNL_TYPE_6TO4 = 2;
constexpr int TNL_TYPE_ISATAP = 3;
constexpr int TNL_TYPE_6TO4_UNCHECKED = 9;

// Names of the family's L3 tables and fields that this chip's description does not know: the
// operations test for them and pass them over.
constexpr soc_mem_t kInitialL3EcmpMem = INITIAL_L3_ECMPm;
constexpr soc_field_t kIintfField = INVALIDf;
constexpr soc_field_t kTunnelVrfField = INVALIDf;
constexpr soc_field_t kUseTunnelDscpField = INVALIDf;
constexpr soc_field_t kEgressDscpField = INVALIDf;

// One entry, large enough for any table of the chip.
struct Entry {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
};

const _dsw_l3_tbl_desc_t &desc(int unit, int which) {
    return _dsw_l3_module_data[unit]->tbl_desc[which];
}

bool dov3(int unit) {
    return _dsw_chip_in(unit, CHIP_DOV3_FAMILIES);
}

bool has_field(int unit, soc_mem_t mem, soc_field_t f) {
    return f >= 0 && _dsw_l3_mem_present(unit, mem) && soc_mem_field_valid(unit, mem, f);
}

// The field of a descriptor's field-id set at a position.
soc_field_t desc_field(int unit, int which, int pos) {
    const int *set = desc(unit, which).field_map;
    return set == nullptr ? INVALIDf : set[pos];
}

uint32_t get32(int unit, soc_mem_t mem, const Entry &e, soc_field_t f) {
    return has_field(unit, mem, f) ? soc_mem_field32_get(unit, mem, e.w, f) : 0;
}

void set32(int unit, soc_mem_t mem, Entry &e, soc_field_t f, uint32_t v) {
    if (has_field(unit, mem, f)) soc_mem_field32_set(unit, mem, e.w, f, v);
}

int guarded_read(int unit, int mem, int idx, Entry *e) {
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    return soc_mem_read(unit, mem, COPYNO_ALL, idx, e->w);
}

int guarded_write(int unit, int mem, int idx, const Entry &e) {
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    return soc_mem_write(unit, mem, COPYNO_ALL, idx, e.w);
}

bool nh_used(int unit, int idx) {
    const _dsw_l3_tbl_t &t = _dsw_l3_module_data[unit]->nh_tbl;
    return t.ext_arr != nullptr && idx >= t.idx_min && idx <= t.idx_max &&
           t.ext_arr[idx].ref_count != 0;
}

int words_of(int unit, soc_mem_t mem) {
    return SOC_MEM_WORDS(unit, mem);
}

// Next-hop entry pair to the egress record.
int nh_entry_parse(int unit, const uint32_t *ing, const uint32_t *egr, dsw_l3_egress_t *nh) {
    const soc_mem_t nh_mem = desc(unit, L3_TBL_NH).mem;
    std::memset(nh, 0, sizeof(*nh));
    const int module =
        int(soc_mem_field32_get(unit, nh_mem, ing, desc_field(unit, L3_TBL_NH, L3_NH_F_MODULE)));
    const int port =
        int(soc_mem_field32_get(unit, nh_mem, ing, desc_field(unit, L3_TBL_NH, L3_NH_F_PORT)));
    if (port & (1 << SOC_INFO(unit).trunk_bit_pos)) nh->flags |= L3_TRUNK;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_map_hw_data_to_api(unit, port, module, nh));
    const soc_field_t f_mac = desc_field(unit, L3_TBL_NH, L3_NH_F_MAC);
    const soc_field_t f_intf = desc_field(unit, L3_TBL_NH, L3_NH_F_INTF);
    if (dov3(unit)) {
        nh->vlan = dsw_vlan_t(soc_mem_field32_get(unit, nh_mem, ing, VLAN_IDf));
        nh->intf = int(soc_mem_field32_get(unit, EGR_L3_NEXT_HOPm, egr, f_intf));
        soc_mem_mac_addr_get(unit, EGR_L3_NEXT_HOPm, egr, f_mac, nh->mac_addr);
    } else {
        nh->intf = int(soc_mem_field32_get(unit, nh_mem, ing, f_intf));
        soc_mem_mac_addr_get(unit, nh_mem, ing, f_mac, nh->mac_addr);
    }
    return SOC_E_NONE;
}

// Both next-hop tables copied whole (the egress one on DOV3 chips only); on failure nothing is
// kept.
int nh_tables_copy(int unit, void **ing, void **egr) {
    *ing = *egr = nullptr;
    const _dsw_l3_tbl_desc_t &d = desc(unit, L3_TBL_NH);
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_dma(unit, d.mem, d.entry_bytes, "nh_tbl", ing, nullptr));
    if (!dov3(unit)) return SOC_E_NONE;
    const int rv = _dsw_dov3_tbl_dma(unit, EGR_L3_NEXT_HOPm, 8, "egr_nh_tbl", egr, nullptr);
    if (rv < 0) {
        soc_cm_sfree(unit, *ing);
        *ing = nullptr;
    }
    return rv;
}

void nh_tables_free(int unit, void *ing, void *egr) {
    if (ing != nullptr) soc_cm_sfree(unit, ing);
    if (egr != nullptr) soc_cm_sfree(unit, egr);
}

// Sets L3UC_TUNNEL_TYPE of every used next hop (from index 1) that leaves through the interface.
// The whole table is copied, changed and written back under its lock, so next-hop writes (which
// take the same lock) cannot fall between the copy and the write.
int nh_intf_is_tnl_update(int unit, int intf_id, int tnl_idx) {
    const soc_mem_t nh_mem = desc(unit, L3_TBL_NH).mem;
    if (!_dsw_l3_mem_present(unit, nh_mem)) return SOC_E_UNAVAIL;
    soc_mem_lock(unit, nh_mem);
    void *ing = nullptr, *egr = nullptr;
    int rv = nh_tables_copy(unit, &ing, &egr);
    if (rv < 0) {
        soc_mem_unlock(unit, nh_mem);
        return rv;
    }
    auto *iw = static_cast<uint32_t *>(ing);
    auto *ew = static_cast<uint32_t *>(egr);
    const int in_words = words_of(unit, nh_mem);
    const int eg_words = words_of(unit, EGR_L3_NEXT_HOPm);
    const int size = _dsw_l3_mem_size(unit, nh_mem);
    const soc_field_t f_intf = desc_field(unit, L3_TBL_NH, L3_NH_F_INTF);
    for (int idx = 1; idx < size; ++idx) {
        if (!nh_used(unit, idx)) continue;
        if (int(soc_mem_field32_get(unit, EGR_L3_NEXT_HOPm, ew + idx * eg_words, f_intf)) !=
            intf_id) {
            continue;
        }
        soc_mem_field32_set(unit, nh_mem, iw + idx * in_words, L3UC_TUNNEL_TYPEf,
                            tnl_idx > 0 ? 1 : 0);
    }
    rv = soc_mem_write_range(unit, nh_mem, COPYNO_ALL, soc_mem_info(unit, nh_mem)->index_min,
                             SOC_MEM_INDEX_MAX(unit, nh_mem), ing);
    soc_mem_unlock(unit, nh_mem);
    nh_tables_free(unit, ing, egr);
    return rv;
}

int intf_tnl_write(int unit, int intf_id, int tnl_idx) {
    const soc_mem_t mem = desc(unit, L3_TBL_INTF).mem;
    Entry e;
    SOC_IF_ERROR_RETURN(guarded_read(unit, mem, intf_id, &e));
    set32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_TNL), uint32_t(tnl_idx));
    SOC_IF_ERROR_RETURN(guarded_write(unit, mem, intf_id, e));
    if (dov3(unit)) return nh_intf_is_tnl_update(unit, intf_id, tnl_idx);
    return SOC_E_NONE;
}

bool ecmp_present(int unit) {
    return _dsw_l3_mem_present(unit, L3_ECMPm);
}

// One L3_ECMP entry written, and its copy in INITIAL_L3_ECMP where the chip has that table.
int ecmp_write(int unit, int idx, int nh) {
    Entry e;
    soc_mem_field32_set(unit, L3_ECMPm, e.w, NEXT_HOP_INDEXf, uint32_t(nh));
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, L3_ECMPm, COPYNO_ALL, idx, e.w));
    if (_dsw_l3_mem_present(unit, kInitialL3EcmpMem)) {
        Entry c;
        soc_mem_field32_set(unit, kInitialL3EcmpMem, c.w, NEXT_HOP_INDEXf, uint32_t(nh));
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, kInitialL3EcmpMem, COPYNO_ALL, idx, c.w));
    }
    return SOC_E_NONE;
}

int ecmp_paths(int unit) {
    return _dsw_l3_module_data[unit]->ecmp_max_paths;
}

}  // namespace

// ---- tunnel types -------------------------------------------------------------------------

int _dsw_dov3_l3_set_tnl_term_type(int unit, const dsw_l3_tunnel_terminator_t *term, int *tnl_type,
                                   int *sub_type) {
    if (term == nullptr || tnl_type == nullptr || sub_type == nullptr) return SOC_E_PARAM;
    int t = 1, s = 0;
    switch (term->type) {
        case TNL_TYPE_IPIP: {
            const bool finf = (term->flags & TNL_TERM_ALLOW_FINF) != 0;
            const bool sinf = (term->flags & TNL_TERM_ALLOW_SINF) != 0;
            t = 0;
            s = (finf == sinf) ? 3 : (finf ? 2 : 1);
            break;
        }
        case TNL_TYPE_6TO4:
            s = soc_feature(unit, soc_feature_tunnel_6to4_secure) ? 2 : 0;
            break;
        case TNL_TYPE_ISATAP:
            s = 1;
            break;
        case TNL_TYPE_6TO4_UNCHECKED:
            s = 0;
            break;
        default:
            return SOC_E_PARAM;
    }
    *tnl_type = t;
    *sub_type = s;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_get_tnl_term_type(int unit, dsw_l3_tunnel_terminator_t *term, int tnl_type,
                                   int sub_type) {
    if (term == nullptr) return SOC_E_PARAM;
    if (tnl_type == 0) {
        term->type = TNL_TYPE_IPIP;
        if (sub_type & 2) term->flags |= TNL_TERM_ALLOW_FINF;
        if (sub_type & 1) term->flags |= TNL_TERM_ALLOW_SINF;
    } else if (tnl_type == 1 && sub_type == 1) {
        term->type = TNL_TYPE_ISATAP;
    } else if (tnl_type == 1 && sub_type == 0) {
        term->type = TNL_TYPE_6TO4_UNCHECKED;
    } else if (tnl_type == 1 && sub_type == 2 &&
               soc_feature(unit, soc_feature_tunnel_6to4_secure)) {
        term->type = TNL_TYPE_6TO4;
    } else {
        term->type = -1;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_tnl_type_to_hw_code(int, int type) {
    return (type >= 0 && type <= 5) ? type : -1;
}

int _dsw_dov3_tnl_hw_code_to_type(int, int code) {
    return (code >= 0 && code <= 5) ? code : -1;
}

// ---- clearing ---------------------------------------------------------------------------

int _dsw_dov3_l3_clear_all(int unit) {
    static const int order[] = {L3_TBL_INTF,   L3_TBL_NH,       L3_TBL_IP4_UC,
                                L3_TBL_IP6_UC, L3_TBL_TNL_TERM, L3_TBL_TNL_INIT,
                                L3_TBL_DSCP,   L3_TBL_ECMP,     L3_TBL_DEFIP};
    for (int which : order) {
        const int mem = desc(unit, which).mem;
        if (!_dsw_l3_mem_present(unit, mem)) continue;
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, mem, COPYNO_ALL, 1));
    }
    if (dov3(unit) && _dsw_l3_mem_present(unit, EGR_L3_NEXT_HOPm)) {
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, EGR_L3_NEXT_HOPm, COPYNO_ALL, 1));
    }
    return SOC_E_NONE;
}

// ---- interfaces -------------------------------------------------------------------------

int _dsw_dov3_l3_intf_get(int unit, l3_intf_cfg_t *intf) {
    if (intf == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_INTF).mem;
    Entry e;
    SOC_IF_ERROR_RETURN(guarded_read(unit, mem, intf->intf_id, &e));
    soc_mem_mac_addr_get(unit, mem, e.w, desc_field(unit, L3_TBL_INTF, L3_INTF_F_MAC),
                         intf->mac_addr);
    intf->vlan = dsw_vlan_t(get32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_VID)));
    const soc_field_t f_ttl = desc_field(unit, L3_TBL_INTF, L3_INTF_F_TTL);
    if (has_field(unit, mem, f_ttl)) intf->ttl = int(get32(unit, mem, e, f_ttl));
    intf->tunnel_idx = int(get32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_TNL)));
    if (get32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_L2SW))) {
        intf->flags |= L3_INTF_L2_SWITCH;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3_intf_add(int unit, l3_intf_cfg_t *intf) {
    if (intf == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_INTF).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    Entry e;
    soc_mem_mac_addr_set(unit, mem, e.w, desc_field(unit, L3_TBL_INTF, L3_INTF_F_MAC),
                         intf->mac_addr);
    set32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_VID), intf->vlan);
    set32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_TTL), uint32_t(intf->ttl));
    set32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_TNL), uint32_t(intf->tunnel_idx));
    if (intf->flags & L3_INTF_L2_SWITCH) {
        set32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_L2SW), 1);
    }
    return guarded_write(unit, mem, intf->intf_id, e);
}

int _dsw_dov3_l3_intf_del(int unit, int intf_id) {
    return guarded_write(unit, desc(unit, L3_TBL_INTF).mem, intf_id, Entry{});
}

int _dsw_fb_l3_intf_vrf_get(int unit, l3_intf_cfg_t *intf) {
    if (intf == nullptr) return SOC_E_PARAM;
    dsw_vlan_control_vlan_t vc = {};
    intf->vrf = dsw_esw_vlan_control_vlan_get(unit, intf->vlan, &vc) < 0 ? 0 : vc.vrf;
    return SOC_E_NONE;
}

int _dsw_fb_l3_intf_vrf_bind(int unit, l3_intf_cfg_t *intf) {
    if (intf == nullptr) return SOC_E_PARAM;
    dsw_vlan_control_vlan_t vc = {};
    const int rv = dsw_esw_vlan_control_vlan_get(unit, intf->vlan, &vc);
    if (rv == SOC_E_NOT_FOUND || rv == SOC_E_UNAVAIL) return SOC_E_NONE;
    if (rv < 0) return rv;
    if (vc.vrf == 0 && intf->vrf != 0) {
        vc.vrf = intf->vrf;
        return dsw_esw_vlan_control_vlan_set(unit, intf->vlan, vc);
    }
    if (vc.vrf != 0 && vc.vrf != intf->vrf) return SOC_E_CONFIG;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_intf_tnl_init_get(int unit, int intf_id, int *tnl_idx) {
    if (tnl_idx == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_INTF).mem;
    Entry e;
    SOC_IF_ERROR_RETURN(guarded_read(unit, mem, intf_id, &e));
    *tnl_idx = int(get32(unit, mem, e, desc_field(unit, L3_TBL_INTF, L3_INTF_F_TNL)));
    return SOC_E_NONE;
}

int _dsw_dov3_l3_intf_tnl_init_set(int unit, int intf_id, int *tnl_idx) {
    if (tnl_idx == nullptr) return SOC_E_PARAM;
    return intf_tnl_write(unit, intf_id, *tnl_idx);
}

int _dsw_dov3_l3_intf_tnl_init_reset(int unit, int intf_id) {
    return intf_tnl_write(unit, intf_id, 0);
}

// ---- next hops --------------------------------------------------------------------------

int _dsw_dov3_nh_get(int unit, int nh_idx, dsw_l3_egress_t *nh) {
    if (nh == nullptr) return SOC_E_PARAM;
    Entry ing, egr;
    SOC_IF_ERROR_RETURN(guarded_read(unit, desc(unit, L3_TBL_NH).mem, nh_idx, &ing));
    if (dov3(unit)) SOC_IF_ERROR_RETURN(guarded_read(unit, EGR_L3_NEXT_HOPm, nh_idx, &egr));
    return nh_entry_parse(unit, ing.w, egr.w, nh);
}

int _dsw_fb_nh_add(int unit, int nh_idx, dsw_l3_egress_t *nh) {
    if (nh == nullptr) return SOC_E_PARAM;
    const soc_mem_t nh_mem = desc(unit, L3_TBL_NH).mem;
    const soc_field_t f_mod = desc_field(unit, L3_TBL_NH, L3_NH_F_MODULE);
    const soc_field_t f_port = desc_field(unit, L3_TBL_NH, L3_NH_F_PORT);
    Entry ing;
    set32(unit, nh_mem, ing, VLAN_IDf, nh->vlan);
    set32(unit, nh_mem, ing, f_mod, uint32_t(nh->module));
    set32(unit, nh_mem, ing, f_port, uint32_t(nh->port));
    int tnl = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_get_tunnel_id(unit, nh->intf, &tnl));
    set32(unit, nh_mem, ing, L3UC_TUNNEL_TYPEf, tnl > 0 ? 1 : 0);
    // Held across the writes: the tunnel refresh rewrites the whole table under this lock.
    const bool lock = _dsw_l3_mem_present(unit, nh_mem);
    if (lock) soc_mem_lock(unit, nh_mem);
    int rv = guarded_write(unit, nh_mem, nh_idx, ing);
    if (rv >= 0) {
        Entry egr;
        soc_mem_mac_addr_set(unit, EGR_L3_NEXT_HOPm, egr.w, MAC_ADDRESSf, nh->mac_addr);
        soc_mem_field32_set(unit, EGR_L3_NEXT_HOPm, egr.w, INTF_NUMf, uint32_t(nh->intf));
        rv = guarded_write(unit, EGR_L3_NEXT_HOPm, nh_idx, egr);
    }
    if (rv >= 0 && _dsw_l3_mem_present(unit, INITIAL_ING_L3_NEXT_HOPm)) {
        Entry init;
        set32(unit, INITIAL_ING_L3_NEXT_HOPm, init, MODULE_IDf, uint32_t(nh->module));
        set32(unit, INITIAL_ING_L3_NEXT_HOPm, init, PORT_TGIDf, uint32_t(nh->port));
        rv = guarded_write(unit, INITIAL_ING_L3_NEXT_HOPm, nh_idx, init);
    }
    if (lock) soc_mem_unlock(unit, nh_mem);
    return rv < 0 ? rv : SOC_E_NONE;
}

int _dsw_dov3_nh_del(int unit, int nh_idx) {
    const soc_mem_t nh_mem = desc(unit, L3_TBL_NH).mem;
    const bool lock = _dsw_l3_mem_present(unit, nh_mem);
    if (lock) soc_mem_lock(unit, nh_mem);
    int rv = guarded_write(unit, nh_mem, nh_idx, Entry{});
    if (rv >= 0 && dov3(unit)) {
        rv = guarded_write(unit, EGR_L3_NEXT_HOPm, nh_idx, Entry{});
        if (rv >= 0 && _dsw_l3_mem_present(unit, INITIAL_ING_L3_NEXT_HOPm)) {
            rv = guarded_write(unit, INITIAL_ING_L3_NEXT_HOPm, nh_idx, Entry{});
        }
    }
    if (lock) soc_mem_unlock(unit, nh_mem);
    return rv < 0 ? rv : SOC_E_NONE;
}

int _dsw_dov3_nh_update_match(int unit, l3_trv_desc_t *trv) {
    if (trv == nullptr) return SOC_E_PARAM;
    void *ing = nullptr, *egr = nullptr;
    SOC_IF_ERROR_RETURN(nh_tables_copy(unit, &ing, &egr));
    const soc_mem_t nh_mem = desc(unit, L3_TBL_NH).mem;
    const int in_words = words_of(unit, nh_mem);
    const int eg_words = words_of(unit, EGR_L3_NEXT_HOPm);
    const int size = _dsw_l3_mem_size(unit, nh_mem);
    static const uint32_t none[SOC_MAX_MEM_WORDS] = {};
    int rv = SOC_E_NONE;
    for (int idx = 1; idx < size && rv >= 0; ++idx) {
        if (!nh_used(unit, idx)) continue;
        const uint32_t *ew = egr != nullptr ? static_cast<uint32_t *>(egr) + idx * eg_words : none;
        dsw_l3_egress_t nh;
        rv = nh_entry_parse(unit, static_cast<uint32_t *>(ing) + idx * in_words, ew, &nh);
        if (rv < 0 || trv->op_cb == nullptr) continue;
        int cmp = 0, at = idx;
        const int cb = trv->op_cb(unit, trv, &nh, &at, &cmp);
        if (cb < 0) rv = cb;
    }
    nh_tables_free(unit, ing, egr);
    return rv;
}

// ---- ECMP groups ------------------------------------------------------------------------

int _dsw_dov3_ecmp_grp_get(int unit, int ecmp_idx, int max, int *nh_list) {
    if (nh_list == nullptr || max < 1) return SOC_E_PARAM;
    std::fill(nh_list, nh_list + max, 0);
    if (!ecmp_present(unit)) return SOC_E_UNAVAIL;
    const int n = std::min(ecmp_paths(unit), max);
    int rv = SOC_E_UNAVAIL;  // nothing read
    bool differed = false;
    soc_mem_lock(unit, L3_ECMPm);
    for (int i = 0; i < n; ++i) {
        Entry e;
        const int r = soc_mem_read(unit, L3_ECMPm, COPYNO_ALL, ecmp_idx + i, e.w);
        if (r < 0) {
            rv = r;
            break;
        }
        rv = SOC_E_NONE;
        const int nh = int(soc_mem_field32_get(unit, L3_ECMPm, e.w, NEXT_HOP_INDEXf));
        if (i > 0 && nh != nh_list[0]) differed = true;
        if (i > 0 && differed && nh == nh_list[0]) {
            nh_list[i] = 0;  // the path list wrapped
            break;
        }
        nh_list[i] = nh;
    }
    soc_mem_unlock(unit, L3_ECMPm);
    if (rv >= 0 && !differed) std::fill(nh_list + 1, nh_list + max, 0);
    return rv;
}

int _dsw_dov3_ecmp_grp_add(int unit, int grp, int *nh_list) {
    if (nh_list == nullptr) return SOC_E_PARAM;
    if (!ecmp_present(unit)) return SOC_E_UNAVAIL;
    int count = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_max_grp_size_get(unit, grp, &count));
    const int base = grp * ecmp_paths(unit);
    int rv = SOC_E_UNAVAIL;  // nothing written
    soc_mem_lock(unit, L3_ECMPm);
    for (int e = 0, pos = 0; e < count; ++e, ++pos) {
        if (nh_list[pos] == 0) pos = 0;
        rv = ecmp_write(unit, base + e, nh_list[pos]);
        if (rv < 0) break;
    }
    soc_mem_unlock(unit, L3_ECMPm);
    return rv;
}

int _dsw_dov3_ecmp_grp_del(int unit, int grp) {
    if (!ecmp_present(unit)) return SOC_E_UNAVAIL;
    int count = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_max_grp_size_get(unit, grp, &count));
    const int base = grp * ecmp_paths(unit);
    int rv = SOC_E_UNAVAIL;
    soc_mem_lock(unit, L3_ECMPm);
    for (int e = 0; e < count; ++e) {
        rv = ecmp_write(unit, base + e, 0);
        if (rv < 0) break;
    }
    soc_mem_unlock(unit, L3_ECMPm);
    return rv;
}

int _dsw_dov3_ecmp_max_grp_size_set(int unit, int max) {
    if (!ecmp_present(unit)) return SOC_E_UNAVAIL;
    soc_mem_lock(unit, L3_ECMPm);
    const int rv = ecmp_write(unit, _dsw_l3_bk_info[unit].ecmp_table_size - 1, max);
    soc_mem_unlock(unit, L3_ECMPm);
    return rv;
}

// ---- tunnel terminators -----------------------------------------------------------------

int _dsw_dov3_l3_tnl_term_get(int unit, int idx, dsw_l3_tunnel_terminator_t *term) {
    if (term == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_TERM).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    term->flags = 0;
    Entry e;
    soc_mem_lock(unit, mem);
    const int rv = soc_mem_read(unit, mem, COPYNO_ALL, idx, e.w);
    soc_mem_unlock(unit, mem);
    SOC_IF_ERROR_RETURN(rv);
    if (get32(unit, mem, e, VALIDf) == 0) return SOC_E_NOT_FOUND;
    term->dip = get32(unit, mem, e, DIPf);
    term->sip = get32(unit, mem, e, SIPf);
    term->dip_mask = 0xffffffffu;
    term->sip_mask = term->sip != 0 ? 0xffffffffu : 0;
    if (get32(unit, mem, e, USE_OUTER_HDR_DSCPf)) term->flags |= TNL_TERM_USE_OUTER_DSCP;
    if (get32(unit, mem, e, USE_OUTER_HDR_TTLf)) term->flags |= TNL_TERM_USE_OUTER_TTL;
    if (get32(unit, mem, e, DONOT_CHANGE_INNER_HDR_DSCPf)) term->flags |= TNL_TERM_KEEP_INNER_DSCP;
    if (soc_feature(unit, soc_feature_table_hi)) {
        term->pbmp.pbits[0] = get32(unit, mem, e, ALLOWED_PORT_BITMAP_LOf);
        term->pbmp.pbits[1] = get32(unit, mem, e, ALLOWED_PORT_BITMAP_HIf);
    } else {
        term->pbmp.pbits[0] = get32(unit, mem, e, ALLOWED_PORT_BITMAPf);
        term->pbmp.pbits[1] = 0;
    }
    if (has_field(unit, mem, kIintfField))
        term->vlan = dsw_vlan_t(get32(unit, mem, e, kIintfField));
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_get_tnl_term_type(unit, term,
                                                       int(get32(unit, mem, e, TUNNEL_TYPEf)),
                                                       int(get32(unit, mem, e, SUB_TUNNEL_TYPEf))));
    if (dov3(unit) && soc_feature(unit, soc_feature_tunnel_dscp_trust) &&
        get32(unit, mem, e, kUseTunnelDscpField)) {
        term->flags |= TNL_TERM_TUNNEL_WITH_DSCP;
    }
    term->vrf = (dov3(unit) && has_field(unit, mem, kTunnelVrfField))
                    ? int(get32(unit, mem, e, kTunnelVrfField))
                    : 0;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_tnl_term_add(int unit, int idx, dsw_l3_tunnel_terminator_t *term) {
    if (term == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_TERM).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    int tnl_type = 0, sub_type = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_set_tnl_term_type(unit, term, &tnl_type, &sub_type));
    Entry e;
    set32(unit, mem, e, DIPf, term->dip);
    set32(unit, mem, e, SIPf, term->sip);
    set32(unit, mem, e, SUB_TUNNEL_TYPEf, uint32_t(sub_type));
    set32(unit, mem, e, TUNNEL_TYPEf, uint32_t(tnl_type));
    set32(unit, mem, e, USE_OUTER_HDR_DSCPf, (term->flags & TNL_TERM_USE_OUTER_DSCP) ? 1 : 0);
    set32(unit, mem, e, USE_OUTER_HDR_TTLf, (term->flags & TNL_TERM_USE_OUTER_TTL) ? 1 : 0);
    set32(unit, mem, e, DONOT_CHANGE_INNER_HDR_DSCPf,
          (term->flags & TNL_TERM_KEEP_INNER_DSCP) ? 1 : 0);
    if (soc_feature(unit, soc_feature_table_hi)) {
        set32(unit, mem, e, ALLOWED_PORT_BITMAP_LOf, term->pbmp.pbits[0]);
        set32(unit, mem, e, ALLOWED_PORT_BITMAP_HIf, term->pbmp.pbits[1]);
    } else {
        set32(unit, mem, e, ALLOWED_PORT_BITMAPf, term->pbmp.pbits[0]);
    }
    set32(unit, mem, e, kIintfField, term->vlan);
    set32(unit, mem, e, VALIDf, 1);
    if (dov3(unit)) {
        set32(unit, mem, e, DIP_MASKf, term->dip_mask);
        set32(unit, mem, e, SIP_MASKf, term->sip_mask);
        if (soc_feature(unit, soc_feature_tunnel_dscp_trust) &&
            (term->flags & TNL_TERM_TUNNEL_WITH_DSCP)) {
            set32(unit, mem, e, kUseTunnelDscpField, 1);
        }
        set32(unit, mem, e, kTunnelVrfField, uint32_t(term->vrf));
    }
    soc_mem_lock(unit, mem);
    const int rv = soc_mem_write(unit, mem, COPYNO_ALL, idx, e.w);
    soc_mem_unlock(unit, mem);
    return rv;
}

int _dsw_dov3_l3_tnl_term_del(int unit, int idx) {
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_TERM).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    const Entry zero;
    soc_mem_lock(unit, mem);
    const int rv = soc_mem_write(unit, mem, COPYNO_ALL, idx, zero.w);
    soc_mem_unlock(unit, mem);
    return rv;
}

int _dsw_dov3_l3_tnl_term_shift(int unit, int from, int to) {
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_TERM).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    Entry e;
    const Entry zero;
    soc_mem_lock(unit, mem);
    int rv = soc_mem_read(unit, mem, COPYNO_ALL, from, e.w);
    if (rv < 0) {
        soc_mem_unlock(unit, mem);
        return rv;
    }
    rv = soc_mem_write(unit, mem, COPYNO_ALL, to, e.w);
    rv = soc_mem_write(unit, mem, COPYNO_ALL, from, zero.w);
    soc_mem_unlock(unit, mem);
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    if (md->tnl_term_tbl.ext_arr != nullptr && md->tnl_term_used != nullptr) {
        md->tnl_term_tbl.ext_arr[to] = md->tnl_term_tbl.ext_arr[from];
        md->tnl_term_tbl.ext_arr[from] = 0;
        _dsw_l3_bit_set(md->tnl_term_used, to);
        _dsw_l3_bit_clr(md->tnl_term_used, from);
    }
    return rv;
}

// ---- tunnel initiators and the DSCP map ---------------------------------------------------

int _dsw_dov3_l3_tnl_init_get(int unit, int idx, dsw_l3_tunnel_initiator_t *init) {
    if (init == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_INIT).mem;
    Entry e;
    SOC_IF_ERROR_RETURN(guarded_read(unit, mem, idx, &e));
    init->dip = get32(unit, mem, e, DIPf);
    init->sip = get32(unit, mem, e, SIPf);
    init->dscp_sel = int(get32(unit, mem, e, DSCP_SELf));
    init->dscp = int(get32(unit, mem, e, DSCPf));
    if (has_field(unit, mem, IPV4_DF_SELf))
        init->dip4_df_sel = int(get32(unit, mem, e, IPV4_DF_SELf));
    if (has_field(unit, mem, IPV6_DF_SELf))
        init->dip6_df_sel = int(get32(unit, mem, e, IPV6_DF_SELf));
    if (dov3(unit)) {
        init->ttl = int(get32(unit, mem, e, TTLf));
        init->type = _dsw_dov3_tnl_hw_code_to_type(unit, int(get32(unit, mem, e, TUNNEL_TYPEf)));
        soc_mem_mac_addr_get(unit, mem, e.w, DEST_ADDRf, init->dmac);
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3_tnl_init_add(int unit, int idx, dsw_l3_tunnel_initiator_t *init) {
    if (init == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_TNL_INIT).mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    Entry e;
    set32(unit, mem, e, DIPf, init->dip);
    set32(unit, mem, e, SIPf, init->sip);
    set32(unit, mem, e, DSCP_SELf, uint32_t(init->dscp_sel));
    set32(unit, mem, e, DSCPf, uint32_t(init->dscp));
    set32(unit, mem, e, IPV4_DF_SELf, uint32_t(init->dip4_df_sel));
    set32(unit, mem, e, IPV6_DF_SELf, uint32_t(init->dip6_df_sel));
    if (dov3(unit)) {
        const int code = _dsw_dov3_tnl_type_to_hw_code(unit, init->type);
        if (code < 0) return SOC_E_PARAM;
        set32(unit, mem, e, TTLf, uint32_t(init->ttl));
        set32(unit, mem, e, TUNNEL_TYPEf, uint32_t(code));
        soc_mem_mac_addr_set(unit, mem, e.w, DEST_ADDRf, init->dmac);
    }
    return guarded_write(unit, mem, idx, e);
}

int _dsw_dov3_l3_tnl_init_del(int unit, int idx) {
    return guarded_write(unit, desc(unit, L3_TBL_TNL_INIT).mem, idx, Entry{});
}

int _dsw_dov3_l3_tnl_dscp_get(int unit, int idx, dsw_l3_dscp_map_t *map) {
    if (map == nullptr) return SOC_E_PARAM;
    const soc_mem_t mem = desc(unit, L3_TBL_DSCP).mem;
    Entry e;
    SOC_IF_ERROR_RETURN(guarded_read(unit, mem, idx, &e));
    map->dscp = int(get32(unit, mem, e, dov3(unit) ? DSCPf : kEgressDscpField));
    return SOC_E_NONE;
}

int _dsw_dov3_l3_tnl_dscp_set(int unit, int idx, dsw_l3_dscp_map_t *map) {
    if (map == nullptr) return SOC_E_PARAM;
    if (!dov3(unit)) return SOC_E_NONE;
    const soc_mem_t mem = desc(unit, L3_TBL_DSCP).mem;
    Entry e;
    set32(unit, mem, e, DSCPf, uint32_t(map->dscp));
    return guarded_write(unit, mem, idx, e);
}
