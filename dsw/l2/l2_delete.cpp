// The L2 delete-by layer: deletes by port, VLAN, trunk, VLAN and port, VLAN and trunk through the
// chip's per-port age engine with the change-notification shadow brought into line, and by MAC
// address (and port) and of every group address through a scan of L2X in DMA chunks.
#include <cstring>

#include "dsw/l2/l2.h"
#include "dsw/stk.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

constexpr int kForever = -1;
constexpr int kDefaultChunk = 64;

enum PpaMode : uint32_t { kModePort = 0, kModeVlan = 1, kModeVlanPort = 2 };
enum SyncKind { kSyncPort, kSyncVlan, kSyncTrunk, kSyncVlanPort };

// The aging engine's request: the selection of one PPA_MODE.
struct AgeRequest {
    PpaMode mode;
    SyncKind sync;
    int vid = 0;
    int mod = 0;
    int port = 0;  // a port, or the trunk encoding
    int tid = -1;  // the caller's trunk id for the shadow
};

// A module and port of the caller into the chip's: a negative module is the unit's own.
int own_module(int unit, int *mod, int *port) {
    if (*mod < 0) {
        (void)dsw_stk_my_modid_get(unit, mod);
        return SOC_E_NONE;
    }
    return dsw_stk_modmap_map(unit, DSW_STK_MODMAP_SET, *mod, *port, mod, port);
}

// The engine's trunk encoding: the low six bits with the trunk bit in TGID_PORT, the next two in
// MODULE_ID; -4 for an id outside eight bits.
int trunk_encode(int unit, int tid, int *mod, int *port) {
    const int bit = SOC_INFO(unit).trunk_bit_pos;
    const int low = (1 << bit) - 1;
    if (tid < 0 || (tid & ~(low | 0xc0)) != 0) return SOC_E_PARAM;
    *port = (tid & low) | (1 << bit);
    *mod = (tid & 0xc0) >> bit;
    return SOC_E_NONE;
}

int age_delete(int unit, const AgeRequest &r, uint32_t flags) {
    uint32_t value = 0;
    soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &value, EXCL_STATICf,
                      (flags & DSW_L2_DELETE_STATIC) ? 0u : 1u);
    soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &value, PPA_MODEf, r.mode);
    if (r.mode != kModePort) {
        soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &value, VLAN_IDf, uint32_t(r.vid));
    }
    if (r.mode != kModeVlan) {
        soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &value, MODULE_IDf, uint32_t(r.mod));
        soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &value, TGID_PORTf, uint32_t(r.port));
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    if (sal_mutex_take(soc->l2x_del_sync, kForever) < 0) return SOC_E_RESOURCE;
    int rv = soc_l2x_port_age(unit, value);
    if (rv >= 0) {
        const uint32_t statics = flags & DSW_L2_DELETE_STATIC;
        switch (r.sync) {
            case kSyncPort:
                rv = soc_l2x_sync_delete_by_port(unit, r.mod, r.port, statics);
                break;
            case kSyncVlan:
                rv = soc_l2x_sync_delete_by_vlan(unit, r.vid, statics);
                break;
            case kSyncTrunk:
                rv = soc_l2x_sync_delete_by_trunk(unit, r.tid, statics);
                break;
            case kSyncVlanPort:
                rv = soc_l2x_sync_delete_by_vlan_port(unit, r.vid, r.mod, r.port, statics);
                break;
        }
    }
    sal_mutex_give(soc->l2x_del_sync);
    // The engine's deletes give back the MAC_BLOCK references of the entries it removed.
    _dsw_fb_mac_block_reclaim(unit);
    return rv;
}

// "l2delete_chunks": below 1 it is the default.
int chunk_entries(int unit) {
    const int n = soc_property_get(unit, "l2delete_chunks", kDefaultChunk);
    return n < 1 ? kDefaultChunk : n;
}

// Every valid entry that `match` selects (statics only with flag 1) deleted by its key, chunk
// by chunk. `locked`: under the L2X table lock, with "l2xmsg delete sync" around each delete and
// the shadow told; else neither (the multicast delete of the L2 multicast init).
template <typename Match>
int scan_delete(int unit, uint32_t flags, bool locked, Match match) {
    const int n = chunk_entries(unit);
    const int words = SOC_MEM_WORDS(unit, L2Xm);
    auto *buf = static_cast<uint32_t *>(
        soc_cm_salloc(unit, n * words * int(sizeof(uint32_t)), "l2del_chunk"));
    if (buf == nullptr) return SOC_E_MEMORY;
    const soc_mem_info_t *mi = soc_mem_info(unit, L2Xm);
    soc_control_t *soc = SOC_CONTROL(unit);
    if (locked) soc_mem_lock(unit, L2Xm);
    int rv = SOC_E_NONE;
    for (int base = mi->index_min; base <= mi->index_max && rv >= 0; base += n) {
        const int top = base + n - 1 < mi->index_max ? base + n - 1 : mi->index_max;
        rv = soc_mem_read_range(unit, L2Xm, COPYNO_ALL, base, top, buf);
        for (int i = 0; rv >= 0 && i <= top - base; ++i) {
            uint32_t *e = buf + i * words;
            if (!soc_mem_field32_get(unit, L2Xm, e, VALIDf)) continue;
            if (!(flags & DSW_L2_DELETE_STATIC) && soc_mem_field32_get(unit, L2Xm, e, STATIC_BITf))
                continue;
            if (!match(e)) continue;
            if (!locked) {
                rv = soc_mem_delete(unit, L2Xm, COPYNO_ALL, e);
                continue;
            }
            if (sal_mutex_take(soc->l2x_del_sync, kForever) < 0) {
                rv = SOC_E_RESOURCE;
                break;
            }
            rv = soc_mem_delete(unit, L2Xm, COPYNO_ALL, e);
            if (rv >= 0) rv = soc_l2x_sync_delete(unit, e, base + i);
            sal_mutex_give(soc->l2x_del_sync);
        }
    }
    if (locked) soc_mem_unlock(unit, L2Xm);
    soc_cm_sfree(unit, buf);
    _dsw_fb_mac_block_reclaim(unit);
    return rv;
}

