// The VLAN chip layer of the DOV3 families (slots 18 to 26): VLAN_TAB holds the members,
// the spanning-tree group and the port filter mode, EGR_VLAN the untagged ports and the group.
// Operations on both tables work on EGR_VLAN first and stop at the first failure.
#include <algorithm>

#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/drv/cm.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr int kVlanWords = 2;

// PFM 0..3 to flood modes.
constexpr int kPfmToFloodMode[] = {0, 1, 2, 1};

bool egress(soc_mem_t mem) {
    return mem == EGR_VLANm;
}

bool valid(int unit, soc_mem_t mem, const uint32_t *e) {
    return soc_mem_field32_get(unit, mem, e, VALIDf) != 0;
}

uint32_t null_valid(int unit, soc_mem_t mem) {
    return soc_mem_field32_get(unit, mem, soc_mem_info(unit, mem)->null_entry, VALIDf);
}

// A bitmap field in its two halves (ports 0-31 and 32-53).
pbmp_t members_get(int unit, const uint32_t *e) {
    return _dsw_mem_pbmp_get(unit, VLAN_TABm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf);
}
void members_set(int unit, uint32_t *e, const pbmp_t &p) {
    _dsw_mem_pbmp_set(unit, VLAN_TABm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf, p);
}
pbmp_t untagged_get(int unit, const uint32_t *e) {
    return _dsw_mem_pbmp_get(unit, EGR_VLANm, e, UT_BITMAP_LOf, UT_BITMAP_HIf);
}
void untagged_set(int unit, uint32_t *e, const pbmp_t &p) {
    _dsw_mem_pbmp_set(unit, EGR_VLANm, e, UT_BITMAP_LOf, UT_BITMAP_HIf, p);
}

uint32_t default_pfm(int unit) {
    int mode = DSW_VLAN_MCAST_FLOOD_UNKNOWN;
    _dsw_esw_vlan_flood_default_get(unit, &mode);
    return uint32_t(_dsw_vlan_mcast_flood_mode_to_pfm(mode));
}

int table_init(int unit, const dsw_vlan_data_t *vd, soc_mem_t mem) {
    const unsigned flags = sal_boot_flags_get();
    if ((flags & BOOT_F_SIMULATED) != 0 && (flags & BOOT_F_SLOW_SIM) == 0 &&
        null_valid(unit, mem) == 0) {
        soc_cm_print("SIMULATION: skipped VLAN table clear (assuming hardware did it)\n");
    } else {
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, mem, COPYNO_ALL, 1));
    }
    uint32_t e[kVlanWords] = {};
    std::copy_n(soc_mem_info(unit, mem)->null_entry, kVlanWords, e);
    if (egress(mem)) {
        untagged_set(unit, e, _dsw_pbmp_and(vd->ut_port_bitmap, SOC_INFO(unit).ether.bitmap));
    } else {
        members_set(unit, e, vd->port_bitmap);
        soc_mem_field32_set(unit, mem, e, PFMf, default_pfm(unit));
    }
    soc_mem_field32_set(unit, mem, e, STGf, 1);
    soc_mem_field32_set(unit, mem, e, VALIDf, 1);
    return soc_mem_write(unit, mem, COPYNO_ALL, vd->vlan_tag, e);
}

// A read-modify-write of one entry under the table's lock: `step` checks the entry as read (a
// negative answer writes nothing) and changes it.
template <typename F>
int table_rmw(int unit, dsw_vlan_t vid, soc_mem_t mem, F step) {
    uint32_t e[kVlanWords] = {};
    soc_mem_lock(unit, mem);
    int rv = soc_mem_read(unit, mem, COPYNO_ALL, vid, e);
    if (rv >= 0) rv = step(e);
    if (rv >= 0) rv = soc_mem_write(unit, mem, COPYNO_ALL, vid, e);
    soc_mem_unlock(unit, mem);
    return rv;
}

// The same for an entry that must be valid (-7 otherwise).
template <typename F>
int table_modify(int unit, dsw_vlan_t vid, soc_mem_t mem, F change) {
    return table_rmw(unit, vid, mem, [&](uint32_t *e) {
        if (!valid(unit, mem, e)) return SOC_E_NOT_FOUND;
        change(e);
        return SOC_E_NONE;
    });
}

