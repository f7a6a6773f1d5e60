// Tunnels of the chip family: terminators kept in L3_TUNNEL with an in-memory shadow of key hashes
// (specific sources ahead of any-source entries of a destination), initiators shared between
// interfaces by reference, the tunnel DSCP maps, the global tunnel settings, and the IPv6 prefix
// map, whose table no chip of this build describes.
#include <cstring>

#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/l3/l3_api.h"
#include "sal/core/seam.h"
#include "sal/shared/crc.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/reg.h"

namespace {

constexpr int kAnyPort = -10;

_dsw_l3_module_data_t &md(int unit) {
    return *_dsw_l3_module_data[unit];
}

// ---- terminator shadow: key hash in the low half, destination hash in the high half ----------

uint16_t key_hash_at(int unit, int i) {
    return uint16_t(md(unit).tnl_term_tbl.ext_arr[i]);
}
uint16_t dip_hash_at(int unit, int i) {
    return uint16_t(md(unit).tnl_term_tbl.ext_arr[i] >> 16);
}
bool term_used(int unit, int i) {
    return _dsw_l3_bit_get(md(unit).tnl_term_used, i);
}
void term_mark(int unit, int i, uint16_t key, uint16_t dip) {
    md(unit).tnl_term_tbl.ext_arr[i] = uint32_t(key) | uint32_t(dip) << 16;
    _dsw_l3_bit_set(md(unit).tnl_term_used, i);
}

int term_key_check(int unit, const dsw_l3_tunnel_terminator_t *t) {
    if (t == nullptr) return SOC_E_PARAM;
    if (t->vrf < 0 || t->vrf > _dsw_l3_vrf_max(unit)) return SOC_E_PARAM;
    if (t->dip_mask != 0xffffffffu) return SOC_E_PARAM;
    if (t->sip_mask != 0xffffffffu && t->sip_mask != 0) return SOC_E_PARAM;
    if (t->sip_mask == 0xffffffffu && t->sip == 0) return SOC_E_PARAM;
    return SOC_E_NONE;
}

bool dov3(int unit) {
    return _dsw_chip_in(unit, CHIP_DOV3_FAMILIES);
}

// ---- initiators ---------------------------------------------------------------------------------

bool init_has_df(int unit) {
    const int mem = md(unit).tbl_desc[L3_TBL_TNL_INIT].mem;
    return _dsw_l3_mem_present(unit, mem) &&
           soc_mem_field_valid(unit, soc_mem_t(mem), IPV4_DF_SELf);
}

// The initiator's words in a zeroed record, so that padding never reaches the hash.
dsw_l3_tunnel_initiator_t init_key(const dsw_l3_tunnel_initiator_t &in, bool df) {
    dsw_l3_tunnel_initiator_t k;
    std::memset(&k, 0, sizeof(k));
    k.type = in.type;
    k.ttl = in.ttl;
    std::memcpy(k.dmac, in.dmac, 6);
    if (df) {
        k.dip4_df_sel = in.dip4_df_sel;
        k.dip6_df_sel = in.dip6_df_sel;
    }
    k.dip = in.dip;
    k.sip = in.sip;
    k.dscp_sel = in.dscp_sel;
    k.dscp = in.dscp;
    k.dscp_map = in.dscp_map;
    return k;
}

int init_write(int unit, int idx, void *data) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_init_add>(
        unit, idx, static_cast<dsw_l3_tunnel_initiator_t *>(data));
}

int init_clear(int unit, int idx) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_init_del>(unit, idx);
}

// The interface checks of the three initiator calls.
int intf_checks(int unit, const dsw_l3_intf_t *intf) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (intf == nullptr) return SOC_E_PARAM;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (intf->intf_id < 0 || intf->intf_id >= bk.intf_table_size) return SOC_E_PARAM;
    if (!_dsw_l3_bit_get(bk.intf_used, intf->intf_id)) return SOC_E_NOT_FOUND;
    return SOC_E_NONE;
}

