// The trunk module: the trunk id space and one record per id, the checks of every request, the
// unit's trunk lock around the chip layer's slots (27 to 30), bitmap expansion and find. The
// egress masks, fabric overrides and pools are features this chip lacks.
#include "dsw/trunk.h"

#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/stk.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// The first three masks are nested: each chip in kDov3 is also in kSwFailover, and each of those
// in kZirSwitch. A kDov3 chip therefore runs all the blocks of dsw_esw_trunk_init.
constexpr uint32_t kZirSwitch = 0x3ff374;
constexpr uint32_t kSwFailover = 0x3ff300;
constexpr uint32_t kDov3 = 0x3ff200;
constexpr uint32_t kTrunks128 = 0x20000 | 0x200000;
constexpr int kDefaultPsc = 3;

// Holds each unit's id space and records. The ids from 0 to group_count - 1 are ordinary trunks,
// and the fabric trunks follow directly after them in the same records array.
dsw_trunk_unit_info_t trunk_info[DSW_MAX_CHIP_UNITS];

bool chip_is(int unit, uint32_t flags) {
    return (SOC_INFO(unit).chip & flags) != 0;
}

// The range check for units. Routines that may run before init go through it; the others index
// trunk_info directly once init_check has passed.
dsw_trunk_unit_info_t *info(int unit) {
    return unit >= 0 && unit < DSW_MAX_CHIP_UNITS ? &trunk_info[unit] : nullptr;
}

// Initialised: the counts are set and the records exist (a first init that failed before the
// records leaves the module uninitialised).
int init_check(int unit) {
    const dsw_trunk_unit_info_t *ti = info(unit);
    if (ti == nullptr || (ti->group_count <= 0 && ti->fabric_group_count <= 0) ||
        ti->records == nullptr) {
        return SOC_E_INIT;
    }
    return SOC_E_NONE;
}

// Indexes trunk_info without a check of its own, so init_check has to come first.
int id_check(int unit, int tid) {
    const dsw_trunk_unit_info_t &ti = trunk_info[unit];
    return tid < 0 || tid >= ti.group_count + ti.fabric_group_count ? SOC_E_BADID : SOC_E_NONE;
}

// Init, id and existence checks in turn.
int trunk_check(int unit, int tid) {
    // The order is required: the first check proves that the unit and its records exist, the
    // second that tid is inside the array, and only then may the record be read. A trunk_id of -1
    // marks a free id.
    SOC_IF_ERROR_RETURN(init_check(unit));
    SOC_IF_ERROR_RETURN(id_check(unit, tid));
    return trunk_info[unit].records[tid].trunk_id == -1 ? SOC_E_NOT_FOUND : SOC_E_NONE;
}

void record_reset(dsw_trunk_record_t *r) {
    r->trunk_id = -1;
    r->has_members = 0;
    r->psc = kDefaultPsc;
    r->dlf_member = r->mc_member = r->ipmc_member = -1;
}

// Puts a free record into use with no members and the default psc. It leaves the three flood
// member fields alone; record_reset sets those at init and when a trunk with members is destroyed.
void claim(dsw_trunk_record_t *r, int tid) {
    r->trunk_id = tid;
    r->has_members = 0;
    r->psc = kDefaultPsc;
}

// The unit's trunk lock: the table lock of TTABLE_TTR.
template <typename F>
int locked(int unit, F op) {
    return _dsw_mem_locked(unit, TTABLE_TTRm, op);
}

int null_write(int unit, soc_mem_t mem, int index) {
    // Writes the table's own null entry and folds every failure into SOC_E_INTERNAL.
    const int rv = soc_mem_write(unit, mem, COPYNO_ALL, index, soc_mem_info(unit, mem)->null_entry);
    return rv < 0 ? SOC_E_INTERNAL : SOC_E_NONE;
}

// The entry's layout depends on the chip, and the register_hi feature tells the helper which of
// the bitmap fields apply.
pbmp_t trunk_bitmap_read(const uint32_t *e, int unit) {
    return _dsw_mem_pbmp_get_split(unit, TRUNK_BITMAPm, e,
                                   soc_feature(unit, soc_feature_register_hi) != 0,
                                   TRUNK_BITMAP_LOf, TRUNK_BITMAP_HIf, TRUNK_BITMAPf);
}

}  // namespace

