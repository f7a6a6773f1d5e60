// The L2 multicast chip layer (slots 34 to 41): a group is a static multicast L2X entry whose
// l2mc_index names an L2MC row with the group's ports; rows are reference-counted so that
// addresses may share one. The untagged ports come from the VLAN's EGR_VLAN entry.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l2/l2.h"
#include "dsw/mdsw.h"
#include "dsw/vlan/vlan.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// One record per chip unit. A non-null count doubles as the unit's ready mark, which init_check
// tests. Row i counts as free while count[i] is 0 or less; two addresses that share row 5 make
// count[5] equal to 2.
struct l2mc_info_t {
    int size;    // L2MC rows
    int *count;  // references per row; null before init
};

l2mc_info_t l2mc_info[DSW_MAX_CHIP_UNITS];

const dsw_mac_t kAllRouters = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02};

// The range is tested before the array is indexed, and a unit out of range gets the same result as
// one that was not started.
int init_check(int unit) {
    return unit >= 0 && unit < DSW_MAX_CHIP_UNITS && l2mc_info[unit].count != nullptr ? SOC_E_NONE
                                                                                      : SOC_E_INIT;
}

// The add, remove and port-change calls run their whole read-modify-write through here, because
// the counts, the L2MC row and the L2 entry have to change together.
template <typename F>
int locked(int unit, F op) {
    return _dsw_mem_locked(unit, L2MCm, op);
}

// Takes the lowest unreferenced row and counts it at once, so the next search passes it by. With
// counts {2, 0, 1} the index is 1 and the counts become {2, 1, 1}; when all are positive the index
// stays untouched.
int free_index(int unit, int *index) {
    l2mc_info_t &li = l2mc_info[unit];
    for (int i = 0; i < li.size; ++i) {
        if (li.count[i] <= 0) {
            ++li.count[i];
            *index = i;
            return SOC_E_NONE;
        }
    }
    return SOC_E_FULL;
}

// Unlike free_index this accepts a row already in use, which is how a second address comes to
// share it.
int id_alloc(int unit, int index) {
    l2mc_info_t &li = l2mc_info[unit];
    if (index < 0 || index >= li.size) return SOC_E_PARAM;
    ++li.count[index];
    return SOC_E_NONE;
}

int id_free(int unit, int index) {
    l2mc_info_t &li = l2mc_info[unit];
    if (index < 0 || index >= li.size) return SOC_E_PARAM;
    --li.count[index];
    return SOC_E_NONE;
}

// One reference of a row dropped; the row is cleared in hardware with its last one.
int release(int unit, int index) {
    SOC_IF_ERROR_RETURN(id_free(unit, index));
    // Going from 2 references to 1 leaves the row alone, since another address still forwards by
    // it; going from 1 to 0 writes the null entry.
    if (l2mc_info[unit].count[index] > 0) return SOC_E_NONE;
    return soc_mem_write(unit, L2MCm, COPYNO_ALL, index, soc_mem_info(unit, L2MCm)->null_entry);
}

pbmp_t pbmp_get(int unit, const uint32_t *e) {
    return _dsw_mem_pbmp_get(unit, L2MCm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf);
}

void pbmp_set(int unit, uint32_t *e, const pbmp_t &p) {
    _dsw_mem_pbmp_set(unit, L2MCm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf, p);
}

// The port bitmap is not carried over, because the L2 entry holds only the row's index and the
// ports live in that row.
void to_l2(const dsw_mcast_addr_t *m, int index, dsw_l2_addr_t *l2) {
    std::memset(l2, 0, sizeof(*l2));
    l2->flags = DSW_L2_STATIC | DSW_L2_MCAST | DSW_L2_REPLACE_DYNAMIC;
    std::memcpy(l2->mac, m->mac, sizeof(dsw_mac_t));
    l2->vid = m->vid;
    l2->cos_dst = m->cos_dst;
    l2->l2mc_index = index;
}

