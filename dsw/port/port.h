// The port module of a unit: the per-port software records, the port lock, the checks every port
// operation makes, the chip-family port configuration record, and the internal routines that the
// port operations share (set-up and probing, the port-table settings, the link update and
// physical settings, the port information record).
#pragma once

#include <cstdint>
#include <mutex>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"
#include "sal/core/thread.h"
#include "soc/mac/mac.h"

constexpr int DSW_MAX_NUM_UNITS = 16;  // units the port module serves
constexpr int DSW_PORT_COUNT = 54;     // chip ports 0 to 53

// The chip layer's debug classes the port module prints under (besides DK_CM_VERBOSE, DK_CM_ERR
// and DK_CM_WARN).
constexpr uint32_t DK_CM_PORT = 0x800;
constexpr uint32_t DK_CM_LINK = 0x100000;

// The software record of one port.
struct _dsw_port_info_t {
    const mac_driver_t *mac_driver;  // null until the port's MAC is probed
    int untagged_priority;           // the untagged-priority setter's last value
    int ds_datapath;                 // DiffServ datapath of ingress rate limiting, -1 none
    int meter_cfid;                  // its meter id, -1 none
    uint8_t *vd_pbvl;                // one bit per VLAN_PROTOCOL row configured explicitly
};

// Per unit, the records of ports 0 to 53; null while the unit's port module is not initialised.
extern _dsw_port_info_t *dsw_port_info[DSW_MAX_NUM_UNITS];

// The port configuration record of the chip-family layer (slots 16 and 17).
struct dsw_port_cfg_t {
    int cpu_learn;
    int discard_mode;  // 0 none, 1 all, 2 untagged, 3 tagged
    int bpdu_drop;
    int trunk_member;
    int trunk_id;
    int trunk_aux;
    int mirror_ingress;
    int learn_mode;  // CML code
    pbmp_t vlan_port_bitmap;
    pbmp_t vlan_untagged_bitmap;
    uint16_t untagged_vid;
    int l3_flags;  // bit 0 IPv4, bit 1 IPv6
    int untagged_prio;
    int map_tag_priority;
    int dscp_mode;
    int dscp_value;
    int ingress_filter;
    int dscp_trust;
    int port_bridge;
    int nni_port;
    int urpf_mode;
    int urpf_default_route_check;
};

// Discard modes, learn flags, VLAN membership flags, spanning-tree states.
constexpr int DSW_PORT_DISCARD_NONE = 0;
constexpr int DSW_PORT_DISCARD_ALL = 1;
constexpr int DSW_PORT_DISCARD_UNTAG = 2;
constexpr int DSW_PORT_DISCARD_TAG = 3;
constexpr uint32_t DSW_PORT_LEARN_ARL = 0x1;
constexpr uint32_t DSW_PORT_LEARN_CPU = 0x2;
constexpr uint32_t DSW_PORT_LEARN_FWD = 0x4;
constexpr uint32_t DSW_PORT_VLAN_MEMBER_INGRESS = 0x1;
constexpr uint32_t DSW_PORT_VLAN_MEMBER_EGRESS = 0x2;
constexpr int DSW_STG_STP_DISABLE = 0;
constexpr int DSW_STG_STP_BLOCK = 1;
constexpr int DSW_STG_STP_FORWARD = 4;
constexpr int DSW_PORT_PFM_FLOOD_NONE = 2;
constexpr dsw_vlan_t DSW_VLAN_NONE = 4096;

// Port ability bits.
constexpr uint32_t DSW_PORT_ABIL_10MB = 0x3;
constexpr uint32_t DSW_PORT_ABIL_100MB = 0xc;
constexpr uint32_t DSW_PORT_ABIL_1000MB = 0x30;
constexpr uint32_t DSW_PORT_ABIL_2500MB = 0xc0;
constexpr uint32_t DSW_PORT_ABIL_10GB = 0x300;
constexpr uint32_t DSW_PORT_ABIL_PAUSE_TX = 0x400;
constexpr uint32_t DSW_PORT_ABIL_PAUSE_RX = 0x800;
constexpr uint32_t DSW_PORT_ABIL_MII = 0x4000;
constexpr uint32_t DSW_PORT_ABIL_GMII = 0x8000;
constexpr uint32_t DSW_PORT_ABIL_XGMII = 0x20000;
constexpr uint32_t DSW_PORT_ABIL_LB_MAC = 0x40000;
constexpr uint32_t DSW_PORT_ABIL_LB_NONE = 0x80000;
constexpr uint32_t DSW_PORT_ABIL_LB_PHY = 0x100000;
constexpr uint32_t DSW_PORT_ABIL_AN = 0x200000;
constexpr uint32_t DSW_PORT_ABIL_12GB = 0xc00000;
constexpr uint32_t DSW_PORT_ABIL_13GB = 0x3000000;
constexpr uint32_t DSW_PORT_ABIL_3000MB = 0x60000000;
constexpr uint32_t DSW_PORT_ABIL_COMBO = 0x80000000;

