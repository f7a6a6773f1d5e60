// The trunk chip layer (slots 27 to 30): members into TRUNK_GROUP's eight slots and
// TRUNK_BITMAP, the source-trunk map, the non-unicast block masks that let one member carry each
// non-unicast frame, and the software failover block whose port marks answer find. This chip has
// no fabric trunks, no trunk egress masks, no port failover and no learn limits, so those steps
// are absent.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/mdsw.h"
#include "dsw/port/port.h"
#include "dsw/stk.h"
#include "dsw/switch_control.h"
#include "dsw/trunk.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr uint32_t kDov3 = 0x3ff200;
constexpr int kSlots = 8;
constexpr int kMarks = 55;  // local ports 0 to 54

// The software failover block: byte 0 the own module id, bytes 1 to 55 the marks of ports 0 to
// 54 (0 none, t+1 front-panel trunk t, 200+h fabric trunk h), then the trunk records.
struct swfail_trunk_t {
    uint8_t rtag;
    uint8_t count;
    uint16_t members[kSlots];  // module id x 256 + port
};
struct swfail_t {
    uint8_t my_modid;
    uint8_t marks[kMarks];
    swfail_trunk_t trunks[136];
};

swfail_t *dov3_trunk_swfail[DSW_MAX_CHIP_UNITS];

constexpr soc_field_t kPortF[kSlots] = {PORT0f, PORT1f, PORT2f, PORT3f,
                                        PORT4f, PORT5f, PORT6f, PORT7f};
constexpr soc_field_t kModF[kSlots] = {MODULE0f, MODULE1f, MODULE2f, MODULE3f,
                                       MODULE4f, MODULE5f, MODULE6f, MODULE7f};

void pbmp_add(pbmp_t *p, int port) {
    p->pbits[port / 32] |= 1u << (port % 32);
}
bool pbmp_has(const pbmp_t &p, int port) {
    return (p.pbits[port / 32] >> (port % 32)) & 1u;
}
bool pbmp_none(const pbmp_t &p) {
    return (p.pbits[0] | p.pbits[1]) == 0;
}

// A 54-bit bitmap field as its two halves.
struct Member {
    int mod;
    int port;
};

// The distinct (module, port) pairs of a TRUNK_GROUP entry in slot order.
int distinct_members(int unit, const uint32_t *e, Member out[kSlots]) {
    int n = 0;
    for (int k = 0; k < kSlots; ++k) {
        const Member m = {int(soc_mem_field32_get(unit, TRUNK_GROUPm, e, kModF[k])),
                          int(soc_mem_field32_get(unit, TRUNK_GROUPm, e, kPortF[k]))};
        bool seen = false;
        for (int i = 0; i < n; ++i) seen = seen || (out[i].mod == m.mod && out[i].port == m.port);
        if (!seen) out[n++] = m;
    }
    return n;
}

// Designation for d = -1: every position; each member's module id must be one of 0 to 127.
int nuc_tpbm_get(int unit, int count, const int *modules, uint32_t *mask) {
    *mask = 1;
    for (int i = 0; i < count; ++i) {
        int type = 0;
        SOC_IF_ERROR_RETURN(_dsw_switch_module_type_get(unit, modules[i], &type));
    }
    *mask = count >= 32 ? 0xffffffffu : (1u << count) - 1u;
    return SOC_E_NONE;
}

// Rewrites the 16 block-mask entries: the trunk's old local ports leave, its new ones are
// blocked, and each entry whose designated position is local opens the next designated local
// port in ascending port order.
int block_mask(int unit, const pbmp_t &old_ports, const pbmp_t &new_ports, const pbmp_t &designated,
               uint32_t position_mask, int designated_count) {
    if ((SOC_INFO(unit).chip & kDov3) == 0) return SOC_E_NONE;
    int list[kSlots];
    int n = 0;
    for (int p = 0; p < 64 && n < kSlots; ++p) {
        if (pbmp_has(designated, p)) list[n++] = p;
    }
    const soc_mem_t mem = NONUCAST_TRUNK_BLOCK_MASKm;
    soc_mem_lock(unit, mem);
    int rv = SOC_E_NONE;
    int handed = 0;
    const int lo = soc_mem_info(unit, mem)->index_min, hi = SOC_MEM_INDEX_MAX(unit, mem);
    for (int e = lo; e <= hi && rv >= 0; ++e) {
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, mem, COPYNO_ALL, e, entry);
        if (rv < 0) break;
        const pbmp_t was = _dsw_mem_pbmp_get(unit, mem, entry, BLOCK_MASK_LOf, BLOCK_MASK_HIf);
        pbmp_t mask = was;
        for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
            mask.pbits[w] = (mask.pbits[w] & ~old_ports.pbits[w]) | new_ports.pbits[w];
        }
        if (n > 0 && designated_count > 0 && ((position_mask >> (e % designated_count)) & 1u)) {
            const int open = list[handed % n];
            mask.pbits[open / 32] &= ~(1u << (open % 32));
            ++handed;
        }
        if (mask.pbits[0] == was.pbits[0] && mask.pbits[1] == was.pbits[1]) continue;
        _dsw_mem_pbmp_set(unit, mem, entry, BLOCK_MASK_LOf, BLOCK_MASK_HIf, mask);
        rv = soc_mem_write(unit, mem, COPYNO_ALL, e, entry);
    }
    soc_mem_unlock(unit, mem);
    return rv;
}