// The initiator bound to an interface; -7 when none is.
int bound_initiator(int unit, int intf_id, int *idx) {
    SOC_IF_ERROR_RETURN(
        _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::intf_tnl_init_get>(unit, intf_id, idx));
    return *idx == 0 ? SOC_E_NOT_FOUND : SOC_E_NONE;
}

// ---- DSCP maps ----------------------------------------------------------------------------------

int dscp_entry(int unit, int map, const dsw_l3_dscp_map_t &m) {
    int colour = 0;
    if (dov3(unit)) colour = m.color == 0 ? 0 : (m.color == 1 ? 3 : 1);
    return map * 32 + m.priority * 4 + colour;
}

int dscp_map_checks(int unit, int map, const dsw_l3_dscp_map_t *m) {
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (m == nullptr || map < 0 || map >= bk.dscp_map_count) return SOC_E_PARAM;
    if (m->priority < 0 || m->priority > 7) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// The registers and fields of the tunnel settings, in their order.
struct ConfigField {
    soc_reg_t reg;
    soc_field_t field;
};
const ConfigField kConfig[5] = {
    {EGR_TUNNEL_CONTROLr, IPV4_IDf},          {EGR_TUNNEL_PIMDR1_CFG0r, MS_PIMSM_HDRf},
    {EGR_TUNNEL_PIMDR1_CFG1r, LS_PIMSM_HDRf}, {EGR_TUNNEL_PIMDR2_CFG0r, MS_PIMSM_HDRf},
    {EGR_TUNNEL_PIMDR2_CFG1r, LS_PIMSM_HDRf},
};

// The prefix map's table is named in the descriptors, but no chip of this build describes it.
int prefix_map(int unit, const char *what) {
    const _dsw_l3_module_data_t *m = _dsw_l3_md(unit);
    if (m == nullptr || m->tbl_desc[L3_TBL_IP6_PREFIX].mem == -1) return SOC_E_UNAVAIL;
    QEL_SEAM(what);
    return SOC_E_UNAVAIL;
}

}  // namespace

// ---- terminators --------------------------------------------------------------------------------

static int _dsw_dov3_tnl_term_hash_calc(int, const dsw_l3_tunnel_terminator_t *t,
                                        uint16_t *key_hash, uint16_t *dip_hash) {
    if (t == nullptr || key_hash == nullptr || dip_hash == nullptr) return SOC_E_PARAM;
    dsw_l3_tunnel_terminator_t k;
    std::memset(&k, 0, sizeof(k));
    k.vrf = t->vrf;
    k.dip = t->dip;
    *dip_hash = _shr_crc16(0, reinterpret_cast<const uint8_t *>(&k), int(sizeof(k)));
    k.sip = t->sip;
    *key_hash = _shr_crc16(0, reinterpret_cast<const uint8_t *>(&k), int(sizeof(k)));
    return SOC_E_NONE;
}

static int _dsw_dov3_tnl_term_cmp(int unit, int idx, dsw_l3_tunnel_terminator_t *key, int *result,
                                  int copy) {
    if (key == nullptr || result == nullptr) return SOC_E_PARAM;
    dsw_l3_tunnel_terminator_t stored;
    std::memset(&stored, 0, sizeof(stored));
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_term_get>(unit, idx, &stored));
    if (stored.dip == key->dip && stored.sip == key->sip && stored.vrf == key->vrf) {
        *result = L3_CMP_MATCH;
        if (copy) *key = stored;
    } else {
        *result = L3_CMP_SKIP;
    }
    return SOC_E_NONE;
}

