// Mirroring: the unit-wide mode and mirror-to port, the per-port destinations and directions, and
// the four mirror-to-port slots that the ports and the field processor's reservations share. The
// public operations are the dsw_esw_mirror_* implementations of dispatch.h; here are the state
// and the slot manager the field processor calls.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

constexpr int DSW_MIRROR_UNITS = 16;
constexpr int DSW_MIRROR_MTP_COUNT = 4;

// Flags of dsw_mirror_port_set and _get.
constexpr uint32_t DSW_MIRROR_PORT_ENABLE = 0x1;
constexpr uint32_t DSW_MIRROR_PORT_INGRESS = 0x2;
constexpr uint32_t DSW_MIRROR_PORT_EGRESS = 0x4;
constexpr uint32_t DSW_MIRROR_PORT_DEST_TRUNK = 0x8;

// Switch control 116: directed mirroring.
constexpr int DSW_SWITCH_DIRECTED_MIRRORING = 116;

// One slot: its destination (module -1: port holds a trunk id), the ports whose mirroring uses
// it and the reservations counted on it. In use while either is non-zero.
struct _dsw_mirror_mtp_slot_t {
    int port;
    int module;
    pbmp_t pbmp;
    int ref_count;
};

struct _dsw_mirror_unit_t {
    int initialized;
    int mode;             // -1 or 0 read as 0
    int to_port;          // -1: none
    int non_uc_em_index;  // the slot in every port's NON_UC_EM_MTP_INDEX; -1: none
    _dsw_mirror_mtp_slot_t mtp[DSW_MIRROR_MTP_COUNT];
    pbmp_t mirrored_pbmp;
};

extern _dsw_mirror_unit_t _dsw_mirror_units[DSW_MIRROR_UNITS];

// What one slot write programs: the destination and its eight egress-side (module, port) pairs.
struct _dsw_mirror_mtp_desc_t {
    int module;
    int port;
    int egr_module[8];
    int egr_port[8];
};

// The slot manager: a slot for the destination (found or taken, programmed, one reference
// counted) in *index; its release.
int _dsw_esw_mirror_mtp_reserve(int unit, int dest_mod, int dest_port, uint32_t flags, int *index);
int _dsw_esw_mirror_mtp_unreserve(int unit, int index);
// The stack-change hook; changes nothing.
int _dsw_esw_mirror_stk_update(int unit, int unused, int port, pbmp_t pbmp);
// Rebuilds the state from the chip's registers for a warm start; always ends with -7.
int _dsw_esw_mirror_reload(int unit);

// The slot's chip entries and a port's slot numbers, egress bitmap and M_ENABLE.
int _dsw_esw_dov3_mtp_init(int unit, _dsw_mirror_mtp_desc_t *desc, int mod, int port,
                           uint32_t flags);
int _dsw_esw_dov3_mtp_set(int unit, int index, const _dsw_mirror_mtp_desc_t *desc);
int _dsw_esw_dov3_mtp_get(int unit, int index, int out[2]);
int _dsw_esw_dov3_mtp_index_set(int unit, int port, int im_index, int em_index);
int _dsw_esw_mirror_egr_dest_set(int unit, int port, const pbmp_t *pbmp);
int _dsw_esw_mirror_egr_dest_get(int unit, int port, pbmp_t *pbmp);
int _dsw_esw_mirror_enable_set(int unit, int port, int enable);
int _dsw_esw_mirror_enable_update(int unit);

// Trunk ids (_dsw_trunk_id_validate) are the trunk module's.
#include "dsw/trunk.h"
