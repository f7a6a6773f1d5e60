// The routines that apply a port's configured speed or enable state to the chip, the port
// enable by type that the board monitor uses, the port configuration commands and the
// statistics start, stop and clear over the switch-chip devices.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Configuration parameters of diag_port_set.
constexpr int DIAG_PORT_PARAM_SPEED = 1, DIAG_PORT_PARAM_ENABLE = 2;

// Per chip port: force a speed other than 1000 with autonegotiation off in place of advertising
// it. Only the board monitor changes them.
extern uint8_t SingleSpeedManu[64];

// Applies one parameter to the chip port: 1 speed (0 autonegotiation up to 1000, negative
// autonegotiation, positive one speed; a Management port always 100 full duplex), 2 enable;
// other parameters do nothing. 0, or -1 when no port record has the unit and chip port. The
// switch API's results are not looked at.
int diag_port_set(int param, int unit, int port, int value);

// Sets the enable state of the selected ports (every port of the type with no port words)
// through the configuration record. A waiting console key ends the walk when the console task
// runs it. Returns 0 (DONE).
int diagPortEnable(int argc, char **argv, int type, int enable);

// The port command family: one step per selected switch port (NIC records passed over), titled
// "<port line> <label>"; a waiting console key ends the walk between ports unless looping. Each
// returns the folded result of its steps, DONE when none ran or after the usage.
// Spanning-tree state forwarding (enable) or disabled: "STP Enable" / "STP Disable".
diagResult diagPortForward(int argc, char **argv, int type, int enable);
// The loopback mode named by the first word ("no", "mac", "phy", "ext", exactly) on the ports of
// the words after it; labelled with the mode's short name.
diagResult diagPortLoopback(int argc, char **argv, int type);
// The ports out of use; the step's text is the call's.
diagResult diagPortDead(int argc, char **argv, int type);
// Link normal (status nonzero, "Link Normal") or forced down ("Link Forced Down").
diagResult diagPortLink(int argc, char **argv, int type, int status);
// Link-scan forcing: forced to `state` ("Link Forced") or back to normal ("Link Normal").
diagResult diagPortLinkForce(int argc, char **argv, int type, int force, int state);
// Transmit and receive pause ("TX/RX %d/%d"); no usage check.
diagResult diagPortTxRx(int argc, char **argv, int type, int tx, int rx);

// Counter collection started, stopped or cleared on every present switch-chip device (rows 1 to
// 17 of diagDevice with a unit and a family 1 to 5), one step each; the folded result. The
// arguments are not read.
diagResult diagStatsStart();
diagResult diagStatsStop();
diagResult diagStatsClear();
