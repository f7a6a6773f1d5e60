// L2 multicast: the module's result codes of join and leave and the stack update the stacking
// module runs.
#pragma once

#include <cstdint>

constexpr int DSW_MCAST_JOIN_ADDED = 1;    // the group was created
constexpr int DSW_MCAST_JOIN_UPDATED = 2;  // the port joined an existing group
constexpr int DSW_MCAST_LEAVE_DELETED = 3;
constexpr int DSW_MCAST_LEAVE_UPDATED = 4;

// Every valid L2MC row gains the active stack ports and loses the stack ports that left or are
// inactive; 0 or the first table error.
int _dsw_esw_mcast_stk_update(int unit, int port, uint32_t flags);
