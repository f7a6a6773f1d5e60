// The L2 multicast module: its checks and stack-port adjustments in front of the chip layer
// (slots 34 to 41), snooping's join and leave over the public calls, and the stack update.
#include "dsw/l2/mcast.h"

#include <cstring>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/vlan/vlan.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

int mcast_initialized[DSW_MAX_CHIP_UNITS];

const dsw_mac_t kAllRouters = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02};

int init_check(int unit) {
    return unit >= 0 && unit < DSW_MAX_CHIP_UNITS && mcast_initialized[unit] ? SOC_E_NONE
                                                                             : SOC_E_INIT;
}

// The checks of the calls that take a group's record: -17 before the module's initialisation,
// then -4 for no record.
int addr_check(int unit, const dsw_mcast_addr_t *a) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return a == nullptr ? SOC_E_PARAM : SOC_E_NONE;
}

const soc_persist_t &stack(int unit) {
    return *SOC_PERSIST(unit);
}

#define MAC_FMT "%2x:%2x:%2x:%2x:%2x:%2x"
#define MAC_ARGS(m) m[0], m[1], m[2], m[3], m[4], m[5]

void record_lines(int unit, const char *what, const dsw_mcast_addr_t *a) {
    DSW_DEBUG(DSW_DBG_MCAST,
              ("MCAST %d: %s " MAC_FMT ", vid %d\n", unit, what, MAC_ARGS(a->mac), int(a->vid)));
    DSW_DEBUG(DSW_DBG_MCAST | DSW_DBG_VERBOSE,
              ("        : l2 idx %u, cos dest %d, ports 0x%x, ut 0x%x\n", unsigned(a->l2mc_index),
               a->cos_dst, unsigned(a->pbmp.pbits[0]), unsigned(a->ubmp.pbits[0])));
}

// A new group: the active stack ports join it, tagged.
void addr_update(int unit, dsw_mcast_addr_t *a) {
    a->pbmp =
        _dsw_pbmp_or(a->pbmp, _dsw_pbmp_remove(stack(unit).stk_current, stack(unit).stk_inactive));
    a->ubmp = _dsw_pbmp_remove(a->ubmp, stack(unit).stk_current);
}

// A port add or remove: its lines, then the ports given less `left_out`, and no stack port
// untagged.
void ports_update(int unit, const char *what, dsw_mcast_addr_t *a, const pbmp_t &left_out) {
    record_lines(unit, what, a);
    a->pbmp = _dsw_pbmp_remove(a->pbmp, left_out);
    a->ubmp = _dsw_pbmp_remove(a->ubmp, stack(unit).stk_current);
}

// A group's record with the one port.
dsw_mcast_addr_t one_port(const dsw_mac_t mac, dsw_vlan_t vid, int port) {
    dsw_mcast_addr_t m;
    dsw_mcast_addr_t_init(&m, mac, vid);
    m.pbmp = _dsw_pbmp_port(port);
    return m;
}

// The ports of a group, or none when the VLAN has no such group.
int group_ports(int unit, const dsw_mac_t mac, dsw_vlan_t vid, pbmp_t *ports) {
    dsw_mcast_addr_t m = {};
    const int rv = dsw_mcast_port_get(unit, const_cast<uint8_t *>(mac), vid, &m);
    *ports = rv == SOC_E_NOT_FOUND ? pbmp_t{} : m.pbmp;
    return rv == SOC_E_NOT_FOUND ? SOC_E_NONE : rv;
}

// Every valid row: plus the add set, minus the remove set.
int dov3_fb_mcast_stk_update(int unit, const pbmp_t &add, const pbmp_t &remove) {
    soc_mem_lock(unit, L2MCm);
    int rv = SOC_E_NONE, changed = 0;
    const int lo = soc_mem_info(unit, L2MCm)->index_min, hi = SOC_MEM_INDEX_MAX(unit, L2MCm);
    for (int i = lo; i <= hi; ++i) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, L2MCm, COPYNO_ALL, i, e);
        if (rv < 0) break;
        if (soc_mem_field32_get(unit, L2MCm, e, VALIDf) != 1) continue;
        const pbmp_t old = _dsw_mem_pbmp_get(unit, L2MCm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf);
        const pbmp_t now = _dsw_pbmp_remove(_dsw_pbmp_or(old, add), remove);
        if (now.pbits[0] == old.pbits[0] && now.pbits[1] == old.pbits[1]) continue;
        _dsw_mem_pbmp_set(unit, L2MCm, e, PORT_BITMAP_LOf, PORT_BITMAP_HIf, now);
        ++changed;
        rv = soc_mem_write(unit, L2MCm, COPYNO_ALL, i, e);
        if (rv < 0) break;
    }
    soc_mem_unlock(unit, L2MCm);
    if (changed > 0) {
        DSW_DEBUG(DSW_DBG_MCAST | DSW_DBG_VERBOSE,
                  ("L2MC %d: zir stk update changed %d entries\n", unit, changed));
    }
    return rv;
}

}  // namespace