bool mac_equal(int unit, const uint32_t *e, const uint8_t *mac) {
    uint8_t m[6];
    soc_mem_mac_addr_get(unit, L2Xm, e, MAC_ADDRf, m);
    return std::memcmp(m, mac, 6) == 0;
}

}  // namespace

int dsw_vuvaz_l2_addr_delete_by_port(int unit, int mod, int port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(own_module(unit, &mod, &port));
    if (mod < 0 || mod > SOC_INFO(unit).modid_max) return SOC_E_BADID;
    if (port < 0 || port > SOC_INFO(unit).port_addr_max) return SOC_E_PORT;
    AgeRequest r{kModePort, kSyncPort};
    r.mod = mod;
    r.port = port;
    return age_delete(unit, r, flags);
}

int dsw_vuvaz_l2_addr_delete_by_mac(int unit, dsw_mac_t mac, uint32_t flags) {
    return scan_delete(unit, flags, true,
                       [&](const uint32_t *e) { return mac_equal(unit, e, mac); });
}

int dsw_vuvaz_l2_addr_delete_by_vlan(int unit, dsw_vlan_t vid, uint32_t flags) {
    if (vid > 4095) return SOC_E_PARAM;
    AgeRequest r{kModeVlan, kSyncVlan};
    r.vid = vid;
    return age_delete(unit, r, flags);
}

int dsw_vuvaz_l2_addr_delete_by_trunk(int unit, int tid, uint32_t flags) {
    AgeRequest r{kModePort, kSyncTrunk};
    SOC_IF_ERROR_RETURN(trunk_encode(unit, tid, &r.mod, &r.port));
    r.tid = tid;
    return age_delete(unit, r, flags);
}

int dsw_vuvaz_l2_addr_delete_by_mac_port(int unit, dsw_mac_t mac, int mod, int port,
                                         uint32_t flags) {
    SOC_IF_ERROR_RETURN(own_module(unit, &mod, &port));
    const uint32_t trunk_bit = 1u << SOC_INFO(unit).trunk_bit_pos;
    return scan_delete(unit, flags, true, [&](const uint32_t *e) {
        const uint32_t tgid_port = soc_mem_field32_get(unit, L2Xm, e, TGID_PORTf);
        return mac_equal(unit, e, mac) &&
               soc_mem_field32_get(unit, L2Xm, e, MODULE_IDf) == uint32_t(mod) &&
               (tgid_port & trunk_bit) == 0 && tgid_port == uint32_t(port);
    });
}

namespace {

// The VLAN with a module and port, or with a trunk's encoding (tid the trunk id, else -1).
int delete_by_vlan_port(int unit, int vid, int mod, int port, int tid, uint32_t flags) {
    if (vid > 4095) return SOC_E_PARAM;
    AgeRequest r{kModeVlanPort, kSyncVlanPort};
    r.vid = vid;
    r.mod = mod;
    r.port = port;
    r.tid = tid;
    return age_delete(unit, r, flags);
}

}  // namespace

int dsw_vuvaz_l2_addr_delete_by_vlan_port(int unit, dsw_vlan_t vid, int mod, int port,
                                          uint32_t flags) {
    const soc_info_t &si = SOC_INFO(unit);
    if (mod > si.modid_max) return SOC_E_PARAM;
    if (port >= (1 << si.trunk_bit_pos)) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(own_module(unit, &mod, &port));
    if (mod < 0 || mod > si.modid_max) return SOC_E_BADID;
    if (port < 0 || port > si.port_addr_max) return SOC_E_PORT;
    return delete_by_vlan_port(unit, vid, mod, port, -1, flags);
}

int dsw_vuvaz_l2_addr_delete_by_vlan_trunk(int unit, dsw_vlan_t vid, int tid, uint32_t flags) {
    int mod = 0, port = 0;
    SOC_IF_ERROR_RETURN(trunk_encode(unit, tid, &mod, &port));
    return delete_by_vlan_port(unit, vid, mod, port, tid, flags);
}

int dsw_vuvaz_l2_addr_delete_mcast(int unit, uint32_t flags) {
    return scan_delete(unit, flags, false, [&](const uint32_t *e) {
        uint8_t m[6];
        soc_mem_mac_addr_get(unit, L2Xm, e, MAC_ADDRf, m);
        return (m[0] & 1u) != 0;
    });
}
