// The gigabit MAC driver's operations (the slots of soc_mac_ge) and its internal ones. In a 10/100
// MAC mode most operations hand the request to the 10/100 MAC (soc/mac/mac_fe.h). Results are SDK
// codes: SOC_E_CONFIG for a port outside the gigabit group or a speed other than 0, 10, 100, 1000
// and 2500; SOC_E_UNAVAIL for an interface the MAC cannot take; SOC_E_PARAM for a speed and duplex
// pair without a gap setting, a gap or frame size its register field cannot hold, or an
// encapsulation other than IEEE; SOC_E_INTERNAL in a mode without a speed.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

int mac_ge_init(int unit, int port);
int mac_ge_enable_set(int unit, int port, int enable);
int mac_ge_enable_get(int unit, int port, int *enable);
int mac_ge_duplex_set(int unit, int port, int duplex);
int mac_ge_duplex_get(int unit, int port, int *duplex);
int mac_ge_speed_set(int unit, int port, int speed);
int mac_ge_speed_get(int unit, int port, int *speed);
int mac_ge_pause_set(int unit, int port, int pause_tx, int pause_rx);
int mac_ge_pause_get(int unit, int port, int *pause_tx, int *pause_rx);
int mac_ge_pause_addr_set(int unit, int port, const uint8_t *mac);
int mac_ge_pause_addr_get(int unit, int port, uint8_t *mac);
int mac_ge_loopback_set(int unit, int port, int loopback);
int mac_ge_loopback_get(int unit, int port, int *loopback);
int mac_ge_interface_set(int unit, int port, soc_port_if_t pif);
int mac_ge_interface_get(int unit, int port, soc_port_if_t *pif);
int mac_ge_ability_get(int unit, int port, soc_port_mode_t *mode);
int mac_ge_frame_max_set(int unit, int port, int size);
int mac_ge_frame_max_get(int unit, int port, int *size);
int mac_ge_ifg_set(int unit, int port, int speed, int duplex, int ifg);
int mac_ge_ifg_get(int unit, int port, int speed, int duplex, int *ifg);
int mac_ge_encap_set(int unit, int port, int mode);
int mac_ge_encap_get(int unit, int port, int *mode);

int mac_ge_ifg_to_ipg(int unit, int port, int speed, int duplex, int ifg, int *ipg);
int mac_ge_ipg_to_ifg(int unit, int port, int speed, int duplex, int ipg, int *ifg);
int mac_ge_ipg_update(int unit, int port);
// The PLL mode of a 2.5 Gb/s-capable port for the speed, the MAC held in soft reset around it;
// nothing at the current speed.
int mac_se_speed_set(int unit, int port, int speed);
