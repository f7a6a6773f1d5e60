// The VLAN core: the list of existing VLANs per unit, the default VLAN, membership, listing, the
// binding of VLANs to spanning-tree groups, per-VLAN spanning-tree states and flood modes, and
// the stacking update. The chip tables are reached through chip-family slots 18 to 26.
//
// Locks: the configuration lock, then the VLAN_TAB lock, then the EGR_VLAN lock. Every walk of
// the list holds the configuration lock, as every change of it does, so a destroy never frees a
// node under a walk.
#include "dsw/vlan/vlan.h"

#include "dsw/debug.h"
#include "dsw/init.h"
#include "dsw/port/port.h"
#include "dsw/vlan/stg.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/sort.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

vlan_state_t dsw_vlan_info[DSW_MAX_CHIP_UNITS];

namespace {

constexpr int kAnyPort = -10;

vlan_state_t &state(int unit) {
    return dsw_vlan_info[unit];
}

bool unit_ok(int unit) {
    return unit >= 0 && unit < DSW_MAX_CHIP_UNITS;
}

int init_check(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    return state(unit).init ? SOC_E_NONE : SOC_E_INIT;
}

int checks(int unit, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return vid == 0 || vid >= DSW_VLAN_ID_COUNT ? SOC_E_BADID : SOC_E_NONE;
}

#define VLAN_DEBUG(stuff) DSW_DEBUG(DSW_DBG_VLAN | DSW_DBG_VERBOSE, stuff)

// The VLAN tables' locks, VLAN_TAB first.
void mem_lock(int unit) {
    soc_mem_lock(unit, VLAN_TABm);
    soc_mem_lock(unit, EGR_VLANm);
}
void mem_unlock(int unit) {
    soc_mem_unlock(unit, VLAN_TABm);
    soc_mem_unlock(unit, EGR_VLANm);
}

int vlist_insert(vlan_list_node **head, dsw_vlan_t vid) {
    auto *node = static_cast<vlan_list_node *>(sal_alloc(sizeof(vlan_list_node), "vlist"));
    if (node == nullptr) return SOC_E_MEMORY;
    node->vid = vid;
    node->next = *head;
    *head = node;
    return SOC_E_NONE;
}

int vlist_remove(vlan_list_node **head, dsw_vlan_t vid) {
    for (vlan_list_node **link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->vid != vid) continue;
        vlan_list_node *gone = *link;
        *link = gone->next;
        sal_free(gone);
        return SOC_E_NONE;
    }
    return SOC_E_NOT_FOUND;
}

bool vlist_lookup(const vlan_list_node *head, dsw_vlan_t vid) {
    for (; head != nullptr; head = head->next) {
        if (head->vid == vid) return true;
    }
    return false;
}

void vlist_destroy(vlan_list_node **head) {
    while (*head != nullptr) vlist_remove(head, (*head)->vid);
}

int chip_port_get(int unit, dsw_vlan_t vid, pbmp_t *pbmp, pbmp_t *ubmp) {
    return _mdsw_call<&mdsw_driver_t::mdsw_vlan_port_get>(unit, vid, pbmp, ubmp);
}

int vlan_port_add(int unit, dsw_vlan_t vid, pbmp_t pbmp, pbmp_t ubmp) {
    pbmp_t cur = {}, cur_ut = {};
    SOC_IF_ERROR_RETURN(chip_port_get(unit, vid, &cur, &cur_ut));
    const pbmp_t inactive = _dsw_vlan_stack_inactive(unit);
    pbmp_t add = _dsw_pbmp_remove(_dsw_pbmp_remove(pbmp, inactive), cur);
    pbmp_t add_ut = _dsw_pbmp_remove(ubmp, SOC_INFO(unit).cmic_bitmap);
    add_ut = _dsw_pbmp_remove(add_ut, _dsw_vlan_stack_current(unit));
    add_ut = _dsw_pbmp_remove(_dsw_pbmp_remove(add_ut, inactive), cur);
    if (_dsw_pbmp_empty(add) && _dsw_pbmp_empty(add_ut)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_vlan_port_add>(unit, vid, add, add_ut));
    return _dsw_port_untagged_data_update(unit, _dsw_pbmp_or(cur, add));
}

int vlan_create(int unit, dsw_vlan_t vid) {
    int stg = 0;
    int rv = dsw_stg_default_get(unit, &stg);
    const bool bind = rv != SOC_E_UNAVAIL;
    if (bind) SOC_IF_ERROR_RETURN(rv);
    vlan_state_t &vs = state(unit);
    if (vlist_lookup(vs.list, vid)) return SOC_E_EXISTS;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_vlan_create>(unit, vid));
    rv = vlist_insert(&vs.list, vid);
    if (rv < 0) {
        // Without its node the VLAN could be neither created again nor destroyed: its chip
        // entries go too.
        _mdsw_call<&mdsw_driver_t::mdsw_vlan_destroy>(unit, vid);
        return rv;
    }
    ++vs.count;
    if (bind) SOC_IF_ERROR_RETURN(dsw_stg_vlan_add(unit, stg, vid));
    return SOC_E_NONE;
}