int from_l2(int unit, const dsw_l2_addr_t *l2, dsw_mcast_addr_t *m) {
    std::memcpy(m->mac, l2->mac, sizeof(dsw_mac_t));
    m->vid = l2->vid;
    m->cos_dst = l2->cos_dst;
    m->l2mc_index = l2->l2mc_index;
    // Emptied before the read, so that a failed EGR_VLAN read leaves an empty untagged set beside
    // the fields already filled; dsw_dov3_mcast_port_get ignores the result and relies on this.
    m->ubmp = pbmp_t{};
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, EGR_VLANm, COPYNO_ALL, l2->vid, e));
    m->ubmp = _dsw_mem_pbmp_get(unit, EGR_VLANm, e, UT_BITMAP_LOf, UT_BITMAP_HIf);
    return SOC_E_NONE;
}

// A group's L2 entry; -7 when the address has none or a unicast one.
int group_entry(int unit, dsw_mac_t mac, dsw_vlan_t vid, dsw_l2_addr_t *l2) {
    SOC_IF_ERROR_RETURN(dsw_l2_addr_get(unit, mac, vid, l2));
    return (l2->flags & DSW_L2_MCAST) ? SOC_E_NONE : SOC_E_NOT_FOUND;
}

// Creates the group on a free row (index -1) or on the given row, with the all-routers group's
// ports of the VLAN.
int create(int unit, dsw_mcast_addr_t *m, int index) {
    dsw_l2_addr_t l2 = {};
    if (dsw_l2_addr_get(unit, m->mac, m->vid, &l2) >= 0) {
        if (!(l2.flags & DSW_L2_MCAST)) return SOC_E_EXISTS;  // in use as unicast
        // The address already holds its reference on this row, and a second one would keep the row
        // from being freed. The row's ports stay as they are. An index of -1 does not match here,
        // so a repeated plain add takes a row anew.
        if (index >= 0 && index == l2.l2mc_index) return SOC_E_NONE;
        // The address moves to another row: the old one loses its reference.
        SOC_IF_ERROR_RETURN(release(unit, l2.l2mc_index));
    }
    if (index < 0) {
        SOC_IF_ERROR_RETURN(free_index(unit, &index));
    } else {
        SOC_IF_ERROR_RETURN(id_alloc(unit, index));
    }
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(unit, L2MCm, row, VALIDf, 1);
    pbmp_t ports = m->pbmp;
    dsw_l2_addr_t entry;
    to_l2(m, index, &entry);
    dsw_l2_addr_t routers = {};
    int rv = SOC_E_NONE;
    // A VLAN without an all-routers group is no error: the caller's ports then stand alone.
    // Otherwise the two sets are merged, so ports 0x6 and router ports 0x9 give 0xF.
    if (dsw_l2_addr_get(unit, const_cast<uint8_t *>(kAllRouters), m->vid, &routers) >= 0) {
        uint32_t r[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, L2MCm, COPYNO_ALL, routers.l2mc_index, r);
        if (rv >= 0) ports = _dsw_pbmp_or(ports, pbmp_get(unit, r));
    }
    if (rv >= 0) {
        pbmp_set(unit, row, ports);
        rv = soc_mem_write(unit, L2MCm, COPYNO_ALL, index, row);
    }
    // The L2 entry is added after its row is written, so the address does not start to forward by
    // an unfilled row.
    if (rv >= 0) rv = dsw_l2_addr_add(unit, &entry);
    // A failure after the row was taken gives its reference back.
    if (rv < 0) (void)release(unit, index);
    return rv;
}

