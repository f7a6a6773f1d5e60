// The L2 command's entry printers and its watch callback, shared with the commands that list L2
// and L2 cache entries.
#pragma once

#include "dsw/types.h"

struct args_t;

// The fabric-chip guard of the commands that skip the switch-fabric chips (groups 4 and 9): on
// such a unit prints "<command>: command unsupported on <chip>" to the driver's ERRor class, marks
// every word read and answers true.
bool fabric_guard(int unit, args_t *a);

// One L2 entry on one line after the prefix: address, VLAN, module and port ("/" and the port's
// name on the unit's own module), then the labels of its flags.
void dump_l2_addr(int unit, const char *prefix, const dsw_l2_addr_t *l2addr);
// The same with the unit's own module id given (-1 for none), for listings of many entries.
void dump_l2_addr_mod(int unit, const char *prefix, const dsw_l2_addr_t *l2addr, int mymod);
// The unit's own module id, -1 when it cannot be read.
int own_modid(int unit);
// One L2 cache entry on one line after the prefix, masks shown where they are not full.
void dump_l2_cache_addr(int unit, const char *prefix, const dsw_l2_cache_addr_t *entry);
// The watch form's L2 notification: "L2 ADD: " or "L2 DEL: " and the entry.
void l2_watch_callback(int unit, dsw_l2_addr_t *l2addr, int insert, void *user_data);
