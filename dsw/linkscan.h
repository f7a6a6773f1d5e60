// Link scan as the port module reaches it: the link state that link scan keeps for a port, the
// forcing of a port's link while it is in loopback, and the public requests (through the
// dispatch) to re-examine ports and to read or set a port's scan mode.
#pragma once

#include "dsw/dispatch.h"

// 0 with the link as link scan last reported it (the forced value for a forced port); -12
// Operation disabled when link scan does not keep the port, upon which the caller reads the PHY
// itself; another error of the port check.
int _dsw_link_get(int unit, int port, int *link);
// force non-zero: the port's link is held at `link` (non-zero up); force 0: the hold ends and the
// port is reported down, then read again. 0; -17 without a link-scan record; -18 for a port link
// scan does not serve.
int _dsw_link_force(int unit, int port, int force, int link);

// The public operations the port module calls (dsw/dispatch.h): dsw_link_change (unit, pbmp_t),
// dsw_linkscan_mode_get (unit, port, int *mode) and dsw_linkscan_mode_set (unit, port, int mode).
