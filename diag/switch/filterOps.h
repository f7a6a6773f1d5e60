// The redirect filters and port loopbacks of the diagnostic layer as the datapath commands call
// them, apart from the filter table itself (whose name the datapath layer's filter routine shares).
#pragma once

#include "diag/core/diag.h"

// A redirect of the source port's ingress to (dunit, dport); recorded even when a step failed.
diagResult diagDSW_filter(int unit, int port, int dunit, int dport);
// Removes (and destroys) the first matching filter; DONE when none matches.
diagResult diagDSW_filter_remove(int unit, int port, int dunit, int dport);
// Removes and destroys every filter of the table.
diagResult diagDSW_filter_reset();
// Lists the table; PASSED when a filter was listed, else DONE.
diagResult diagDSW_filter_dump();

// The loopback set-up of the port's class; PASSED or FAILED.
diagResult diagDSW_port_loopback(int unit, int port, int speed, int mode);
diagResult diagDSW_pair_loopback(int unit, int port, int utwo, int ptwo, int speed, int mode);
// The port's loopback mode; PASSED, or FAILED when the query failed.
diagResult diagDSW_loopback_get(int unit, int port, int *mode);