static int dsw_dov3_l3_tnl_term_lkup(int unit, dsw_l3_tunnel_terminator_t *t, int *idx) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (idx == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(term_key_check(unit, t));
    t->sip &= t->sip_mask;
    uint16_t key = 0, dip = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_term_hash_calc(unit, t, &key, &dip));
    const _dsw_l3_tnl_term_tbl_t &tt = md(unit).tnl_term_tbl;
    for (int i = tt.idx_min; i <= tt.idx_maxused && i <= tt.idx_max; ++i) {
        if (!term_used(unit, i) || key_hash_at(unit, i) != key) continue;
        int r = L3_CMP_SKIP;
        SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_term_cmp(unit, i, t, &r, 1));
        if (r == L3_CMP_MATCH) {
            *idx = i;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int dsw_dov3_l3_tunnel_terminator_add(int unit, dsw_l3_tunnel_terminator_t *t) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(term_key_check(unit, t));
    t->sip &= t->sip_mask;
    uint16_t key = 0, dip = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_term_hash_calc(unit, t, &key, &dip));
    _dsw_l3_tnl_term_tbl_t &tt = md(unit).tnl_term_tbl;
    int free_pos = -1, last_same_dip = -1, last_any_src = -1, replace_at = -1;
    for (int i = tt.idx_min; i <= tt.idx_maxused && i <= tt.idx_max; ++i) {
        if (!term_used(unit, i)) {
            if (free_pos < 0) free_pos = i;
            continue;
        }
        if (dip_hash_at(unit, i) != dip) continue;
        last_same_dip = i;
        if (key_hash_at(unit, i) == dip_hash_at(unit, i)) last_any_src = i;
        if (key_hash_at(unit, i) != key) continue;
        dsw_l3_tunnel_terminator_t probe = *t;
        int r = L3_CMP_SKIP;
        const int rv = _dsw_dov3_tnl_term_cmp(unit, i, &probe, &r, 0);
        if (rv < 0 && rv != SOC_E_NOT_FOUND) return rv;
        if (rv == SOC_E_NONE && r == L3_CMP_MATCH) {
            if ((t->flags & L3_REPLACE) == 0) return SOC_E_EXISTS;
            replace_at = i;
            break;
        }
    }
    int pos = replace_at;
    if (pos < 0) {
        if (free_pos < 0 && tt.idx_maxused < tt.idx_max) free_pos = ++tt.idx_maxused;
        if (free_pos < 0) return SOC_E_FULL;
        pos = free_pos;
        // Specific sources ahead of the any-source entry of their destination.
        const bool any_src = key == dip;
        int move = -1;
        if (dov3(unit)) {
            if (any_src && last_same_dip > free_pos) move = last_same_dip;
            if (!any_src && last_any_src >= 0 && last_any_src < free_pos) move = last_any_src;
        }
        if (move >= 0 &&
            _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_term_shift>(unit, move, free_pos) >= 0) {
            pos = move;
        }
    }
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_term_add>(unit, pos, t);
    if (rv >= 0) term_mark(unit, pos, key, dip);
    return rv;
}

int dsw_dov3_l3_tunnel_terminator_delete(int unit, dsw_l3_tunnel_terminator_t *t) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(term_key_check(unit, t));
    int idx = -1;
    SOC_IF_ERROR_RETURN(dsw_dov3_l3_tnl_term_lkup(unit, t, &idx));
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_term_del>(unit, idx);
    if (rv >= 0) {
        md(unit).tnl_term_tbl.ext_arr[idx] = 0;
        _dsw_l3_bit_clr(md(unit).tnl_term_used, idx);
    }
    return rv;
}

int dsw_dov3_l3_tunnel_terminator_update(int unit, dsw_l3_tunnel_terminator_t *t) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(term_key_check(unit, t));
    dsw_l3_tunnel_terminator_t copy = *t;
    int idx = -1;
    SOC_IF_ERROR_RETURN(dsw_dov3_l3_tnl_term_lkup(unit, &copy, &idx));
    uint16_t key = 0, dip = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_term_hash_calc(unit, &copy, &key, &dip));
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_term_add>(unit, idx, t);
    if (rv >= 0) term_mark(unit, idx, key, dip);
    return rv;
}

int dsw_dov3_l3_tunnel_terminator_get(int unit, dsw_l3_tunnel_terminator_t *t) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(term_key_check(unit, t));
    int idx = -1;
    return dsw_dov3_l3_tnl_term_lkup(unit, t, &idx);
}

// ---- initiators ---------------------------------------------------------------------------------