// The block and marks of front-panel trunk t after a set or destroy.
int swfailover_set(int unit, int my_modid, int tid, int rtag, int count, const Member *members) {
    swfail_t *sw = dov3_trunk_swfail[unit];
    if (sw == nullptr) return SOC_E_INIT;
    sw->my_modid = uint8_t(my_modid);
    swfail_trunk_t &t = sw->trunks[tid];
    t.rtag = uint8_t(rtag);
    t.count = uint8_t(count);
    pbmp_t local = {};
    for (int i = 0; i < count && i < kSlots; ++i) {
        t.members[i] = uint16_t(members[i].mod << 8 | members[i].port);
        if (members[i].mod == my_modid) pbmp_add(&local, members[i].port);
    }
    const uint8_t mark = uint8_t(tid + 1);
    for (int p = 0; p < kMarks; ++p) {
        if (pbmp_has(local, p)) {
            sw->marks[p] = mark;
        } else if (sw->marks[p] == mark) {
            sw->marks[p] = 0;
        }
    }
    return SOC_E_NONE;
}

bool fabric_id(int unit, int tid, int *first) {
    dsw_trunk_chip_info_t ci = {};
    if (dsw_trunk_chip_info_get(unit, &ci) < 0) return false;
    *first = ci.fabric_id_min;
    return ci.fabric_id_min >= 0 && tid >= ci.fabric_id_min;
}

// The hash code of a criterion (1 to 6 as they are; 8 and 9 with their features), or -4.
int hash_code(int unit, int psc) {
    if (psc >= 1 && psc <= 6) return psc;
    if (psc == 8 && soc_feature(unit, soc_feature_port_trunk_index)) return 7;
    if (psc == 9 && soc_feature(unit, soc_feature_port_flow_hash)) return 7;
    return SOC_E_PARAM;
}

}  // namespace

int _dsw_dov3_trunk_set_port_property(int unit, int mod, int port, int tid) {
    const soc_mem_t mem = SOURCE_TRUNK_MAP_TABLEm;
    const int index = mod << 6 | port;
    const uint32_t type = tid < 0 ? 0 : 1, tgid = tid < 0 ? 0 : uint32_t(tid);
    soc_mem_lock(unit, mem);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    int rv = soc_mem_read(unit, mem, COPYNO_ALL, index, e);
    if (rv >= 0 && (soc_mem_field32_get(unit, mem, e, PORT_TYPEf) != type ||
                    soc_mem_field32_get(unit, mem, e, TGIDf) != tgid)) {
        soc_mem_field32_set(unit, mem, e, PORT_TYPEf, type);
        soc_mem_field32_set(unit, mem, e, TGIDf, tgid);
        rv = soc_mem_write(unit, mem, COPYNO_ALL, index, e);
    }
    soc_mem_unlock(unit, mem);
    return rv < 0 ? rv : SOC_E_NONE;
}

int _dsw_dov3_trunk_get_port_property(int unit, int mod, int port, int *tid) {
    if ((SOC_INFO(unit).chip & kDov3) == 0) return SOC_E_UNAVAIL;
    const swfail_t *sw = dov3_trunk_swfail[unit];
    if (sw == nullptr) return SOC_E_INIT;
    *tid = -1;
    // The marks cover this unit's own ports 0 to 54 only.
    if (mod != sw->my_modid || port < 0 || port >= kMarks) return SOC_E_NOT_FOUND;
    const int v = sw->marks[port];
    if (v == 0) return SOC_E_NOT_FOUND;
    *tid = v < 200 ? v - 1 : v - 200;
    return SOC_E_NONE;
}