int table_create(int unit, dsw_vlan_t vid, soc_mem_t mem) {
    return table_rmw(unit, vid, mem, [&](uint32_t *e) {
        if (soc_mem_field32_get(unit, mem, e, VALIDf) != null_valid(unit, mem)) return SOC_E_EXISTS;
        soc_mem_field32_set(unit, mem, e, STGf, 0);
        soc_mem_field32_set(unit, mem, e, VALIDf, 1);
        if (egress(mem)) {
            untagged_set(unit, e, pbmp_t{});
        } else {
            soc_mem_field32_set(unit, mem, e, PFMf, default_pfm(unit));
        }
        return SOC_E_NONE;
    });
}

int table_destroy(int unit, dsw_vlan_t vid, soc_mem_t mem) {
    return table_modify(unit, vid, mem, [&](uint32_t *e) {
        std::copy_n(soc_mem_info(unit, mem)->null_entry, kVlanWords, e);
    });
}

int table_port_remove(int unit, dsw_vlan_t vid, pbmp_t pbmp, soc_mem_t mem) {
    return table_modify(unit, vid, mem, [&](uint32_t *e) {
        if (egress(mem)) {
            untagged_set(unit, e, _dsw_pbmp_remove(untagged_get(unit, e), pbmp));
        } else {
            members_set(unit, e, _dsw_pbmp_remove(members_get(unit, e), pbmp));
        }
    });
}

int table_port_get(int unit, dsw_vlan_t vid, pbmp_t *pbmp, pbmp_t *ubmp, soc_mem_t mem) {
    uint32_t e[kVlanWords] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, mem, COPYNO_ALL, vid, e));
    if (!valid(unit, mem, e)) return SOC_E_NOT_FOUND;
    if (!egress(mem) && pbmp != nullptr) *pbmp = members_get(unit, e);
    if (egress(mem) && ubmp != nullptr) *ubmp = untagged_get(unit, e);
    return SOC_E_NONE;
}

int table_stg_set(int unit, dsw_vlan_t vid, int stg, soc_mem_t mem) {
    return table_modify(unit, vid, mem, [&](uint32_t *e) {
        soc_mem_field32_set(unit, mem, e, STGf, uint32_t(stg));
    });
}

// A new list of the table's valid entries, newest (highest id) first: one read of the whole
// table, then a node per valid entry. -2 when a buffer or a node cannot be had (the nodes made so
// far stay in the list), -1 when the table read fails.
int table_reload(int unit, vlan_list_node **listp, int *countp, soc_mem_t mem) {
    const int first = SOC_MEM_INFO(unit, mem).index_min;
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    constexpr int kEntryBytes = 16;  // the buffer's room per index, over the entry's two words
    auto *buf = static_cast<uint32_t *>(
        soc_cm_salloc(unit, (last - first + 1) * kEntryBytes, "vlan tbl dma"));
    if (buf == nullptr) return SOC_E_MEMORY;
    if (soc_mem_read_range(unit, mem, COPYNO_ALL, first, last, buf) < 0) {
        soc_cm_sfree(unit, buf);
        return SOC_E_INTERNAL;
    }
    const int words = SOC_MEM_WORDS(unit, mem);
    int count = 0;
    int rv = SOC_E_NONE;
    soc_mem_lock(unit, mem);
    *listp = nullptr;
    for (int i = first; i <= last; ++i) {
        if (!valid(unit, mem, buf + (i - first) * words)) continue;
        auto *node = static_cast<vlan_list_node *>(sal_alloc(sizeof(vlan_list_node), "vlist"));
        if (node == nullptr) {
            rv = SOC_E_MEMORY;
            break;
        }
        node->vid = dsw_vlan_t(i);
        node->next = *listp;
        *listp = node;
        ++count;
    }
    soc_mem_unlock(unit, mem);
    soc_cm_sfree(unit, buf);
    if (rv < 0) return rv;
    *countp = count;
    return SOC_E_NONE;
}

// Runs a per-table worker on EGR_VLAN, then VLAN_TAB.
template <typename F>
int both(F op) {
    SOC_IF_ERROR_RETURN(op(EGR_VLANm));
    return op(VLAN_TABm);
}

}  // namespace

int _dsw_vlan_mcast_flood_mode_to_pfm(int mode) {
    return mode == 0 ? 0 : (mode == 2 ? 2 : 1);
}

