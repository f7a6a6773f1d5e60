// The module's own IP interfaces over the switch chip's CPU port: the chip's network driver loaded
// into the MUX as END device "sc" of VxWorks unit n + 2, started, bound to IP and given an address,
// a mask and a host name. The management interface "sc2" comes up at the end of the pass-through
// bring-up; the chip shell's "IFConfig" uses the same steps for its interfaces.
#pragma once

#include <cstdint>

struct END_OBJ;

// The built-in MAC address of "sc2" when the VPD's system MAC cannot be read.
extern const uint8_t diag_net_default_mac[6];

// Brings "sc2" up on chip unit 0 in VLAN 4095 with the host name "Tarnix", the system MAC and the
// default management address, then runs the second network start: the END object, or null.
END_OBJ *diag_net_init();

// Loads (when not loaded), starts, attaches and addresses device `name` of VxWorks unit ifnum + 2
// for chip unit `unit`; a failed step after the load unloads it again. The END object, or null.
END_OBJ *sal_if_config(const char *pfx, int unit, const char *name, int ifnum, const char *host,
                       const uint8_t mac[6], int vlan, uint32_t ip, uint32_t netmask);
// Stops and unloads device `name` of VxWorks unit ifnum + 2: 0, or -1.
int sal_if_deconfig(const char *pfx, END_OBJ *end, const char *name, int ifnum);
// Stops the device, drops its routes and unloads it: 0, or -1.
int sal_if_unload(const char *pfx, END_OBJ *end, const char *name, int vxUnit);

// Attaches the loopback interface "lo0" at 127.0.0.1 with the host name "qvlo": 1, or 0.
int create_loopback_interface();
