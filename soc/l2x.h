// The chip layer's access to the L2 address table L2X: the chip's own lookup, insert and delete
// messages, the software shadow of the table, the freeze of learning and aging while software
// rewrites the table, and the per-port hardware age pass.
#pragma once

#include <cstdint>

#include "soc/l2xmsg.h"  // the change notification that keeps the shadow

// Creates the shadow tree with its mutex "asMutex" (with "l2xmsg_avl", default 1) and registers
// its change callback, then the freeze lock "l2x_frozen"; 0, or -2 with its own work undone.
int soc_l2x_attach(int unit);
// Removes the shadow callback and what soc_l2x_attach created; 0.
int soc_l2x_detach(int unit);
int soc_l2x_init(int unit);  // 0

// Key order of two L2X entries (VLAN id, then the MAC address byte by byte); the whole-entry
// order breaks a tie of keys.
int soc_l2x_entry_compare_key(int unit, const uint32_t *a, const uint32_t *b);
int soc_l2x_entry_compare_all(int unit, const uint32_t *a, const uint32_t *b);
int soc_l2x_entry_dump(int unit, const uint32_t *entry);

// Change-notification callback that keeps the shadow tree: the old entry (if any) leaves it, the
// new one (if any) enters it.
void soc_l2x_shadow_callback(int unit, uint32_t *entry_del, uint32_t *entry_add, void *user);

// One S-channel message each; the chip hashes the key and finds the slot. Lookup: 0 with the
// stored entry and its index, -7 (index -1), -1 for a wrong reply or a parity error. Insert: 0,
// -6 bucket full, -10 modification FIFO full, -11, -1. Delete: 0, -7, -10, -11, -1. A failed
// exchange (time-out) returns its code.
int soc_fb_l2x_bank_lookup(int unit, uint8_t banks, const uint32_t *key, uint32_t *result,
                           int *index_ptr);
int soc_fb_l2x_bank_insert(int unit, uint8_t banks, const uint32_t *entry);
int soc_fb_l2x_bank_delete(int unit, uint8_t banks, const uint32_t *entry);
int soc_fb_l2x_lookup(int unit, const uint32_t *key, uint32_t *result, int *index_ptr);
int soc_fb_l2x_insert(int unit, const uint32_t *entry);
int soc_fb_l2x_delete(int unit, const uint32_t *entry);

// Clears the whole table by DMA chunks of L2_ENTRY_ONLY and empties the shadow tree.
int soc_fb_l2x_delete_all(int unit);
// The number of valid entries, or a failure.
int soc_l2x_entries(int unit);
// The bucket of the entry under a hash selection, computed in software.
uint32_t soc_l2x_software_hash(int unit, int hash_sel, const uint32_t *entry);

// Stops hardware learning and aging; nests. The outermost freezer holds the freeze lock and the
// L2X table lock until its matching thaw; other threads' freezes wait for it.
int soc_l2x_freeze(int unit);
int soc_l2x_thaw(int unit);
// While frozen: records the port's learn mode for the thaw and gives 2 to write now; -11 when not
// frozen, -18 for a port outside the record. `repl_cml` may be null.
int soc_l2x_frozen_cml_set(int unit, int port, int cml, int *repl_cml);
int soc_l2x_frozen_cml_get(int unit, int port, int *cml);
// One hardware age pass selected by a prepared PER_PORT_AGE_CONTROL value, under a freeze; 0, -9
// when it does not complete within "arl_clean_timeout_usec", or a failure.
int soc_l2x_port_age(int unit, uint32_t age_control);
