// The port information services that the port initialisation uses: the SerDes pre-emphasis of a
// port and the dump of its record.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

struct diagPortRec;

// Programs the port's SerDes pre-emphasis; a diagResult.
diagResult diagPort_set_preem(diagPortRec *p, uint16_t preem);
// Reads it back into *preem, or prints it when preem is null; a diagResult.
diagResult diagPort_get_preem(diagPortRec *p, uint16_t *preem);
// Prints the port's record and state.
void diagPortDump(diagPortRec *p, int verbose, int all);