int dsw_esw_mcast_init(int unit) {
    DSW_DEBUG(DSW_DBG_MCAST, ("MCAST %d: Init\n", unit));
    const int rv = _mdsw_call<&mdsw_driver_t::mdsw_mcast_init>(unit);
    if (rv >= 0 && unit >= 0 && unit < DSW_MAX_CHIP_UNITS) mcast_initialized[unit] = 1;
    return rv;
}

int dsw_esw_mcast_addr_add(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    addr_update(unit, mcaddr);
    record_lines(unit, "addr add", mcaddr);
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_addr_add>(unit, mcaddr);
}

int dsw_esw_mcast_addr_add_w_l2mcindex(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    record_lines(unit, "addr add w/ idx.", mcaddr);
    addr_update(unit, mcaddr);
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_addr_add_w_l2mcindex>(unit, mcaddr);
}

int dsw_esw_mcast_addr_remove(int unit, dsw_mac_t mac, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    DSW_DEBUG(DSW_DBG_MCAST,
              ("MCAST %d: addr remove " MAC_FMT ", vid %d\n", unit, MAC_ARGS(mac), int(vid)));
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_addr_remove>(unit, mac, vid);
}

int dsw_esw_mcast_addr_remove_w_l2mcindex(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    DSW_DEBUG(DSW_DBG_MCAST, ("MCAST %d: addr rmv w/ idx %d\n", unit, mcaddr->l2mc_index));
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_addr_remove_w_l2mcindex>(unit, mcaddr);
}

int dsw_esw_mcast_port_add(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    ports_update(unit, "port add", mcaddr, stack(unit).stk_inactive);
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_port_add>(unit, mcaddr);
}

int dsw_esw_mcast_port_remove(int unit, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    ports_update(unit, "port remove", mcaddr, stack(unit).stk_current);
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_port_remove>(unit, mcaddr);
}

int dsw_esw_mcast_port_get(int unit, dsw_mac_t mac, dsw_vlan_t vid, dsw_mcast_addr_t *mcaddr) {
    SOC_IF_ERROR_RETURN(addr_check(unit, mcaddr));
    return _mdsw_call<&mdsw_driver_t::mdsw_mcast_port_get>(unit, mac, vid, mcaddr);
}

int dsw_esw_mcast_join(int unit, dsw_mac_t mcmac, dsw_vlan_t vid, int srcport,
                       dsw_mcast_addr_t *mcaddr, pbmp_t *allrtr_pbmp) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (allrtr_pbmp != nullptr)
        SOC_IF_ERROR_RETURN(group_ports(unit, kAllRouters, vid, allrtr_pbmp));
    dsw_mcast_addr_t m = one_port(mcmac, vid, srcport);
    int result = DSW_MCAST_JOIN_UPDATED;
    int rv = dsw_mcast_port_add(unit, &m);
    if (rv == SOC_E_NOT_FOUND) {
        m = one_port(mcmac, vid, srcport);
        SOC_IF_ERROR_RETURN(dsw_mcast_addr_add(unit, &m));
        result = DSW_MCAST_JOIN_ADDED;
    } else if (rv < 0) {
        return rv;
    }
    if (mcaddr != nullptr) SOC_IF_ERROR_RETURN(dsw_mcast_port_get(unit, mcmac, vid, mcaddr));
    return result;
}

int dsw_esw_mcast_leave(int unit, dsw_mac_t mcmac, dsw_vlan_t vid, int srcport) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    dsw_mcast_addr_t m = one_port(mcmac, vid, srcport);
    SOC_IF_ERROR_RETURN(dsw_mcast_port_remove(unit, &m));
    dsw_mcast_addr_t now = {};
    SOC_IF_ERROR_RETURN(dsw_mcast_port_get(unit, mcmac, vid, &now));
    pbmp_t routers = {};
    if (group_ports(unit, kAllRouters, vid, &routers) < 0) routers = pbmp_t{};
    if (!_dsw_pbmp_empty(_dsw_pbmp_remove(now.pbmp, routers))) return DSW_MCAST_LEAVE_UPDATED;
    SOC_IF_ERROR_RETURN(dsw_mcast_addr_remove(unit, mcmac, vid));
    return DSW_MCAST_LEAVE_DELETED;
}

int dsw_esw_mcast_bitmap_max_get(int, int *max_index) {
    if (max_index != nullptr) *max_index = 0;
    return SOC_E_UNAVAIL;
}

// Bitmap groups are not offered on this chip.
int dsw_esw_mcast_bitmap_set(int, int, int, pbmp_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_mcast_bitmap_get(int, int, int, pbmp_t *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_mcast_bitmap_del(int, int, int, pbmp_t) {
    return SOC_E_UNAVAIL;
}

int _dsw_esw_mcast_stk_update(int unit, int port, uint32_t flags) {
    DSW_DEBUG(DSW_DBG_MCAST | DSW_DBG_STK,
              ("MCast %d: stk_update port %d flags 0x%x\n", unit, port, unsigned(flags)));
    const soc_persist_t &s = stack(unit);
    const pbmp_t add = _dsw_pbmp_remove(s.stk_current, s.stk_inactive);
    const pbmp_t remove =
        _dsw_pbmp_or(_dsw_pbmp_remove(s.stk_previous, s.stk_current), s.stk_inactive);
    return dov3_fb_mcast_stk_update(unit, add, remove);
}