// Returns a pointer into the records array, or null for a bad unit, a bad id or a missing array.
// It does not tell whether the id is in use. Init and detach free the array, so the pointer must
// not be kept across them.
dsw_trunk_record_t *_dsw_trunk_record(int unit, int tid) {
    dsw_trunk_unit_info_t *ti = info(unit);
    if (ti == nullptr || ti->records == nullptr) return nullptr;
    if (tid < 0 || tid >= ti->group_count + ti->fabric_group_count) return nullptr;
    return &ti->records[tid];
}

// Checks the id range alone: neither an allocated record nor an existing trunk is required. While
// the counts are zero, each id is refused.
int _dsw_trunk_id_validate(int unit, int tid) {
    const dsw_trunk_unit_info_t *ti = info(unit);
    if (ti == nullptr || tid < 0 || tid >= ti->group_count + ti->fabric_group_count) {
        return SOC_E_BADID;
    }
    return SOC_E_NONE;
}

// Brings tables and records to the empty state. The order counts: the group tables are cleared at
// their full size, then the number of trunks may be cut to 32, and the records are allocated last
// for the final count.
int dsw_esw_trunk_init(int unit) {
    dsw_trunk_unit_info_t *ti = info(unit);
    if (ti == nullptr) return SOC_E_UNIT;
    ti->group_count = ti->ports_max = ti->fabric_group_count = ti->fabric_ports_max = 0;
    if (chip_is(unit, kZirSwitch)) {
        // The table size gives the number of trunks: indexes 0 to 127 would make 128.
        ti->group_count =
            SOC_MEM_INDEX_MAX(unit, TRUNK_GROUPm) - soc_mem_info(unit, TRUNK_GROUPm)->index_min + 1;
        ti->ports_max = 8;
        for (int i = 0; i < ti->group_count; ++i) {
            SOC_IF_ERROR_RETURN(null_write(unit, TRUNK_GROUPm, i));
            SOC_IF_ERROR_RETURN(null_write(unit, TRUNK_BITMAPm, i));
            if (soc_feature(unit, soc_feature_trunk_egress)) {
                SOC_IF_ERROR_RETURN(null_write(unit, TRUNK_EGR_MASKm, i));
            }
        }
    }
    if (chip_is(unit, kSwFailover)) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_swfailover_init(unit));
        // The property asks for the larger id space; chips in kTrunks128 get it whatever the
        // property says.
        int trunks128 = soc_property_get(unit, "trunk_extend", 0);
        if (chip_is(unit, kTrunks128)) trunks128 = 1;
        // Without this, entries from an earlier run could still tie ports to trunks that no longer
        // have a record.
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, SOURCE_TRUNK_MAP_TABLEm, COPYNO_ALL, 1));
        if (chip_is(unit, kDov3)) {
            // The fabric trunk registers (VADUR_TRUNK_CONTROL, HG_TRUNK_*) are absent here: no
            // hg_trunking, not of the indexed layout.
            SOC_IF_ERROR_RETURN(soc_mem_clear(unit, NONUCAST_TRUNK_BLOCK_MASKm, COPYNO_ALL, 1));
            // The chip's trunk mode and the software count must agree: the bit is set exactly when
            // the count is left at the table size.
            SOC_IF_ERROR_RETURN(_dsw_reg_field_update(unit, ING_CONFIGr, REG_ANY_PORT, TRUNKS128f,
                                                      trunks128 ? 1 : 0));
        }
        if (!trunks128) ti->group_count = 32;
    }
    // On a repeated init the old records go, and with them all trunks known to the module.
    if (ti->records != nullptr) {
        sal_free(ti->records);
        ti->records = nullptr;
    }
    // With no trunks the records stay null, init still succeeds, and later calls fail in
    // init_check.
    const int n = ti->group_count + ti->fabric_group_count;
    if (n > 0) {
        ti->records = static_cast<dsw_trunk_record_t *>(
            sal_alloc(unsigned(n * sizeof(dsw_trunk_record_t)), "trunk_priv"));
        if (ti->records == nullptr) return SOC_E_MEMORY;
        for (int i = 0; i < n; ++i) record_reset(&ti->records[i]);
    }
    return SOC_E_NONE;
}

