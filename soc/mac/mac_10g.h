// The 10G MAC of xe and VaDur ports (table soc_mac_zir): its operations, remote loopback, the
// gap conversions and the conversion of a port between 10G Ethernet and VaDur. Results are SDK
// codes; register errors travel up unchanged.
#pragma once

#include <cstdint>

#include "soc/mac/mac.h"

int xmac_init(int unit, int port);
int xmac_enable_set(int unit, int port, int enable);
int xmac_enable_get(int unit, int port, int *enable);
int xmac_duplex_set(int unit, int port, int duplex);
int xmac_duplex_get(int unit, int port, int *duplex);
int xmac_speed_set(int unit, int port, int speed);
int xmac_speed_get(int unit, int port, int *speed);
int xmac_pause_set(int unit, int port, int pause_tx, int pause_rx);
int xmac_pause_get(int unit, int port, int *pause_tx, int *pause_rx);
int xmac_pause_addr_set(int unit, int port, const uint8_t *mac);
int xmac_pause_addr_get(int unit, int port, uint8_t *mac);
int xmac_loopback_set(int unit, int port, int loopback);
int xmac_loopback_get(int unit, int port, int *loopback);
int xmac_interface_set(int unit, int port, soc_port_if_t pif);
int xmac_interface_get(int unit, int port, soc_port_if_t *pif);
int xmac_ability_get(int unit, int port, soc_port_mode_t *mode);
int xmac_frame_max_set(int unit, int port, int size);
int xmac_frame_max_get(int unit, int port, int *size);
int xmac_ifg_set(int unit, int port, int speed, int duplex, int ifg);
int xmac_ifg_get(int unit, int port, int speed, int duplex, int *ifg);
int xmac_encap_set(int unit, int port, int mode);
int xmac_encap_get(int unit, int port, int *mode);
int xmac_control_set(int unit, int port, int type, uint32_t value);
int xmac_control_get(int unit, int port, int type, uint32_t *value);

// RMTLOOP of MAC_CTRL (the local loopback is loopback_set's).
int xmac_loopback_remote_set(int unit, int port, int loopback);
// Moves the port to VaDur (to_hg nonzero) or 10G Ethernet, rebuilding its core, MAC and
// counters with link scanning paused and the counter lock held; the MAC is left disabled.
int soc_xmac_port_mode_update(int unit, int port, int to_hg);
// A gap in bit times to the MAC's IPG in bytes and back: -4 outside full duplex at 10000 (and
// 12000 on VaDur ports).
int xmac_ifg_to_ipg(int unit, int port, int speed, int duplex, int ifg, int *ipg);
int xmac_ipg_to_ifg(int unit, int port, int speed, int duplex, int ipg, int *ifg);
// AVGIPG from the stored 10G gap at the port's speed; -1 unless full duplex at 10000 or 12000.
int xmac_ipg_update(int unit, int port);
// The frame spacing stretch: not on these MACs (-16).
int xmac_frame_spacing_stretch_set(int unit, int port, int value);
