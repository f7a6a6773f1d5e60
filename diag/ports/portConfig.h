// The routines that apply a port's configured speed or enable state to the chip, and the port
// enable by type that the board monitor uses.
#pragma once

#include <cstdint>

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