// Harmless when repeated: without records it returns success at once. Clearing the counts makes
// the id checks refuse everything until the next init.
int dsw_esw_trunk_detach(int unit) {
    dsw_trunk_unit_info_t *ti = info(unit);
    if (ti == nullptr || ti->records == nullptr) return SOC_E_NONE;
    sal_free(ti->records);
    ti->records = nullptr;
    ti->group_count = ti->fabric_group_count = 0;
    if (chip_is(unit, kSwFailover)) _dsw_dov3_trunk_swfailover_detach(unit);
    return SOC_E_NONE;
}

// Hands out the lowest free id. The search and the claim run under one lock, so two callers cannot
// be given the same id.
int dsw_esw_trunk_create(int unit, int *tid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (tid == nullptr) return SOC_E_PARAM;
    dsw_trunk_unit_info_t &ti = trunk_info[unit];
    return locked(unit, [&] {
        // Ordinary trunks are searched when there are any, from 0 to group_count - 1; fabric ids
        // are then left for dsw_esw_trunk_create_id. With no ordinary trunks the fabric ids start
        // at 0 and are searched instead.
        const int first = ti.group_count > 0 ? 0 : ti.group_count;
        const int last = ti.group_count > 0 ? ti.group_count : ti.fabric_group_count;
        for (int i = first; i < last; ++i) {
            if (ti.records[i].trunk_id == -1) {
                claim(&ti.records[i], i);
                *tid = i;
                return SOC_E_NONE;
            }
        }
        // All ids of the range are taken.
        return SOC_E_BADID;
    });
}

// Takes a given id, ordinary or fabric, and tests for an existing trunk inside the lock so that
// test and claim cannot be separated.
int dsw_esw_trunk_create_id(int unit, int tid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    SOC_IF_ERROR_RETURN(id_check(unit, tid));
    dsw_trunk_record_t *r = &trunk_info[unit].records[tid];
    return locked(unit, [&] {
        if (r->trunk_id != -1) return SOC_E_EXISTS;
        claim(r, tid);
        return SOC_E_NONE;
    });
}

int dsw_esw_trunk_psc_set(int unit, int tid, int psc) {
    SOC_IF_ERROR_RETURN(trunk_check(unit, tid));
    dsw_trunk_record_t *r = &trunk_info[unit].records[tid];
    // Zero and negative values mean the default, so they are replaced before the comparison with
    // the stored value.
    if (psc <= 0) psc = kDefaultPsc;
    if (psc == r->psc) return SOC_E_NONE;
    // Nothing is in the hardware yet, so the record is all there is to change. A later set
    // replaces this value with the psc of its own request.
    if (!r->has_members) {
        r->psc = psc;
        return SOC_E_NONE;
    }
    // A full rewrite; the get and the set each take the lock.
    dsw_trunk_add_info_t t = {};
    SOC_IF_ERROR_RETURN(dsw_trunk_get(unit, tid, &t));
    // The record is not changed here: dsw_esw_trunk_set stores the new psc once the chip layer has
    // accepted it.
    t.psc = psc;
    SOC_IF_ERROR_RETURN(dsw_trunk_set(unit, tid, &t));
    return SOC_E_NONE;
}

// Makes its checks one by one and not through trunk_check, because a free id still has to write 0
// to *psc before it reports not found.
int dsw_esw_trunk_psc_get(int unit, int tid, int *psc) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    SOC_IF_ERROR_RETURN(id_check(unit, tid));
    if (psc == nullptr) return SOC_E_PARAM;
    const dsw_trunk_record_t &r = trunk_info[unit].records[tid];
    if (r.trunk_id == -1) {
        *psc = 0;
        return SOC_E_NOT_FOUND;
    }
    *psc = r.psc;
    return SOC_E_NONE;
}