int vlan_destroy(int unit, dsw_vlan_t vid) {
    vlan_state_t &vs = state(unit);
    if (vid == vs.defl) return SOC_E_BADID;
    if (!vlist_lookup(vs.list, vid)) return SOC_E_NOT_FOUND;
    pbmp_t pbmp = {}, ubmp = {};
    int stg = 0;
    SOC_IF_ERROR_RETURN(dsw_vlan_port_get(unit, vid, &pbmp, &ubmp));
    SOC_IF_ERROR_RETURN(dsw_vlan_stg_get(unit, vid, &stg));
    const int rv = _dsw_stg_vlan_destroy(unit, stg, vid);
    if (rv < 0 && rv != SOC_E_UNAVAIL) return rv;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_vlan_destroy>(unit, vid));
    vlist_remove(&vs.list, vid);
    --vs.count;
    return _dsw_port_untagged_data_update(unit, pbmp);
}

// The first VLAN in list order that is not the default; 4096 when there is none.
dsw_vlan_t vlan_1st(int unit) {
    for (const vlan_list_node *n = state(unit).list; n != nullptr; n = n->next) {
        if (n->vid != state(unit).defl) return n->vid;
    }
    return DSW_VLAN_ID_COUNT;
}

int vdata_compar(const void *a, const void *b) {
    const dsw_vlan_t x = static_cast<const dsw_vlan_data_t *>(a)->vlan_tag;
    const dsw_vlan_t y = static_cast<const dsw_vlan_data_t *>(b)->vlan_tag;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int vlan_list(int unit, dsw_vlan_data_t **listp, int *countp, bool all, pbmp_t pbmp) {
    *countp = 0;
    *listp = nullptr;
    const vlan_state_t &vs = state(unit);
    if ((!all && _dsw_pbmp_empty(pbmp)) || vs.count == 0) return SOC_E_NONE;
    auto *rows = static_cast<dsw_vlan_data_t *>(
        sal_alloc(unsigned(vs.count * sizeof(dsw_vlan_data_t)), "vlan_list"));
    if (rows == nullptr) return SOC_E_MEMORY;
    int i = 0;
    for (const vlan_list_node *n = vs.list; n != nullptr; n = n->next) {
        pbmp_t m = {}, u = {};
        const int rv = dsw_vlan_port_get(unit, n->vid, &m, &u);
        if (rv < 0) {
            sal_free(rows);
            return rv;
        }
        if (!all && _dsw_pbmp_empty(_dsw_pbmp_and(m, pbmp))) continue;
        if (i >= vs.count) {
            _sal_assert("i < count", "vlan", __LINE__);
            break;
        }
        rows[i++] = dsw_vlan_data_t{n->vid, m, u};
    }
    if (all && i != vs.count) _sal_assert("!list_all || i == count", "vlan", __LINE__);
    _shr_sort(rows, i, sizeof(dsw_vlan_data_t), vdata_compar);
    *listp = rows;
    *countp = i;
    return SOC_E_NONE;
}

}  // namespace

// The stacking module's stack ports.
pbmp_t _dsw_vlan_stack_current(int unit) {
    return SOC_PERSIST(unit)->stk_current;
}
pbmp_t _dsw_vlan_stack_inactive(int unit) {
    return SOC_PERSIST(unit)->stk_inactive;
}

int dsw_esw_vlan_init(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    dsw_vlan_data_t vd = {};
    vd.vlan_tag = DSW_VLAN_DEFAULT;
    vd.port_bitmap = SOC_INFO(unit).all.bitmap;
    vd.ut_port_bitmap = _dsw_pbmp_remove(vd.port_bitmap, SOC_INFO(unit).cmic_bitmap);
    _dsw_esw_vlan_flood_default_set(unit, DSW_VLAN_MCAST_FLOOD_UNKNOWN);
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_vlan_init>(unit, &vd));
    return _dsw_config_locked(unit, [&] {
        vlan_state_t &vs = state(unit);
        vs.defl = DSW_VLAN_DEFAULT;
        vlist_destroy(&vs.list);
        vs.count = 0;
        SOC_IF_ERROR_RETURN(vlist_insert(&vs.list, DSW_VLAN_DEFAULT));
        vs.count = 1;
        vs.init = 1;
        return SOC_E_NONE;
    });
}