int _dsw_dov3_trunk_swfailover_init(int unit) {
    if (dov3_trunk_swfail[unit] == nullptr) {
        dov3_trunk_swfail[unit] =
            static_cast<swfail_t *>(sal_alloc(sizeof(swfail_t), "_dov3_trunk_swfail"));
        if (dov3_trunk_swfail[unit] == nullptr) return SOC_E_MEMORY;
    }
    std::memset(dov3_trunk_swfail[unit], 0, sizeof(swfail_t));
    return SOC_E_NONE;
}

void _dsw_dov3_trunk_swfailover_detach(int unit) {
    if (dov3_trunk_swfail[unit] != nullptr) sal_free(dov3_trunk_swfail[unit]);
    dov3_trunk_swfail[unit] = nullptr;
}

int dsw_dov3_trunk_set(int unit, int tid, dsw_trunk_add_info_t *add_info) {
    dsw_trunk_record_t *r = _dsw_trunk_record(unit, tid);
    if (r == nullptr) return SOC_E_INIT;
    const int count = add_info->member_count;
    // 1. One designation for all three kinds of non-unicast traffic.
    const int d = add_info->dlf_member;
    if (add_info->mc_member != d || add_info->ipmc_member != d || d >= count) return SOC_E_PARAM;
    r->dlf_member = r->mc_member = r->ipmc_member = d;
    // 2. The designated positions.
    uint32_t positions = 0;
    if (d == -1) {
        SOC_IF_ERROR_RETURN(nuc_tpbm_get(unit, count, add_info->member_module, &positions));
    } else if (d >= 0) {
        positions = 1u << (d % 32);
    } else {
        return SOC_E_PARAM;
    }
    // 3. The hash code.
    if (add_info->psc <= 0) add_info->psc = 3;
    const int rtag = hash_code(unit, add_info->psc);
    if (rtag < 0) return rtag;
    r->rtag = rtag;
    // 4. Fabric ids have their own layer, absent here.
    int first_fabric = -1;
    if (fabric_id(unit, tid, &first_fabric)) return SOC_E_UNAVAIL;
    // 5, 6. The members, mapped and checked.
    int my_modid = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &my_modid));
    const soc_info_t &si = SOC_INFO(unit);
    const swfail_t *sw = dov3_trunk_swfail[unit];
    Member members[kSlots] = {};
    pbmp_t new_local = {}, designated_local = {};
    uint32_t local_positions = 0;
    int designated = 0;
    for (int i = 0; i < count; ++i) {
        int mod = 0, port = 0;
        SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_SET, add_info->member_module[i],
                                               add_info->member_port[i], &mod, &port));
        if (mod < 0 || mod > si.modid_max) return SOC_E_BADID;
        if (port < 0 || port > si.port_addr_max) return SOC_E_PORT;
        const bool is_designated = (positions >> i) & 1u;
        if (mod == my_modid) {
            if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
            if (!IS_E_PORT(unit, port)) return SOC_E_PARAM;
            // The chip keeps one trunk per source port: a port of another trunk is refused before
            // anything is written.
            if (sw != nullptr && port < kMarks && sw->marks[port] != 0 &&
                sw->marks[port] != uint8_t(tid + 1)) {
                return SOC_E_EXISTS;
            }
            pbmp_add(&new_local, port);
            if (is_designated) {
                pbmp_add(&designated_local, port);
                local_positions |= 1u << designated;
            }
        }
        if (is_designated) ++designated;
        members[i] = {mod, port};
    }
    // 7. The old members leave the source-trunk map.
    pbmp_t old_local = {};
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    if (r->has_members) {
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_GROUPm, COPYNO_ALL, tid, e));
        for (int k = 0; k < kSlots; ++k) {
            const int mod = int(soc_mem_field32_get(unit, TRUNK_GROUPm, e, kModF[k]));
            const int port = int(soc_mem_field32_get(unit, TRUNK_GROUPm, e, kPortF[k]));
            if (mod == my_modid) pbmp_add(&old_local, port);
            SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_set_port_property(unit, mod, port, -1));
        }
    }
    // 9. The slots cycle through the members; the new members enter the source-trunk map.
    std::memset(e, 0, sizeof(e));
    soc_mem_field32_set(unit, TRUNK_GROUPm, e, RTAGf, uint32_t(rtag));
    for (int k = 0; k < kSlots; ++k) {
        const Member &m = members[k % count];
        soc_mem_field32_set(unit, TRUNK_GROUPm, e, kModF[k], uint32_t(m.mod));
        soc_mem_field32_set(unit, TRUNK_GROUPm, e, kPortF[k], uint32_t(m.port));
        if (k < count)
            SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_set_port_property(unit, m.mod, m.port, tid));
    }
    // 10, 11. TRUNK_BITMAP, then TRUNK_GROUP.
    uint32_t b[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_BITMAPm, COPYNO_ALL, tid, b));
    _dsw_mem_pbmp_set(unit, TRUNK_BITMAPm, b, TRUNK_BITMAP_LOf, TRUNK_BITMAP_HIf, new_local);
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, TRUNK_BITMAPm, COPYNO_ALL, tid, b));
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, TRUNK_GROUPm, COPYNO_ALL, tid, e));
    // 12. The block masks.
    if (!pbmp_none(old_local) || !pbmp_none(new_local)) {
        SOC_IF_ERROR_RETURN(
            block_mask(unit, old_local, new_local, designated_local, local_positions, designated));
    }
    // 15. The software failover state.
    return swfailover_set(unit, my_modid, tid, rtag, count, members);
}

