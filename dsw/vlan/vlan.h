// The VLAN module of a unit: the software list of existing VLANs, the default VLAN and the
// default flood mode of new VLANs (the core), and the chip layer's two VLAN tables, VLAN_TAB
// (members, spanning-tree group, port filter mode) and EGR_VLAN (untagged ports, group).
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "soc/chip.h"

constexpr dsw_vlan_t DSW_VLAN_DEFAULT = 1;
constexpr int DSW_VLAN_ID_COUNT = 4096;  // ids 0..4095; 4096 also stands for "none"

// Multicast flood modes of a VLAN.
constexpr int DSW_VLAN_MCAST_FLOOD_ALL = 0;
constexpr int DSW_VLAN_MCAST_FLOOD_UNKNOWN = 1;
constexpr int DSW_VLAN_MCAST_FLOOD_NONE = 2;

struct vlan_list_node {
    dsw_vlan_t vid;
    vlan_list_node *next;
};

// Per unit; the list runs from the newest VLAN to the oldest and changes only under the unit's
// configuration lock, which every walk of it holds too.
struct vlan_state_t {
    int init;
    dsw_vlan_t defl;
    vlan_list_node *list;
    int count;
    int flood_mode;
};

extern vlan_state_t dsw_vlan_info[DSW_MAX_CHIP_UNITS];

// Port bitmap arithmetic.
inline pbmp_t _dsw_pbmp_and(pbmp_t a, const pbmp_t &b) {
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) a.pbits[w] &= b.pbits[w];
    return a;
}
inline pbmp_t _dsw_pbmp_or(pbmp_t a, const pbmp_t &b) {
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) a.pbits[w] |= b.pbits[w];
    return a;
}
inline pbmp_t _dsw_pbmp_remove(pbmp_t a, const pbmp_t &b) {
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) a.pbits[w] &= ~b.pbits[w];
    return a;
}
inline bool _dsw_pbmp_empty(const pbmp_t &a) {
    return (a.pbits[0] | a.pbits[1]) == 0;
}

// The default flood mode of new VLAN entries; always 0.
int _dsw_esw_vlan_flood_default_set(int unit, int mode);
int _dsw_esw_vlan_flood_default_get(int unit, int *mode);
// The VaDur module-header flood mode (EGR_CONFIG_1.MH_PFM); layer 3 always -16.
int _dsw_esw_vadur_flood_l2_set(int unit, int mode);
int _dsw_esw_vadur_flood_l2_get(int unit, int *mode);
int _dsw_esw_vadur_flood_l3_set(int unit, int mode);
int _dsw_esw_vadur_flood_l3_get(int unit, int *mode);
// Applies the stacking bitmaps to every VLAN's members (port and flags are only printed).
int _dsw_esw_vlan_stk_update(int unit, int port, uint32_t flags);
// A port between Ethernet and VaDur mode: 0 at once on this chip.
int _dsw_esw_vlan_untag_update(int unit, int port, int vadur);

// The chip layer's per-table workers and per-VLAN routines.
int _dsw_vlan_mcast_flood_mode_to_pfm(int mode);
int _dsw_dov3_vlan_table_port_add(int unit, dsw_vlan_t vid, pbmp_t pbmp, pbmp_t ubmp,
                                  soc_mem_t mem);
int _dsw_dov3_vlan_mcast_flood_set(int unit, dsw_vlan_t vid, int mode);
int _dsw_dov3_vlan_mcast_flood_get(int unit, dsw_vlan_t vid, int *mode);
int _dsw_dov3_vlan_control_vlan_get(int unit, dsw_vlan_t vid, dsw_vlan_control_vlan_t *control);
int _dsw_dov3_vlan_control_vlan_set(int unit, dsw_vlan_t vid, dsw_vlan_control_vlan_t control);

// The stacking ports as the VLAN module sees them: current and inactive.
pbmp_t _dsw_vlan_stack_current(int unit);
pbmp_t _dsw_vlan_stack_inactive(int unit);