static int _dsw_dov3_tnl_init_hash_calc(int unit, void *data, uint16_t *hash) {
    if (data == nullptr || hash == nullptr) return SOC_E_PARAM;
    const dsw_l3_tunnel_initiator_t k =
        init_key(*static_cast<const dsw_l3_tunnel_initiator_t *>(data), init_has_df(unit));
    *hash = _shr_crc16(0, reinterpret_cast<const uint8_t *>(&k), int(sizeof(k)));
    return SOC_E_NONE;
}

static int _dsw_dov3_tnl_init_cmp(int unit, void *data, int idx, int *result) {
    if (data == nullptr || result == nullptr) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::tnl_init_get>(unit)) return SOC_E_UNAVAIL;
    const auto *want = static_cast<const dsw_l3_tunnel_initiator_t *>(data);
    dsw_l3_tunnel_initiator_t have;
    std::memset(&have, 0, sizeof(have));
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_init_get>(unit, idx, &have));
    bool same = have.dip == want->dip && have.sip == want->sip && have.dscp_sel == want->dscp_sel &&
                have.dscp == want->dscp && have.type == want->type && have.ttl == want->ttl &&
                std::memcmp(have.dmac, want->dmac, 6) == 0;
    if (same && init_has_df(unit)) {
        same = have.dip4_df_sel == want->dip4_df_sel && have.dip6_df_sel == want->dip6_df_sel;
    }
    *result = same ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

static int _dsw_dov3_tnl_init_add(int unit, dsw_l3_tunnel_initiator_t *init, int *idx) {
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::tnl_init_add>(unit)) return SOC_E_UNAVAIL;
    return _dsw_dov3_tbl_add(unit, &md(unit).tnl_init_tbl, 0, init, _dsw_dov3_tnl_init_hash_calc,
                             _dsw_dov3_tnl_init_cmp, init_write, idx);
}

static int _dsw_dov3_tnl_init_del(int unit, int idx) {
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::tnl_init_del>(unit)) return SOC_E_UNAVAIL;
    return _dsw_dov3_tbl_del(unit, &md(unit).tnl_init_tbl, idx, init_clear);
}

int dsw_dov3_l3_tunnel_initiator_set(int unit, dsw_l3_intf_t *intf,
                                     dsw_l3_tunnel_initiator_t *tunnel) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    if (tunnel == nullptr) return SOC_E_PARAM;
    if (tunnel->ttl < 0 || tunnel->ttl > 255 || tunnel->dip4_df_sel < 0 ||
        tunnel->dip4_df_sel > 3 || tunnel->dip6_df_sel < 0 || tunnel->dip6_df_sel > 1 ||
        tunnel->dscp_sel < 0 || tunnel->dscp_sel > 2 || tunnel->dscp < 0 || tunnel->dscp > 63) {
        return SOC_E_PARAM;
    }
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_tnl_init_set>(unit)) return SOC_E_UNAVAIL;
    int idx = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_init_add(unit, tunnel, &idx));
    const int rv =
        _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::intf_tnl_init_set>(unit, intf->intf_id, &idx);
    if (rv < 0) (void)_dsw_dov3_tnl_init_del(unit, idx);
    return rv;
}

int dsw_dov3_l3_tunnel_initiator_clear(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_tnl_init_reset>(unit) ||
        !_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_tnl_init_get>(unit)) {
        return SOC_E_UNAVAIL;
    }
    int idx = 0;
    SOC_IF_ERROR_RETURN(bound_initiator(unit, intf->intf_id, &idx));
    SOC_IF_ERROR_RETURN(_dsw_dov3_tnl_init_del(unit, idx));
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::intf_tnl_init_reset>(unit, intf->intf_id);
}

int dsw_dov3_l3_tunnel_initiator_get(int unit, dsw_l3_intf_t *intf,
                                     dsw_l3_tunnel_initiator_t *tunnel) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    if (tunnel == nullptr) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_tnl_init_get>(unit) ||
        !_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::tnl_init_get>(unit)) {
        return SOC_E_UNAVAIL;
    }
    int idx = 0;
    SOC_IF_ERROR_RETURN(bound_initiator(unit, intf->intf_id, &idx));
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_init_get>(unit, idx, tunnel);
}

// ---- DSCP maps ----------------------------------------------------------------------------------