// Bits of dsw_port_info_t.action_mask.
constexpr uint32_t DSW_PORT_ATTR_ENABLE = 0x1;
constexpr uint32_t DSW_PORT_ATTR_LINKSTAT = 0x2;
constexpr uint32_t DSW_PORT_ATTR_AUTONEG = 0x4;
constexpr uint32_t DSW_PORT_ATTR_SPEED = 0x8;
constexpr uint32_t DSW_PORT_ATTR_DUPLEX = 0x10;
constexpr uint32_t DSW_PORT_ATTR_LINKSCAN = 0x20;
constexpr uint32_t DSW_PORT_ATTR_LEARN = 0x40;
constexpr uint32_t DSW_PORT_ATTR_DISCARD = 0x80;
constexpr uint32_t DSW_PORT_ATTR_VLANFILTER = 0x100;
constexpr uint32_t DSW_PORT_ATTR_UNTAG_PRI = 0x200;
constexpr uint32_t DSW_PORT_ATTR_UNTAG_VLAN = 0x400;
constexpr uint32_t DSW_PORT_ATTR_STP_STATE = 0x800;
constexpr uint32_t DSW_PORT_ATTR_PFM = 0x1000;
constexpr uint32_t DSW_PORT_ATTR_LOOPBACK = 0x2000;
constexpr uint32_t DSW_PORT_ATTR_PHY_MASTER = 0x4000;
constexpr uint32_t DSW_PORT_ATTR_INTERFACE = 0x8000;
constexpr uint32_t DSW_PORT_ATTR_PAUSE_TX = 0x10000;
constexpr uint32_t DSW_PORT_ATTR_PAUSE_RX = 0x20000;
constexpr uint32_t DSW_PORT_ATTR_PAUSE_MAC = 0x40000;
constexpr uint32_t DSW_PORT_ATTR_LOCAL_ADVERT = 0x80000;
constexpr uint32_t DSW_PORT_ATTR_REMOTE_ADVERT = 0x100000;
constexpr uint32_t DSW_PORT_ATTR_ENCAP = 0x200000;
constexpr uint32_t DSW_PORT_ATTR_RATE_MCAST = 0x400000;
constexpr uint32_t DSW_PORT_ATTR_RATE_BCAST = 0x800000;
constexpr uint32_t DSW_PORT_ATTR_RATE_DLFBC = 0x1000000;
constexpr uint32_t DSW_PORT_ATTR_SPEED_MAX = 0x2000000;
constexpr uint32_t DSW_PORT_ATTR_ABILITY = 0x4000000;
constexpr uint32_t DSW_PORT_ATTR_FRAME_MAX = 0x8000000;
constexpr uint32_t DSW_PORT_ATTR_MDIX = 0x10000000;
constexpr uint32_t DSW_PORT_ATTR_MDIX_STATUS = 0x20000000;
constexpr uint32_t DSW_PORT_ATTR_MEDIUM = 0x40000000;
constexpr uint32_t DSW_PORT_ATTR_FAULT = 0x80000000;
constexpr uint32_t DSW_PORT_ATTR_ALL_MASK = 0xffffffff;
constexpr uint32_t DSW_PORT_ATTR_STACKING_MASK = 0x827a03b;
constexpr uint32_t DSW_PORT_ATTR_STACKING_ZIR = 0x8c0;
constexpr uint32_t DSW_PORT_ATTR_STACKING_SAVE_ZIR = 0x800;
constexpr uint32_t DSW_PORT_ATTR_NEGOTIATED =
    DSW_PORT_ATTR_SPEED | DSW_PORT_ATTR_DUPLEX | DSW_PORT_ATTR_PAUSE_TX | DSW_PORT_ATTR_PAUSE_RX;

// Storm-control flags of the rate operations.
constexpr int DSW_RATE_DLF = 0x1;
constexpr int DSW_RATE_MCAST = 0x2;
constexpr int DSW_RATE_BCAST = 0x4;

// The checks of every port operation, in order: -3 for a unit past the module's 16, -17 while the
// unit's port module is not initialised or its chip is detached (the chip shell's "detach" keeps
// the port records but frees the driver state they stand on), -18 for a port outside 0 to 53 or
// without a port type.
inline int _dsw_port_init_check(int unit) {
    if (unit < 0 || unit >= DSW_MAX_NUM_UNITS) return SOC_E_UNIT;
    return dsw_port_info[unit] == nullptr || !soc_attached(unit) ? SOC_E_INIT : SOC_E_NONE;
}
inline int _dsw_port_check(int unit, int port) {
    const int rv = _dsw_port_init_check(unit);
    if (rv < 0) return rv;
    return SOC_PORT_VALID(unit, port) ? SOC_E_NONE : SOC_E_PORT;
}

