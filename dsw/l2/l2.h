// The L2 module of a unit: the L2 address table's module layer (addresses, callbacks, age timer,
// BPDU addresses, delete-by frame), the L2 cache over L2_USER_ENTRY, the learn limits, the
// Zedovira entry layer (record conversion, MAC blocking, replace, change reports) and the
// delete-by layer (per-port age engine and chunked scans).
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "sal/core/thread.h"

// Flag bits of dsw_l2_addr_t.flags.
constexpr uint32_t DSW_L2_SRC_COS = 0x1;
constexpr uint32_t DSW_L2_SRC_DISCARD = 0x2;
constexpr uint32_t DSW_L2_DST_DISCARD = 0x4;
constexpr uint32_t DSW_L2_COPY_TO_CPU = 0x8;
constexpr uint32_t DSW_L2_L3LOOKUP = 0x10;
constexpr uint32_t DSW_L2_STATIC = 0x20;
constexpr uint32_t DSW_L2_HIT = 0x40;
constexpr uint32_t DSW_L2_TRUNK_MEMBER = 0x80;
constexpr uint32_t DSW_L2_MCAST = 0x100;
constexpr uint32_t DSW_L2_REPLACE_DYNAMIC = 0x200;
constexpr uint32_t DSW_L2_SRC_HIT = 0x400;
constexpr uint32_t DSW_L2_DES_HIT = 0x800;
constexpr uint32_t DSW_L2_REMOTE_TRUNK = 0x1000;
constexpr uint32_t DSW_L2_MIRROR = 0x2000;
constexpr uint32_t DSW_L2_SETPRI = 0x4000;
constexpr uint32_t DSW_L2_REMOTE_LOOKUP = 0x8000;
constexpr uint32_t DSW_L2_NATIVE = 0x10000;
constexpr uint32_t DSW_L2_MOVE = 0x20000;
constexpr uint32_t DSW_L2_FROM_NATIVE = 0x40000;
constexpr uint32_t DSW_L2_TO_NATIVE = 0x80000;
constexpr uint32_t DSW_L2_MOVE_PORT = 0x100000;
constexpr uint32_t DSW_L2_LOCAL_CPU = 0x200000;

// Delete-by flag: static entries go too.
constexpr uint32_t DSW_L2_DELETE_STATIC = 0x1;

// Flag bits of dsw_l2_cache_addr_t.flags.
constexpr uint32_t DSW_L2_CACHE_CPU = 0x1;
constexpr uint32_t DSW_L2_CACHE_DISCARD = 0x2;
constexpr uint32_t DSW_L2_CACHE_MIRROR = 0x4;
constexpr uint32_t DSW_L2_CACHE_L3 = 0x8;
constexpr uint32_t DSW_L2_CACHE_BPDU = 0x10;
constexpr uint32_t DSW_L2_CACHE_SETPRI = 0x20;
constexpr uint32_t DSW_L2_CACHE_TRUNK = 0x40;
constexpr uint32_t DSW_L2_CACHE_LEARN_DISABLE = 0x100;

// The names of the flag bits in bit order, for display.
extern const char *const dsw_l2_flags_str[];
extern const int dsw_l2_flags_count;

// The module state per unit: 0 not initialised, 1 initialised.
extern int _dsw_l2_init_state[DSW_MAX_CHIP_UNITS];

constexpr int DSW_L2_CB_MAX = 3;  // application callbacks per unit

struct _dsw_l2_cb_entry_t {
    dsw_l2_addr_callback_t fn;
    void *user_data;
};

struct _dsw_l2_callback_table_t {
    _dsw_l2_cb_entry_t entries[DSW_L2_CB_MAX];
    int count;
    uint32_t flags;     // bit 0: this module started change notification
    sal_mutex_id lock;  // "dsw_l2_lock", made on first use and kept
};
extern _dsw_l2_callback_table_t l2_callback_table[DSW_MAX_CHIP_UNITS];

// The module's dispatcher, installed as the entry layer's callback: every application callback
// in slot order under "dsw_l2_lock".
void _dsw_l2_change_dispatch(int unit, dsw_l2_addr_t *l2addr, int insert, void *user_data);

// Learn-limit initialisation of the L2 init: -16 on this chip (no mac_learn_limit).
int _dsw_l2_learn_limit_init(int unit);

// Every group-address entry deleted (statics too with flag 1), without locks: the L2 multicast
// init, before change notification runs.
int dsw_vuvaz_l2_addr_delete_mcast(int unit, uint32_t flags);

// The record conversions of the L2 entries and the L2 cache share these.
// One flag bit of a record and the one-bit entry field that holds it.
struct _dsw_l2_flag_field_t {
    uint32_t flag;
    soc_field_t field;
};
// Starts an entry of `mem`: cleared, valid, with the MAC address, VLAN and priority; SOC_E_PARAM
// for a VLAN above 4095 or a priority outside 0-7, the entry untouched then.
int _dsw_l2_entry_start(int unit, soc_mem_t mem, uint32_t *entry, const uint8_t *mac,
                        dsw_vlan_t vlan, int prio);
// Sets to 1 the field of each of the first `count` rows of `map` whose flag `flags` holds.
void _dsw_l2_flags_put(int unit, soc_mem_t mem, uint32_t *entry, const _dsw_l2_flag_field_t *map,
                       int count, uint32_t flags);
// The flags of the first `count` rows of `map` whose fields are set in the entry.
uint32_t _dsw_l2_flags_take(int unit, soc_mem_t mem, const uint32_t *entry,
                            const _dsw_l2_flag_field_t *map, int count);
// A module and port destination: mapped through the module map, then MODULE_ID and PORT_TGID;
// SOC_E_BADID for a module, SOC_E_PORT for a port outside the unit's ranges.
int _dsw_l2_dest_put(int unit, soc_mem_t mem, uint32_t *entry, int modid, int port);

// The Zedovira entry layer's conversions between dsw_l2_addr_t and an L2X entry.
int _dsw_fb_l2_to_l2x(int unit, uint32_t *l2x_entry, const dsw_l2_addr_t *l2addr);
int _dsw_fb_l2_from_l2x(int unit, dsw_l2_addr_t *l2addr, const uint32_t *l2x_entry);
// The MAC_BLOCK references: a port bitmap's index (one reference more), and one reference less.
int _dsw_fb_mac_block_alloc(int unit, pbmp_t bitmap, int *index);
void _dsw_fb_mac_block_free(int unit, int index);
// The reference count of a MAC_BLOCK index (-1 without a table), for the shell and tests.
int _dsw_fb_mac_block_refs(int unit, int index);
// The references of entries that are gone or hold another index now (deleted by the chip's age
// engine or a table scan, aged out, or overwritten by learning) given back.
void _dsw_fb_mac_block_reclaim(int unit);
// The callback the entry layer registers with the chip layer's change notification.
void _dsw_fb_l2_change_callback(int unit, uint32_t *entry_del, uint32_t *entry_add,
                                void *user_data);