int dsw_dov3_trunk_get(int unit, int tid, dsw_trunk_add_info_t *t_data) {
    const dsw_trunk_record_t *r = _dsw_trunk_record(unit, tid);
    if (r == nullptr) return SOC_E_INIT;
    t_data->psc = r->psc;
    t_data->dlf_member = r->dlf_member;
    t_data->mc_member = r->mc_member;
    t_data->ipmc_member = r->ipmc_member;
    t_data->member_count = 0;
    if (!r->has_members) return SOC_E_NONE;
    int first_fabric = -1;
    if (fabric_id(unit, tid, &first_fabric)) return SOC_E_UNAVAIL;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_GROUPm, COPYNO_ALL, tid, e));
    Member kept[kSlots];
    const int n = distinct_members(unit, e, kept);
    for (int i = 0; i < n; ++i) {
        SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_GET, kept[i].mod, kept[i].port,
                                               &t_data->member_module[i], &t_data->member_port[i]));
    }
    t_data->member_count = n;
    return SOC_E_NONE;
}

int dsw_dov3_trunk_destroy(int unit, int tid) {
    dsw_trunk_record_t *r = _dsw_trunk_record(unit, tid);
    if (r == nullptr) return SOC_E_INIT;
    int first_fabric = -1;
    if (fabric_id(unit, tid, &first_fabric)) return SOC_E_UNAVAIL;
    int my_modid = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &my_modid));
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_GROUPm, COPYNO_ALL, tid, e));
    Member old[kSlots];
    const int n = distinct_members(unit, e, old);
    pbmp_t old_local = {};
    for (int i = 0; i < n; ++i) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_set_port_property(unit, old[i].mod, old[i].port, -1));
        if (old[i].mod == my_modid) pbmp_add(&old_local, old[i].port);
    }
    if (!pbmp_none(old_local)) {
        SOC_IF_ERROR_RETURN(block_mask(unit, old_local, pbmp_t{}, pbmp_t{}, 0, 0));
    }
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, TRUNK_BITMAPm, COPYNO_ALL, tid,
                                      soc_mem_info(unit, TRUNK_BITMAPm)->null_entry));
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, TRUNK_GROUPm, COPYNO_ALL, tid,
                                      soc_mem_info(unit, TRUNK_GROUPm)->null_entry));
    SOC_IF_ERROR_RETURN(swfailover_set(unit, my_modid, tid, 0, 0, nullptr));
    r->has_members = 0;
    return SOC_E_NONE;
}

int dsw_dov3_trunk_mcast_join(int unit, int tid, dsw_vlan_t vid, dsw_mac_t mac) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_BITMAPm, COPYNO_ALL, tid, e));
    dsw_mcast_addr_t m = {};
    std::memcpy(m.mac, mac, sizeof(dsw_mac_t));
    m.vid = vid;
    m.pbmp = _dsw_mem_pbmp_get(unit, TRUNK_BITMAPm, e, TRUNK_BITMAP_LOf, TRUNK_BITMAP_HIf);
    return dsw_mcast_port_add(unit, &m);
}