int dsw_dov3_l3_tunnel_dscp_map_create(int unit, uint32_t flags, int *dscp_map_id) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (dscp_map_id == nullptr) return SOC_E_PARAM;
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if ((flags & L3_WITH_ID) == 0) {
        for (int m = 0; m < bk.dscp_map_count; ++m) {
            if (_dsw_l3_bit_get(bk.dscp_map_used, m)) continue;
            _dsw_l3_bit_set(bk.dscp_map_used, m);
            *dscp_map_id = m;
            return SOC_E_NONE;
        }
        return SOC_E_FULL;
    }
    const int m = *dscp_map_id;
    if (m < 0 || m >= bk.dscp_map_count) return SOC_E_PARAM;
    if (_dsw_l3_bit_get(bk.dscp_map_used, m) && (flags & L3_REPLACE) == 0) return SOC_E_EXISTS;
    _dsw_l3_bit_set(bk.dscp_map_used, m);
    return SOC_E_NONE;
}

int dsw_dov3_l3_tunnel_dscp_map_destroy(int unit, int dscp_map_id) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (dscp_map_id < 0 || dscp_map_id >= bk.dscp_map_count) return SOC_E_PARAM;
    _dsw_l3_bit_clr(bk.dscp_map_used, dscp_map_id);  // its entries keep their values
    return SOC_E_NONE;
}

int dsw_dov3_l3_tunnel_dscp_map_set(int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(dscp_map_checks(unit, dscp_map_id, dscp_map));
    if (dscp_map->dscp < 0 || dscp_map->dscp > 63) return SOC_E_PARAM;
    if (!_dsw_l3_bit_get(_dsw_l3_bk_info[unit].dscp_map_used, dscp_map_id)) {
        return SOC_E_NOT_FOUND;
    }
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_dscp_set>(
        unit, dscp_entry(unit, dscp_map_id, *dscp_map), dscp_map);
}

int dsw_dov3_l3_tunnel_dscp_map_get(int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(dscp_map_checks(unit, dscp_map_id, dscp_map));
    if (!_dsw_l3_bit_get(_dsw_l3_bk_info[unit].dscp_map_used, dscp_map_id)) {
        return SOC_E_NOT_FOUND;
    }
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::tnl_dscp_get>(
        unit, dscp_entry(unit, dscp_map_id, *dscp_map), dscp_map);
}

// ---- tunnel settings ----------------------------------------------------------------------------

int dsw_dov3_l3_tunnel_config_set(int unit, dsw_l3_tunnel_config_t *tconfig) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (tconfig == nullptr || tconfig->words[0] > 65535) return SOC_E_PARAM;
    for (int i = 0; i < 5; ++i) {
        SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, kConfig[i].reg, kAnyPort, kConfig[i].field,
                                                   tconfig->words[i]));
    }
    return SOC_E_NONE;
}

int dsw_dov3_l3_tunnel_config_get(int unit, dsw_l3_tunnel_config_t *tconfig) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (tconfig == nullptr) return SOC_E_PARAM;
    for (int i = 0; i < 5; ++i) {
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, kConfig[i].reg, &v));
        tconfig->words[i] = soc_reg_field_get(unit, kConfig[i].reg, v, kConfig[i].field);
    }
    return SOC_E_NONE;
}

// ---- the IPv6 prefix map ------------------------------------------------------------------------

int dsw_dov3_l3_ip6_prefix_map_get(int unit, int, dsw_ip6_t *, int *) {
    return prefix_map(unit, "dsw_dov3_l3_ip6_prefix_map_get");
}
int dsw_dov3_l3_ip6_prefix_map_add(int unit, dsw_ip6_t) {
    return prefix_map(unit, "dsw_dov3_l3_ip6_prefix_map_add");
}
int dsw_dov3_l3_ip6_prefix_map_delete(int unit, dsw_ip6_t) {
    return prefix_map(unit, "dsw_dov3_l3_ip6_prefix_map_delete");
}
int dsw_dov3_l3_ip6_prefix_map_delete_all(int unit) {
    return prefix_map(unit, "dsw_dov3_l3_ip6_prefix_map_delete_all");
}
