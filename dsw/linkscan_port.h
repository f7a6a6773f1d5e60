// The port module's routines that link scan and mirroring call directly (not through the
// dispatch): the link reading of a port and the port-table ingress-mirror setting.
#pragma once

// The port's link: hw 0 reads the PHY, hw 1 the chip's link-status bits confirmed by the PHY.
// -17 port module not initialised, -18 invalid port.
int _dsw_port_link_get(int unit, int port, int hw, int *up);
// The port's PORT_TAB MIRROR (ingress mirroring).
int _dsw_port_mirror_enable_set(int unit, int port, int enable);
int _dsw_port_mirror_enable_get(int unit, int port, int *enable);
