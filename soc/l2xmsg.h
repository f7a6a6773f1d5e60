// L2 change notification: the callbacks that hear of every added, removed or changed L2X entry.
#pragma once

#include <cstdint>

// A change: old entry only (gone), new only (appeared), both (changed).
using soc_l2x_cb_fn = void (*)(int unit, uint32_t *entry_del, uint32_t *entry_add, void *user);

// 0 (also for a pair already registered); -2 when the three slots are in use; -16 without the
// feature arl_hashed.
int soc_l2x_register(int unit, soc_l2x_cb_fn fn, void *fn_data);
// Removes the pair (a null callback empties the list); 0, or -7 when not registered.
int soc_l2x_unregister(int unit, soc_l2x_cb_fn fn, void *fn_data);