int dsw_esw_trunk_chip_info_get(int unit, dsw_trunk_chip_info_t *ta_info) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (ta_info == nullptr) return SOC_E_PARAM;
    const dsw_trunk_unit_info_t &ti = trunk_info[unit];
    // Fabric ids start where the ordinary ones end: 32 ordinary and 4 fabric trunks would give the
    // ranges 0 to 31 and 32 to 35. An absent kind has -1 for both ends.
    const int g = ti.group_count, f = ti.fabric_group_count;
    ta_info->group_count = g;
    ta_info->id_min = g >= 1 ? 0 : -1;
    ta_info->id_max = g >= 1 ? g - 1 : -1;
    ta_info->ports_max = ti.ports_max;
    ta_info->fabric_id_min = f >= 1 ? g : -1;
    ta_info->fabric_id_max = f >= 1 ? g + f - 1 : -1;
    ta_info->fabric_ports_max = ti.fabric_ports_max;
    return SOC_E_NONE;
}

int dsw_esw_trunk_set(int unit, int tid, dsw_trunk_add_info_t *add_info) {
    SOC_IF_ERROR_RETURN(trunk_check(unit, tid));
    if (add_info == nullptr) return SOC_E_PARAM;
    const dsw_trunk_unit_info_t &ti = trunk_info[unit];
    // The kind of trunk, told by its id, decides the limit. An empty member list is refused, so
    // members are removed altogether through destroy.
    const int max = tid < ti.group_count ? ti.ports_max : ti.fabric_ports_max;
    if (add_info->member_count < 1 || add_info->member_count > max) return SOC_E_PARAM;
    dsw_trunk_record_t *r = &ti.records[tid];
    return locked(unit, [&] {
        const int rv = _mdsw_call<&mdsw_driver_t::mdsw_trunk_set>(unit, tid, add_info);
        // The record follows the hardware: psc and has_members change only after the chip layer
        // succeeds, and a failed set leaves them as they were.
        if (rv >= 0) {
            r->psc = add_info->psc;
            r->has_members = 1;
        }
        return rv;
    });
}

int dsw_esw_trunk_get(int unit, int tid, dsw_trunk_add_info_t *t_data) {
    SOC_IF_ERROR_RETURN(trunk_check(unit, tid));
    if (t_data == nullptr) return SOC_E_PARAM;
    // Resets the caller's structure first, so nothing it held before is mixed into the answer.
    dsw_trunk_add_info_t_init(t_data);
    return locked(unit,
                  [&] { return _mdsw_call<&mdsw_driver_t::mdsw_trunk_get>(unit, tid, t_data); });
}

int dsw_esw_trunk_destroy(int unit, int tid) {
    SOC_IF_ERROR_RETURN(trunk_check(unit, tid));
    dsw_trunk_record_t *r = &trunk_info[unit].records[tid];
    // A trunk that never got members has nothing in the hardware, so freeing the id is enough;
    // claim resets the psc on the next use.
    if (!r->has_members) {
        r->trunk_id = -1;
        return SOC_E_NONE;
    }
    return locked(unit, [&] {
        const int rv = _mdsw_call<&mdsw_driver_t::mdsw_trunk_destroy>(unit, tid);
        // A failed chip layer keeps the trunk with its members, so that a retry finishes the
        // work (the old members' source-trunk entries would otherwise stay behind).
        if (rv >= 0) record_reset(r);
        return rv;
    });
}

int dsw_esw_trunk_mcast_join(int unit, int tid, dsw_vlan_t vid, dsw_mac_t mac) {
    SOC_IF_ERROR_RETURN(trunk_check(unit, tid));
    // Without members there is no port to join, which counts as success.
    if (!trunk_info[unit].records[tid].has_members) return SOC_E_NONE;
    return locked(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_trunk_mcast_join>(unit, tid, vid, mac);
    });
}

