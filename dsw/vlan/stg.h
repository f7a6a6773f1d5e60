// Spanning-tree groups: which groups exist on a unit, which VLANs each group holds, the default
// group, and the per-port states of a group in the chip's ingress and egress state tables.
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "sal/core/thread.h"
#include "soc/chip.h"

// Spanning-tree states of the API (Listen is stored and read back as Block).
constexpr int DSW_STG_STP_LISTEN = 2;
constexpr int DSW_STG_STP_LEARN = 3;

// The per-unit record of the module.
struct dsw_stg_unit_info_t {
    int init;              // 1 once the module's init has run
    soc_mem_t stg_table;   // STG_TAB on this chip, -1 without a state table
    int stg_min;           // lowest id handed out
    int stg_max;           // highest id
    int stg_default;       // the default group
    uint32_t *stg_bitmap;  // one bit per existing group id 0..stg_max
    int stg_count;         // existing groups from stg_min on (group 0 is never counted)
    uint16_t *vlan_first;  // per group, the first VLAN of its list; 0 empty
    uint16_t *vlan_next;   // per VLAN, the next VLAN of the same group's list; 0 ends it
};

extern dsw_stg_unit_info_t dsw_stg_info[DSW_MAX_CHIP_UNITS];

// Runs `op` under the unit's configuration lock (the VLAN and group modules).
template <typename F>
int _dsw_config_locked(int unit, F op) {
    SOC_IF_ERROR_RETURN(_dsw_lock_init(unit));
    sal_mutex_take(_dsw_lock[unit], -1);
    const int rv = op();
    sal_mutex_give(_dsw_lock[unit]);
    return rv;
}

// API state to the 2-bit code: -4 for a state outside 0..4.
int _dsw_stg_stp_translate(int unit, int state, int *code);
// The 2-bit code to the API state: -4 for a null result, -1 for a code outside 0..3.
int _dsw_stg_pvp_translate(int unit, int code, int *state);

// The VLAN core's leave of a VLAN being destroyed (the VLAN joins no other group).
int _dsw_stg_vlan_destroy(int unit, int stg, dsw_vlan_t vid);
// 1 when the VLAN is in the group's list, else 0.
int _dsw_stg_map_check(int unit, int stg, dsw_vlan_t vid);