int dsw_esw_vlan_create(int unit, dsw_vlan_t vid) {
    VLAN_DEBUG(("VLAN %d: create vid %d\n", unit, int(vid)));
    SOC_IF_ERROR_RETURN(checks(unit, vid));
    return _dsw_config_locked(unit, [&] {
        SOC_IF_ERROR_RETURN(vlan_create(unit, vid));
        // Stacking ports are tagged members of every new VLAN.
        return vlan_port_add(unit, vid, _dsw_vlan_stack_current(unit), pbmp_t{});
    });
}

int dsw_esw_vlan_destroy(int unit, dsw_vlan_t vid) {
    VLAN_DEBUG(("VLAN %d: destroy vid %d\n", unit, int(vid)));
    SOC_IF_ERROR_RETURN(checks(unit, vid));
    return _dsw_config_locked(unit, [&] { return vlan_destroy(unit, vid); });
}

int dsw_esw_vlan_destroy_all(int unit) {
    VLAN_DEBUG(("VLAN %d: destroy all VLANs\n", unit));
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] {
        int rv = SOC_E_NONE;
        for (dsw_vlan_t vid = vlan_1st(unit); vid != DSW_VLAN_ID_COUNT && rv >= 0;
             vid = vlan_1st(unit)) {
            rv = dsw_vlan_destroy(unit, vid);
        }
        return rv;
    });
}

int dsw_esw_vlan_port_add(int unit, dsw_vlan_t vid, pbmp_t pbmp, pbmp_t ubmp) {
    SOC_IF_ERROR_RETURN(checks(unit, vid));
    VLAN_DEBUG(("VLAN %d: port add: vid %d. pbm 0x%x. utpbm 0x%x.\n", unit, int(vid),
                unsigned(pbmp.pbits[0]), unsigned(ubmp.pbits[0])));
    return _dsw_config_locked(unit, [&] { return vlan_port_add(unit, vid, pbmp, ubmp); });
}

int dsw_esw_vlan_port_remove(int unit, dsw_vlan_t vid, pbmp_t pbmp) {
    VLAN_DEBUG(
        ("VLAN %d: port remove: vid %d. pbm 0x%x.\n", unit, int(vid), unsigned(pbmp.pbits[0])));
    SOC_IF_ERROR_RETURN(checks(unit, vid));
    return _dsw_config_locked(unit, [&] {
        pbmp_t cur = {};
        SOC_IF_ERROR_RETURN(chip_port_get(unit, vid, &cur, nullptr));
        SOC_IF_ERROR_RETURN(
            _mdsw_call<&mdsw_driver_t::mdsw_vlan_port_remove>(unit, vid, _dsw_pbmp_and(pbmp, cur)));
        return _dsw_port_untagged_data_update(unit, cur);
    });
}

int dsw_esw_vlan_port_get(int unit, dsw_vlan_t vid, pbmp_t *pbmp, pbmp_t *ubmp) {
    SOC_IF_ERROR_RETURN(checks(unit, vid));
    return _dsw_config_locked(unit, [&] {
        if (!vlist_lookup(state(unit).list, vid)) return SOC_E_NOT_FOUND;
        return chip_port_get(unit, vid, pbmp, ubmp);
    });
}

int dsw_esw_vlan_list(int unit, dsw_vlan_data_t **listp, int *countp) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] { return vlan_list(unit, listp, countp, true, pbmp_t{}); });
}

int dsw_esw_vlan_list_by_pbmp(int unit, pbmp_t pbmp, dsw_vlan_data_t **listp, int *countp) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] { return vlan_list(unit, listp, countp, false, pbmp); });
}

int dsw_esw_vlan_list_destroy(int, dsw_vlan_data_t *list, int) {
    if (list != nullptr) sal_free(list);
    return SOC_E_NONE;
}

int dsw_esw_vlan_default_get(int unit, dsw_vlan_t *vid_ptr) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    *vid_ptr = state(unit).defl;
    return SOC_E_NONE;
}

int dsw_esw_vlan_default_set(int unit, dsw_vlan_t vid) {
    VLAN_DEBUG(("VLAN %d: dflt vid set: %d\n", unit, int(vid)));
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] {
        if (!vlist_lookup(state(unit).list, vid)) return SOC_E_NOT_FOUND;
        state(unit).defl = vid;
        return SOC_E_NONE;
    });
}

int dsw_esw_vlan_stg_get(int unit, dsw_vlan_t vid, int *stg_ptr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(
        unit, [&] { return _mdsw_call<&mdsw_driver_t::mdsw_vlan_stg_get>(unit, vid, stg_ptr); });
}

int dsw_esw_vlan_stg_set(int unit, dsw_vlan_t vid, int stg) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] { return dsw_stg_vlan_add(unit, stg, vid); });
}

