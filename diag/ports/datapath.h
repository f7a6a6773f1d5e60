// Datapaths through the board's ports: each port record's two links (the receiver its transmitter
// reaches, and the transmitter a redirect filter sends its receiver's frames to), the routines that
// build them one link at a time, and the walks that show a datapath's connections, port
// information, hop counters and error checks.
//
// This header names the filter routine `diagFilter`, as does the switch layer's filter table: a
// file includes this header or diag/switch/filter.h, never both (diag/switch/filterOps.h holds the
// switch layer's filter and loopback calls without the table).
#pragma once

#include "diag/core/diag.h"
#include "diag/ports/portMap.h"

// Connection kinds by the loopback mode the switch layer reports; index 7 for any other mode.
extern const char *const diagPathLBNames[8];

// Sets src's redirect to dst after clearing an earlier one; the switch layer's result. With no
// destination it is diagFilterClear.
diagResult diagFilter(diagPortRec *src, diagPortRec *dst);
// Clears src's redirect and removes its filter; DONE when it had none.
diagResult diagFilterClear(diagPortRec *src);
// Filters sp to dp (and back with bidir) and sets the ports forwarding; the folded result.
diagResult diagPathFilter(diagPortRec *sp, diagPortRec *dp, bool bidir, bool fwd);
// Clears every considered port's redirect and removes all diagnostic filters.
diagResult diagPathFilterReset();
// Forwarding of every VaDur port; DONE when there is none.
diagResult diagPathVadurFwd(bool enable);
// Loopback and forwarding of one port; a passed forwarding records its self connection.
diagResult diagPathLoopback(diagPortRec *sp, int speed, int loopback);
// Records an external cable from one port (type, number) to another; no hardware access.
diagResult diagPathXLink(int st, int sn, int dt, int dn, bool bidir);
// Filters between ports named by type and number.
diagResult diagPathRedir(int st, int sn, int dt, int dn);
diagResult diagPathBidir(int st, int sn, int dt, int dn);
diagResult diagPathLBRedir(int st, int sn, int dt, int dn, int speed, int loopback);
// The loopback code of an operator word: m 1, p 2, e or x 3, else "Using MAC Loopback" and 1.
int getLBfromArg(const char *text);

// The walks from a start port (none gives an empty walk).
void diagPathConnShow(diagPortRec *start);
// True when every port shown answered enabled with link.
bool diagPathInfoShow(diagPortRec *start);
// True when no hop showed a counter mismatch; `cycle` closes the path back to the start.
bool diagPathStats(diagPortRec *start, bool cycle);
// True when no port's error check failed.
bool diagPathCheck(diagPortRec *start);

// The per-hop pieces: the hop line (false when its counters cannot be judged), its counters, and
// the kind texts of a connection and of a filter.
bool diagPathHopShow(diagPortRec *p, diagPortRec *q, bool filter, bool reverse);
bool diagPathHopStats(diagPortRec *p, diagPortRec *q, bool filter, bool reverse);
const char *diagPathLinkKind(diagPortRec *p, diagPortRec *q);
const char *diagPathFilterKind(diagPortRec *p, diagPortRec *q);

// Calls f on every present switch-chip device of the device table that has a unit, in row order.
template <typename F>
void diagEachSwitchDevice(F f) {
    for (int row = 1; row < DIAG_DEV_ROWS; ++row) {
        const diagDeviceRec &d = diagDevice[row];
        if (d.present && d.kind == DIAG_DEV_SWITCH && d.unit != DIAG_NO_UNIT) f(d);
    }
}
