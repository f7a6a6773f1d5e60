// L2 change notification: the callbacks that hear of every added, removed or changed L2X entry,
// fed by the scan thread "dswL2X.%d" (chunks of the table compared with a shadow copy) or, with
// "l2xmsg_mode" 1, by the modification FIFO thread "dswL2MOD.%d" (soc/l2mod.cpp), and the marks of
// entries that software deleted so that one learned again before the scan is still reported.
#pragma once

#include <cstdint>

// The chip layer's debug class "ARL" (bit 7 of soc_cm_debug_names).
constexpr uint32_t DK_CM_ARL = 0x80;

// A change: old entry only (gone), new only (appeared), both (changed).
using soc_l2x_cb_fn = void (*)(int unit, uint32_t *entry_del, uint32_t *entry_add, void *user);

// 0 (also for a pair already registered); -2 when the three slots are in use; -16 without the
// feature arl_hashed.
int soc_l2x_register(int unit, soc_l2x_cb_fn fn, void *fn_data);
// Removes the pair (a null callback empties the list); 0, or -7 when not registered.
int soc_l2x_unregister(int unit, soc_l2x_cb_fn fn, void *fn_data);
// Calls every registered callback in slot order with its user word.
void soc_l2x_callback(int unit, uint32_t *entry_del, uint32_t *entry_add);

// 1 when a notification thread exists (filling the outputs, either may be null), else 0.
int soc_l2x_running(int unit, uint32_t *flags, int *interval);
// Starts notification with an interval in microseconds (0: stopped, no thread); 0, -16 without
// arl_hashed, -2 when the thread cannot be made, -4 for an "l2xmsg_chunks" that gives no whole
// number of buckets per chunk, or the error of stopping a running thread.
int soc_l2x_start(int unit, uint32_t flags, int interval);
// Stops notification and waits for the thread to end; 0, or -1 when it does not. Called by a
// callback on the thread itself it only asks the thread to end.
int soc_l2x_stop(int unit);

// Marks the index as deleted when the shadow holds that very entry there; 0 or -4.
int soc_l2x_sync_delete(int unit, uint32_t *del_entry, int index);
// Mark the shadow's valid entries that match (flags bit 0: statics too); 0, -4 for another kind.
int soc_l2x_sync_delete_by_port(int unit, int mod, int port, uint32_t flags);
int soc_l2x_sync_delete_by_vlan(int unit, int vid, uint32_t flags);
int soc_l2x_sync_delete_by_trunk(int unit, int tid, uint32_t flags);
int soc_l2x_sync_delete_by_vlan_port(int unit, int vid, int mod, int port, uint32_t flags);
// Do nothing; 0.
int soc_l2x_sync_delete_by_mac(int unit, ...);
int soc_l2x_sync_delete_by_mac_port(int unit, ...);

// The modification FIFO thread (soc/l2mod.cpp): 0, -16 on other chips or without arl_hashed, -2.
int soc_l2mod_start(int unit, uint32_t flags, int interval);
// Disables the FIFO and its interrupt and wakes the thread; 0 or -16.
int soc_l2mod_stop(int unit);
int soc_l2mod_running(int unit, uint32_t *flags, int *interval);
// L2_MOD_FIFO_ENABLE and L2_MOD_FIFO_LOCK of AUX_ARB_CONTROL, NUM_OF_ENTRIES of L2_MOD_FIFO_CNT.
int _soc_l2mod_fifo_enable(int unit, int enable);
int _soc_l2mod_fifo_lock(int unit, int lock);
int _soc_l2mod_fifo_get_count(int unit, int *count);
// Reports one L2_MOD_FIFO record to the callbacks by its OPER.
void _soc_l2mod_fifo_process(int unit, uint32_t flags, const uint32_t *fifo_entry);