// Adds to the bitmap the members of each trunk that shares a port with it. With port 1 given and a
// trunk of ports 1 and 2, the result holds both. On units without this kind of trunk, or before
// init, the bitmap is returned unchanged with success.
int dsw_esw_trunk_bitmap_expand(int unit, pbmp_t *pbmp_ptr) {
    if (pbmp_ptr == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_unit(unit) || !chip_is(unit, kZirSwitch) || init_check(unit) < 0) {
        return SOC_E_NONE;
    }
    const pbmp_t st = SOC_INFO(unit).st.bitmap;
    bool stack = false, other = false;
    // Finds out whether the bitmap has stacking ports, other ports or both; a mixture is refused
    // below.
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
        stack = stack || (pbmp_ptr->pbits[w] & st.pbits[w]) != 0;
        other = other || (pbmp_ptr->pbits[w] & ~st.pbits[w]) != 0;
    }
    if (stack && other) return SOC_E_PARAM;
    // Only stacking ports: the fabric trunks expand them, and this chip has none.
    if (stack && chip_is(unit, kDov3)) return SOC_E_NONE;
    return locked(unit, [&] {
        for (int i = 0; i < trunk_info[unit].group_count; ++i) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_BITMAPm, COPYNO_ALL, i, e));
            const pbmp_t members = trunk_bitmap_read(e, unit);
            bool shares = false;
            for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
                shares = shares || (members.pbits[w] & pbmp_ptr->pbits[w]) != 0;
            }
            if (!shares) continue;
            // The bitmap grows during the walk, so ports added by one trunk also count when later
            // trunks are tested. A failed read ends the walk and leaves the ports added so far.
            for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) pbmp_ptr->pbits[w] |= members.pbits[w];
        }
        return SOC_E_NONE;
    });
}

int dsw_esw_trunk_egress_set(int unit, int, pbmp_t) {
    // An uninitialised module is reported as such before the missing feature; the override
    // routines below keep the same order.
    SOC_IF_ERROR_RETURN(init_check(unit));
    return SOC_E_UNAVAIL;  // no TRUNK_EGR_MASK (feature trunk_egress) on this chip
}

int dsw_esw_trunk_egress_get(int unit, int, pbmp_t *) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return SOC_E_UNAVAIL;
}

// The fabric trunk overrides need hg_trunk_override, which this chip lacks.
namespace {
int override_unavailable(int unit) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return SOC_E_UNAVAIL;
}
}  // namespace

int dsw_esw_trunk_override_ucast_set(int unit, int, int, int, int) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_ucast_get(int unit, int, int, int, int *) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_mcast_set(int unit, int, int, int, int) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_mcast_get(int unit, int, int, int, int *) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_ipmc_set(int unit, int, int, int, int) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_ipmc_get(int unit, int, int, int, int *) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_vlan_set(int unit, int, int, dsw_vlan_t, int) {
    return override_unavailable(unit);
}
int dsw_esw_trunk_override_vlan_get(int unit, int, int, dsw_vlan_t, int *) {
    return override_unavailable(unit);
}

int dsw_esw_trunk_pool_set(int, int, int, int, const int *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_trunk_pool_get(int, int, int, int *, int *) {
    return SOC_E_UNAVAIL;
}

// Looks up the trunk of a module and port. The pair is mapped first, and the range checks and the
// chip lookup use the mapped values.
int dsw_esw_trunk_find(int unit, int modid, int port, int *tid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (tid == nullptr) return SOC_E_PARAM;
    int mod = modid, p = port;
    SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_SET, modid, port, &mod, &p));
    const soc_info_t &si = SOC_INFO(unit);
    if (mod < 0 || mod > si.modid_max) return SOC_E_BADID;
    if (p < 0 || p > si.port_addr_max) return SOC_E_PORT;
    if (chip_is(unit, kSwFailover)) return _dsw_dov3_trunk_get_port_property(unit, mod, p, tid);
    const dsw_trunk_unit_info_t &ti = trunk_info[unit];
    // For chips without that lookup, each trunk in use is read and its members searched. A trunk
    // whose read fails is passed over, so one bad entry does not end the search.
    for (int i = 0; i < ti.group_count + ti.fabric_group_count; ++i) {
        if (ti.records[i].trunk_id == -1) continue;
        dsw_trunk_add_info_t t = {};
        if (dsw_trunk_get(unit, i, &t) < 0) continue;
        // Bounded by the member count and by 8, the ports_max that init sets for ordinary trunks.
        for (int k = 0; k < t.member_count && k < 8; ++k) {
            // Compares with the caller's own modid and port, not with the mapped pair.
            if (t.member_module[k] == modid && t.member_port[k] == port) {
                *tid = i;
                return SOC_E_NONE;
            }
        }
    }
    return SOC_E_NOT_FOUND;
}