int _dsw_dov3_vlan_table_port_add(int unit, dsw_vlan_t vid, pbmp_t pbmp, pbmp_t ubmp,
                                  soc_mem_t mem) {
    return table_modify(unit, vid, mem, [&](uint32_t *e) {
        if (egress(mem)) {
            pbmp_t keep = _dsw_pbmp_remove(untagged_get(unit, e), pbmp);
            pbmp_t add = _dsw_pbmp_and(pbmp, ubmp);
            add = _dsw_pbmp_remove(add, SOC_INFO(unit).cmic_bitmap);
            add = _dsw_pbmp_remove(add, SOC_INFO(unit).st.bitmap);
            untagged_set(unit, e, _dsw_pbmp_or(keep, add));
        } else {
            members_set(unit, e, _dsw_pbmp_or(members_get(unit, e), pbmp));
        }
    });
}

int dsw_dov3_vlan_init(int unit, dsw_vlan_data_t *vd) {
    return both([&](soc_mem_t mem) { return table_init(unit, vd, mem); });
}

// The DOV3 families keep the list's truth in EGR_VLAN. Nothing in this system calls it: the VLAN
// module keeps its own list from its operations.
int dsw_dov3_vlan_reload(int unit, vlan_list_node **listp, int *countp) {
    if (listp == nullptr || countp == nullptr) return SOC_E_PARAM;
    return table_reload(unit, listp, countp, EGR_VLANm);
}

int dsw_dov3_vlan_create(int unit, dsw_vlan_t vid) {
    return both([&](soc_mem_t mem) { return table_create(unit, vid, mem); });
}

int dsw_dov3_vlan_destroy(int unit, dsw_vlan_t vid) {
    return both([&](soc_mem_t mem) { return table_destroy(unit, vid, mem); });
}

int dsw_dov3_vlan_port_add(int unit, dsw_vlan_t vid, pbmp_t pbmp, pbmp_t ubmp) {
    return both(
        [&](soc_mem_t mem) { return _dsw_dov3_vlan_table_port_add(unit, vid, pbmp, ubmp, mem); });
}

int dsw_dov3_vlan_port_remove(int unit, dsw_vlan_t vid, pbmp_t pbmp) {
    return both([&](soc_mem_t mem) { return table_port_remove(unit, vid, pbmp, mem); });
}

int dsw_dov3_vlan_port_get(int unit, dsw_vlan_t vid, pbmp_t *pbmp, pbmp_t *ubmp) {
    // Outputs are written only once both entries are known valid.
    pbmp_t m = {}, u = {};
    SOC_IF_ERROR_RETURN(
        both([&](soc_mem_t mem) { return table_port_get(unit, vid, &m, &u, mem); }));
    if (pbmp != nullptr) *pbmp = m;
    if (ubmp != nullptr) *ubmp = u;
    return SOC_E_NONE;
}

int dsw_dov3_vlan_stg_get(int unit, dsw_vlan_t vid, int *stg) {
    uint32_t e[kVlanWords] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_TABm, COPYNO_ALL, vid, e));
    if (!valid(unit, VLAN_TABm, e)) return SOC_E_NOT_FOUND;
    *stg = int(soc_mem_field32_get(unit, VLAN_TABm, e, STGf));
    return SOC_E_NONE;
}

int dsw_dov3_vlan_stg_set(int unit, dsw_vlan_t vid, int stg) {
    return both([&](soc_mem_t mem) { return table_stg_set(unit, vid, stg, mem); });
}

int _dsw_dov3_vlan_mcast_flood_set(int unit, dsw_vlan_t vid, int mode) {
    const uint32_t pfm = uint32_t(_dsw_vlan_mcast_flood_mode_to_pfm(mode));
    // This chip keeps the mode in VLAN_TAB only (no VLAN profiles, no PFM in EGR_VLAN).
    return table_modify(unit, vid, VLAN_TABm,
                        [&](uint32_t *e) { soc_mem_field32_set(unit, VLAN_TABm, e, PFMf, pfm); });
}

int _dsw_dov3_vlan_mcast_flood_get(int unit, dsw_vlan_t vid, int *mode) {
    uint32_t e[kVlanWords] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_TABm, COPYNO_ALL, vid, e));
    if (!valid(unit, VLAN_TABm, e)) return SOC_E_NOT_FOUND;
    *mode = kPfmToFloodMode[soc_mem_field32_get(unit, VLAN_TABm, e, PFMf) & 3u];
    return SOC_E_NONE;
}

// Per-VLAN controls need VLAN profiles, which this chip lacks.
int _dsw_dov3_vlan_control_vlan_get(int, dsw_vlan_t, dsw_vlan_control_vlan_t *) {
    return SOC_E_UNAVAIL;
}
int _dsw_dov3_vlan_control_vlan_set(int, dsw_vlan_t, dsw_vlan_control_vlan_t) {
    return SOC_E_UNAVAIL;
}