// One mutex per unit, made at first use, held by a scope: the tables a feature keeps in software
// beside the chip (protocol-VLAN bitmaps, the proxy's client list) change under it.
class _dsw_unit_mutex {
  public:
    explicit _dsw_unit_mutex(const char *desc) : desc_(desc) {}
    sal_mutex_id of(int unit) {
        std::call_once(once_, [this] {
            for (sal_mutex_id &m : locks_) m = sal_mutex_create(desc_);
        });
        return locks_[unit];
    }
    struct held {
        held(_dsw_unit_mutex &m, int unit) : id(m.of(unit)) { sal_mutex_take(id, -1); }
        // A task deleted meanwhile ends at the release (a kernel call): let that pass.
        ~held() noexcept(false) { sal_mutex_give(id); }
        sal_mutex_id id;
    };

  private:
    const char *desc_;
    std::once_flag once_;
    sal_mutex_id locks_[DSW_MAX_NUM_UNITS] = {};
};

// The port lock: the recursive mutex of the chip access core's PTABLE entry.
void _dsw_port_lock(int unit);
void _dsw_port_unlock(int unit);

// Runs `op` under the port lock and returns its result; the lock is released on every path.
template <typename F>
int _dsw_with_port_lock(int unit, F op) {
    _dsw_port_lock(unit);
    const int rv = op();
    _dsw_port_unlock(unit);
    return rv;
}

// The same after the port checks.
template <typename F>
int _dsw_port_locked(int unit, int port, F op) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_with_port_lock(unit, op);
}

// Whether a port is in one of the unit's groups.
inline bool _dsw_pbmp_member(const pbmp_t &pbmp, int port) {
    return port >= 0 && port < 64 && ((pbmp.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
inline pbmp_t _dsw_pbmp_port(int port) {
    pbmp_t p = {};
    p.pbits[port / 32] = 1u << (port % 32);
    return p;
}
#define IS_ST_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).st.bitmap, port)
#define IS_GE_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).ge.bitmap, port)
#define IS_HG_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).hg.bitmap, port)
#define IS_XE_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).xe.bitmap, port)
#define IS_E_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).ether.bitmap, port)
#define IS_CPU_PORT(unit, port) _dsw_pbmp_member(SOC_INFO(unit).cmic_bitmap, port)

// The port's MAC driver slot, called with the unit, the port and the arguments: -4 Invalid
// parameter without a driver, -16 Feature unavailable for an empty slot, else the slot's result.
template <auto Slot, typename... Args>
int _dsw_mac_call(int unit, int port, Args... args) {
    const mac_driver_t *md = dsw_port_info[unit][port].mac_driver;
    if (md == nullptr) return SOC_E_PARAM;
    if (md->*Slot == nullptr) return SOC_E_UNAVAIL;
    return (md->*Slot)(unit, port, args...);
}

// Set-up and probing.
int _dsw_port_software_init(int unit);
int _dsw_port_vd_pbvl_init(int unit);
int dsw_port_settings_init(int unit, int port);
int _dsw_port_probe(int unit, int port, int *okay);
int _dsw_port_mode_setup(int unit, int port, int enable);
int _dsw_port_detach(int unit, pbmp_t pbmp, pbmp_t *detached);
int _dsw_port_mmu_update(int unit, int port, int link);

// Port-table settings.
int _dsw_esw_port_tab_get(int unit, int port, soc_field_t field, int *value);
int _dsw_esw_port_tab_set(int unit, int port, int cpu_flags, soc_field_t field, int value);
int _dsw_esw_iport_tab_set(int unit, int port, soc_field_t field, int value);
int _dsw_port_mirror_enable_get(int unit, int port, int *enable);
int _dsw_port_mirror_enable_set(int unit, int port, int enable);
int _dsw_port_untagged_data_update(int unit, pbmp_t pbmp);
int _dsw_port_udu(int unit, pbmp_t pbmp);
int _dsw_fb_port_untagged_vlan_data_update(int unit, int port, dsw_vlan_t old_vid,
                                           dsw_vlan_t new_vid);

// Encapsulation: the conversion of a convertible 10-gigabit port (-16 on this chip).
int _dsw_port_encap_xport_set(int unit, int port, int mode);

// Link update and physical settings.
int _dsw_port_update(int unit, int port, int link);
int _dsw_port_speed_set(int unit, int port, int speed);
int _dsw_port_advert_remote_get(int unit, int port, uint32_t *ability);
int _dsw_port_ability_get(int unit, int port, uint32_t *ability);
int _dsw_port_link_get(int unit, int port, int hw, int *up);

// The chip layer of the port configuration record.
int _dsw_dov3_port_table_read(int unit, int port, dsw_port_cfg_t *cfg);
int _dsw_dov3_port_table_write(int unit, int port, const dsw_port_cfg_t *cfg);
int _dsw_dov3_trunk_table_read(int unit, int port, dsw_port_cfg_t *cfg);
int _dsw_dov3_trunk_table_write(int unit, int port, const dsw_port_cfg_t *cfg);
int _dsw_fb_port_cfg_init(int unit, int port, const dsw_vlan_data_t *vd);
