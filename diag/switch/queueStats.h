// Queue statistics of the switch-chip diagnostic layer: the memory manager's back-pressure,
// head-of-line and held-cell state, the CPU port's packet and byte totals, and the ports whose
// output queues hold packets. Lines go through the layer's message hook.
#pragma once

#include "diag/core/diag.h"

// PASSED when nothing is pending; FAILED after a line for each of BKP_DISC_BMAP, its _HI half
// (ports 32-63), HOL_STAT_BMAP, its _HI half and each Ethernet port's HOLD_COS0 that is not zero. A
// chip outside the families with these registers gives PASSED at once; a failed read counts as
// zero.
diagResult diagDSW_ibp_hol_stats(int unit);
// Nothing to clear: DONE.
diagResult diagDSW_ibp_hol_clear(int unit);
// "    RX 0x<packets> [0x<bytes>]" and "    TX ..." of the CPU port; DONE.
diagResult diagDSW_cmic_stats(int unit);
// The four CPU port totals set to 0; DONE.
diagResult diagDSW_cmic_clear(int unit);
// "(<unit> <port>) Out Queue Len = 0x..." for each port whose queued count is not zero (a port
// whose count cannot be had is passed over); PASSED.
diagResult diagDSW_queued(int unit);