// Edits the group's row in place: with row ports 0x0F and given ports 0x11, an add leaves 0x1F and
// a removal 0x0E. The change reaches all addresses that share the row. Removing the last port
// keeps the group and its reference.
int port_change(int unit, dsw_mcast_addr_t *m, bool add) {
    dsw_l2_addr_t l2 = {};
    SOC_IF_ERROR_RETURN(group_entry(unit, m->mac, m->vid, &l2));
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, L2MCm, COPYNO_ALL, l2.l2mc_index, row));
    pbmp_t p = pbmp_get(unit, row);
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
        p.pbits[w] = add ? p.pbits[w] | m->pbmp.pbits[w] : p.pbits[w] & ~m->pbmp.pbits[w];
    }
    pbmp_set(unit, row, p);
    return soc_mem_write(unit, L2MCm, COPYNO_ALL, l2.l2mc_index, row);
}

}  // namespace

int dsw_dov3_mcast_init(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    l2mc_info_t &li = l2mc_info[unit];
    // A repeated start drops the old counts first; until the new array exists, init_check refuses
    // the unit.
    if (li.count != nullptr) {
        sal_free(li.count);
        li.count = nullptr;
    }
    li.size = SOC_MEM_INDEX_MAX(unit, L2MCm) - soc_mem_info(unit, L2MCm)->index_min + 1;
    li.count = static_cast<int *>(sal_alloc(unsigned(li.size) * sizeof(int), "L2MC"));
    if (li.count == nullptr) return SOC_E_MEMORY;
    std::memset(li.count, 0, unsigned(li.size) * sizeof(int));
    // The rows and the multicast L2 entries are emptied to match the zeroed counts; an entry left
    // behind would name a row that free_index hands out again.
    SOC_IF_ERROR_RETURN(soc_mem_clear(unit, L2MCm, COPYNO_ALL, 1));
    SOC_IF_ERROR_RETURN(dsw_vuvaz_l2_addr_delete_mcast(unit, 1));
    // Success returns the number of rows, not 0, so callers have to test for a negative result.
    return li.size;
}

int dsw_dov3_mcast_addr_add(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return locked(unit, [&] { return create(unit, mcaddr, -1); });
}

int dsw_dov3_mcast_addr_add_w_l2mcindex(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (mcaddr->l2mc_index < 0) return SOC_E_PARAM;  // -1 would ask for a free row
    return locked(unit, [&] { return create(unit, mcaddr, mcaddr->l2mc_index); });
}

int dsw_dov3_mcast_addr_remove(int unit, dsw_mac_t mac, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return locked(unit, [&] {
        dsw_l2_addr_t l2 = {};
        // The row's index has to be read before the entry is deleted, as the entry is the link
        // from the address to its row.
        SOC_IF_ERROR_RETURN(group_entry(unit, mac, vid, &l2));
        // If the deletion fails, the reference is kept, since the address still uses the row.
        SOC_IF_ERROR_RETURN(dsw_l2_addr_delete(unit, mac, vid));
        return release(unit, l2.l2mc_index);
    });
}

// The record's l2mc_index is not consulted; the row comes from the address's L2 entry.
int dsw_dov3_mcast_addr_remove_w_l2mcindex(int unit, dsw_mcast_addr_t *mcaddr) {
    return dsw_dov3_mcast_addr_remove(unit, mcaddr->mac, mcaddr->vid);
}

int dsw_dov3_mcast_port_get(int unit, dsw_mac_t mac, dsw_vlan_t vid, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    dsw_l2_addr_t l2 = {};
    SOC_IF_ERROR_RETURN(dsw_l2_addr_get(unit, mac, vid, &l2));
    // Both the entry and its row are read before the caller's record is written, so a failure up
    // to there leaves the record unchanged.
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, L2MCm, COPYNO_ALL, l2.l2mc_index, row));
    (void)from_l2(unit, &l2, mcaddr);
    mcaddr->pbmp = pbmp_get(unit, row);
    return SOC_E_NONE;
}

int dsw_dov3_mcast_port_add(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return locked(unit, [&] { return port_change(unit, mcaddr, true); });
}

int dsw_dov3_mcast_port_remove(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return locked(unit, [&] { return port_change(unit, mcaddr, false); });
}
