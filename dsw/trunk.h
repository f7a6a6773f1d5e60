// Trunks: the trunk module's per-unit state and per-trunk records, and the chip layer's internal
// operations that the module and other modules reach (the source-trunk map, the port-to-trunk
// lookup over the software failover marks).
#pragma once

#include <cstdint>

#include "dsw/types.h"

// One record per trunk id.
struct dsw_trunk_record_t {
    int trunk_id;     // the id while the trunk exists, -1 while it is free
    int has_members;  // 1 after a successful set
    int psc;          // the criterion in force (3 at create)
    int rtag;         // the hash code the chip layer chose last
    int dlf_member;
    int mc_member;
    int ipmc_member;
};

struct dsw_trunk_unit_info_t {
    int group_count;  // front-panel trunk groups (32 here)
    int ports_max;
    int fabric_group_count;  // 0 here
    int fabric_ports_max;
    dsw_trunk_record_t *records;  // group_count + fabric_group_count, or null
};

// The record of a trunk id of an initialised unit; null when the unit has no records or the id is
// outside them.
dsw_trunk_record_t *_dsw_trunk_record(int unit, int tid);

// Trunk ids the unit accepts: 0, else -13 Invalid identifier (every id before init).
int _dsw_trunk_id_validate(int unit, int tid);

// Source-trunk map entry of (module, port): PORT_TYPE 1 and TGID tid, or both 0 for tid -1;
// written only when it changes. 0 or the table error.
int _dsw_dov3_trunk_set_port_property(int unit, int mod, int port, int tid);
// The trunk that holds this unit's own (module, port) pair by its port mark: 0 with the trunk
// id; -7 Not found with -1 for a port in no trunk and for any pair other than the own module's
// ports 0 to 54; -17 without the failover block.
int _dsw_dov3_trunk_get_port_property(int unit, int mod, int port, int *tid);
// The software failover block: allocated or zeroed (-2 without memory); freed.
int _dsw_dov3_trunk_swfailover_init(int unit);
void _dsw_dov3_trunk_swfailover_detach(int unit);