int dsw_esw_vlan_stp_set(int unit, dsw_vlan_t vid, int port, int stp_state) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    return _dsw_config_locked(unit, [&] {
        int stg = 0;
        SOC_IF_ERROR_RETURN(dsw_vlan_stg_get(unit, vid, &stg));
        return dsw_stg_stp_set(unit, stg, port, stp_state);
    });
}

int dsw_esw_vlan_stp_get(int unit, dsw_vlan_t vid, int port, int *stp_state) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    return _dsw_config_locked(unit, [&] {
        int stg = 0;
        SOC_IF_ERROR_RETURN(dsw_vlan_stg_get(unit, vid, &stg));
        return dsw_stg_stp_get(unit, stg, port, stp_state);
    });
}

namespace {

// The flood operations look the VLAN up under the configuration lock, like every list walk.
template <typename F>
int flood_op(int unit, dsw_vlan_t vlan, F op) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_vlan_mc_flood_ctrl)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(checks(unit, vlan));
    return _dsw_config_locked(
        unit, [&] { return vlist_lookup(state(unit).list, vlan) ? op() : SOC_E_PARAM; });
}

}  // namespace

int dsw_esw_vlan_mcast_flood_set(int unit, dsw_vlan_t vlan, int mode) {
    return flood_op(unit, vlan, [&] { return _dsw_dov3_vlan_mcast_flood_set(unit, vlan, mode); });
}

int dsw_esw_vlan_mcast_flood_get(int unit, dsw_vlan_t vlan, int *mode) {
    return flood_op(unit, vlan, [&] { return _dsw_dov3_vlan_mcast_flood_get(unit, vlan, mode); });
}

int _dsw_esw_vlan_flood_default_set(int unit, int mode) {
    if (unit_ok(unit)) state(unit).flood_mode = mode;
    return SOC_E_NONE;
}

int _dsw_esw_vlan_flood_default_get(int unit, int *mode) {
    if (unit_ok(unit)) *mode = state(unit).flood_mode;
    return SOC_E_NONE;
}

int _dsw_esw_vadur_flood_l2_set(int unit, int mode) {
    if (!soc_feature(unit, soc_feature_static_pfm)) return SOC_E_UNAVAIL;
    if (mode > 2) return SOC_E_PARAM;
    return soc_reg_field32_modify(unit, EGR_CONFIG_1r, kAnyPort, MH_PFMf, uint32_t(mode));
}

int _dsw_esw_vadur_flood_l2_get(int unit, int *mode) {
    if (!soc_feature(unit, soc_feature_static_pfm)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, EGR_CONFIG_1r, kAnyPort, 0), &v));
    *mode = int(soc_reg_field_get(unit, EGR_CONFIG_1r, v, MH_PFMf));
    return SOC_E_NONE;
}

int _dsw_esw_vadur_flood_l3_set(int, int) {
    return SOC_E_UNAVAIL;
}
int _dsw_esw_vadur_flood_l3_get(int, int *) {
    return SOC_E_UNAVAIL;
}

int _dsw_esw_vlan_stk_update(int unit, int port, uint32_t flags) {
    VLAN_DEBUG(("VLAN %d: stk_update: port %d flags 0x%x\n", unit, port, unsigned(flags)));
    SOC_IF_ERROR_RETURN(init_check(unit));
    const pbmp_t add = _dsw_vlan_stack_current(unit);
    // The stack ports that left.
    const pbmp_t remove = _dsw_pbmp_remove(SOC_PERSIST(unit)->stk_previous, add);
    return _dsw_config_locked(unit, [&] {
        mem_lock(unit);
        int rv = SOC_E_NONE;
        for (const vlan_list_node *n = state(unit).list; n != nullptr && rv >= 0; n = n->next) {
            VLAN_DEBUG(("VLAN %d: stk update internal: vid %d, add 0x%x, rmv 0x%x\n", unit,
                        int(n->vid), unsigned(add.pbits[0]), unsigned(remove.pbits[0])));
            uint32_t e[2] = {};
            rv = soc_mem_read(unit, VLAN_TABm, COPYNO_ALL, n->vid, e);
            if (rv < 0) break;
            const pbmp_t old =
                _dsw_mem_pbmp_get(unit, VLAN_TABm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf);
            const pbmp_t now = _dsw_pbmp_remove(_dsw_pbmp_or(old, add), remove);
            if (now.pbits[0] == old.pbits[0] && now.pbits[1] == old.pbits[1]) continue;
            _dsw_mem_pbmp_set(unit, VLAN_TABm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf, now);
            rv = soc_mem_write(unit, VLAN_TABm, COPYNO_ALL, n->vid, e);
        }
        mem_unlock(unit);
        return rv;
    });
}

int _dsw_esw_vlan_untag_update(int, int, int) {
    return SOC_E_NONE;  // no port of this chip changes between Ethernet and VaDur mode
}
