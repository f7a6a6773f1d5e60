// The diagnostic layer's filters: the unit's field-processor group, the redirect filters of the
// datapath commands (frames entering one port leave another), the two loopback rules of the
// loopback and traffic engines (to the CPU, or back into a chain), and the port-loopback commands
// that pick the set-up of the port's class.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "diag/switch/filterOps.h"
#include "dsw/types.h"

constexpr int DIAG_FILTER_MAX = 128;

// One redirect filter of the table.
struct diagFilter_t {
    uint8_t used;
    int filter;  // field entry id; kept when the entry is freed
    int unit;
    int port;
    int dunit;
    int dport;
};
extern diagFilter_t diagFilter[DIAG_FILTER_MAX];
extern dsw_field_qset_t diagQset[18];
extern int diagGroup[18];

// Loopback rule operations and priorities; -1 as a destination is the unit's CPU port.
enum { LB_FILT_INIT = 0, LB_FILT_ADD = 1, LB_FILT_MOD = 2, LB_FILT_REM = 3, LB_FILT_DEL = 4 };
enum { LB_FILT_LO = 0, LB_FILT_HI = 1 };
constexpr int LB_CPU_PORT = -1, LB_NO_PORT = -1, LB_NO_UNIT = -1;
// Unit 0's two loopback rules: their entry ids and whether they carry a redirect.
extern int diagLBFilter[2];
extern uint8_t diagLBFiltActive[2];

// Creates the unit's filter group and its two loopback rules; DONE for a unit other than 0.
diagResult diagFilter_init(int unit);
// No such filter on this layer: FAILED.
diagResult diagDSW_filter_ge_to_hg(int a, int b);
// The entry out of the hardware without its actions and qualifiers; 0.
int diag_filter_remove(int unit, int filter);
// The entry destroyed; 0.
int diag_filter_delete(int unit, int filter);
// One operation on the unit's loopback rule of the priority; 0, or -1 on failure.
int diag_lb_filter(int unit, int port, int dst, int op, int prio);
