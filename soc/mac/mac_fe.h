// The 10/100 Mb/s MAC driver's operations (the slots of soc_mac_fe) and the internal ones the
// gigabit driver calls. Every operation takes a valid port of the unit; results are SDK codes:
// SOC_E_CONFIG for a speed other than 0, 10 and 100; SOC_E_PARAM for a gap or frame size its
// register field cannot hold, an unknown speed in the gap operations, or an encapsulation other
// than IEEE; SOC_E_INTERNAL for a gap at a speed and duplex without an IPG; SOC_E_UNAVAIL for an
// interface other than MII and for the ability of a port outside the 10/100 group.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

int mac_fe_init(int unit, int port);
int mac_fe_enable_set(int unit, int port, int enable);
int mac_fe_enable_get(int unit, int port, int *enable);
int mac_fe_duplex_set(int unit, int port, int duplex);
int mac_fe_duplex_get(int unit, int port, int *duplex);
int mac_fe_speed_set(int unit, int port, int speed);
int mac_fe_speed_get(int unit, int port, int *speed);
int mac_fe_pause_set(int unit, int port, int pause_tx, int pause_rx);
int mac_fe_pause_get(int unit, int port, int *pause_tx, int *pause_rx);
int mac_fe_pause_addr_set(int unit, int port, const uint8_t *mac);
int mac_fe_pause_addr_get(int unit, int port, uint8_t *mac);
int mac_fe_loopback_set(int unit, int port, int loopback);
int mac_fe_loopback_get(int unit, int port, int *loopback);
int mac_fe_interface_set(int unit, int port, soc_port_if_t pif);
int mac_fe_interface_get(int unit, int port, soc_port_if_t *pif);
int mac_fe_ability_get(int unit, int port, soc_port_mode_t *mode);
int mac_fe_frame_max_set(int unit, int port, int size);
int mac_fe_frame_max_get(int unit, int port, int *size);
int mac_fe_ifg_set(int unit, int port, int speed, int duplex, int ifg);
int mac_fe_ifg_get(int unit, int port, int speed, int duplex, int *ifg);
int mac_fe_encap_set(int unit, int port, int mode);
int mac_fe_encap_get(int unit, int port, int *mode);

// Gap (bit times) to IPGT value and back; the first refuses a gap whose IPG exceeds the field.
int mac_fe_ifg_to_ipg(int unit, int port, int speed, int duplex, int ifg, int *ipg);
int mac_fe_ipg_to_ifg(int unit, int port, int speed, int duplex, int ipg, int *ifg);
// Programs FE_IPGT for the port's current speed and duplex.
int mac_fe_ipg_update(int unit, int port);
