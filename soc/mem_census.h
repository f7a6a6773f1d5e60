// Whole-table services over single-entry access: entry counts, a walk of every table, the parity
// checks of individual tables and the clear of tables whose parity protection is on.
#pragma once

#include "soc/chip.h"

// The number of entries of a table copy (-1: the first present): the VLAN count for VLAN_TAB,
// else the copy's software count. -4 for a bad copy, or a read error.
int soc_mem_entries(int unit, soc_mem_t mem, int copyno);
// The number of valid VLAN_TAB entries, or the first read error.
int soc_vlan_entries(int unit);
// Calls fn(unit, mem, data) for every table valid on the unit, in id order. 0 (the last result),
// -4 without a function, or the first negative result.
int soc_mem_iterate(int unit, int (*fn)(int unit, soc_mem_t mem, void *data), void *data);
// Switches the table's parity check and its interrupt on or off. 0 or a register access error.
int soc_mem_parity_control(int unit, soc_mem_t mem, int copyno, int enable);
// Clears a table whose parity protection the unit has. 0, or -1 when the clear failed.
int soc_mem_parity_clean(int unit, soc_mem_t mem, int copyno);
