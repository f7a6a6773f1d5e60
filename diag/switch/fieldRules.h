// The pass-through toolkit of the diagnostic layer: the field-processor group and its rules, the L3
// egress object of a change-VLAN rule, flood blocking of non-unicast traffic, the CPU port, and the
// reads of the register menu's raw S-channel commands (regTools.h).
//
// The routines answer the switch driver's codes (SOC_E_NONE, or the first failing call's code
// after one "%s : %s[%d] at file qel_dsw_diag line %d" line under the driver's ERRor class), except
// qel_l3_egress_add_vlan_entry (0 or -1).
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "dsw/types.h"

// The id of the group diag_dsw_create_grp made last (0 before any); every rule goes into it.
extern int zv_dsw_fp_system_grp;

// Qualifier bits of a rule.
constexpr uint32_t DIAG_FP_QUAL_ETHERTYPE = 0x01, DIAG_FP_QUAL_DSTMAC = 0x02,
                   DIAG_FP_QUAL_OUTERVLAN = 0x08, DIAG_FP_QUAL_DSTPORT = 0x10,
                   DIAG_FP_QUAL_INNERVLAN = 0x20, DIAG_FP_QUAL_PKTFORMAT = 0x40;
// Action bits of a rule.
constexpr uint32_t DIAG_FP_ACT_TO_CPU = 0x01, DIAG_FP_ACT_COPY_CPU = 0x02,
                   DIAG_FP_ACT_CHANGE_VLAN = 0x08, DIAG_FP_ACT_REDIRECT = 0x10,
                   DIAG_FP_ACT_REDIRECT_CANCEL = 0x20, DIAG_FP_ACT_DROP_CANCEL = 0x40,
                   DIAG_FP_ACT_DROP = 0x80;
// Priority bits of a rule: highest wins over lowest; neither is the don't-care priority.
constexpr uint8_t DIAG_FP_PRIO_HIGHEST = 0x02, DIAG_FP_PRIO_LOWEST = 0x04;

// One rule, cleared by the caller and then filled; only read here.
struct diagFpRule {
    uint8_t dst_mac[6];
    uint8_t dst_mac_mask[6];
    uint32_t outer_vid;  // low 16 bits used
    uint32_t outer_vid_mask;
    uint32_t inner_vid;
    uint32_t inner_vid_mask;
    pbmp_t in_pbmp;  // always qualified
    uint8_t prio_flags;
    uint32_t action_flags;
    uint32_t qual_flags;
    int32_t redirect_port;  // with DIAG_FP_ACT_REDIRECT
    int32_t vid;            // L3 interface of the change-VLAN egress object
    int32_t counter_param;
    uint32_t pkt_format;
    uint32_t pkt_format_mask;
    uint16_t ether_type;
    uint16_t ether_type_mask;
};

// Creates the group of the six pass-through qualifiers in mode "Double"; the id goes to *group
// (when given) and to zv_dsw_fp_system_grp. On failure both stay as they were.
int diag_dsw_create_grp(int unit, int *group, int priority);
// One installed entry for the rule: -4 (SOC_E_PARAM) for a null rule without any driver call.
// A failing call leaves what was built before it in place.
int diag_dsw_fp_add_entry(int unit, const diagFpRule *rule);
// An egress object whose interface and VLAN are `vid`; its next-hop index (the egress id less
// 100000) to *index when given. -1 after "ERROR : dsw_l3_egress_create :: %d %s" on failure.
int qel_l3_egress_add_vlan_entry(int unit, int vid, int *index);
// The unit's CPU port (the unit must be attached).
int diag_get_cpu_port(int unit);
// Adds the bitmap's ports to the port's broadcast, unknown-multicast and unknown-unicast block
// masks (never clears a bit).
int diagSystem_block_non_ucast(int unit, int port, pbmp_t block);
// ORs the masks into (set) or clears them from the port's instance of a block-mask register:
// BLK_BITMAP of a 32-bit register, BLK_BITMAP_0/_1 of a 64-bit one. -1 for a register the chip
// lacks or a failing read, else the write's code.
int diag_port_flood_block_set(int unit, int port, uint32_t low, uint32_t high, int reg, int set);
// The error report of these routines, under the driver's ERRor class.
void diagErrorReport(const char *call, int rv, int line);
