// The pieces of the PHY and COMBO commands (shell/port/phy.cpp) that run outside their handlers or
// for one port at a time.
#pragma once

#include <cstdint>

#include "shell/parse.h"

// Shows one PHY control of a port (kind 0-3, the rows of phy_control) and first sets it to value
// when bit `kind` of given is set and the value differs; the port's head line goes before its
// first control while *first is set. 0 (also for a control the PHY lacks), or -1 after the error
// text.
int port_phy_control_update(int unit, int port, int kind, uint32_t value, uint32_t given,
                            int *first);
// The medium-change callback of COMBO's watch: the change printed and counted in *cell.
void combo_medium_changed(int unit, int port, int medium, void *cell);
// One medium (1 copper, 2 fiber) of one port: 0, or the code of the call that failed (nothing
// printed).
int if_combo_dump(args_t *a, int unit, int port, int medium);
