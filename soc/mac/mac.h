// MAC selection of a unit's ports: the MAC driver table and its three instances, the probe that
// picks one for a port, the MAC mode of a tri-speed port (which of its 10/100 and gigabit MACs
// carries the traffic), the speed read-back without a driver, and the drain of a port's queued
// cells before its MAC stops.
//
// Results are SDK codes: SOC_E_PARAM for a port in no MAC group (probe) or a null pointer,
// SOC_E_CONFIG for a mode the chip or port cannot take, SOC_E_INTERNAL for a port without a MAC
// mode or a mode value outside 0 to 3; register errors travel up unchanged.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

// Which MAC of a port is active; the speed-select values of tri-speed MACs are 1, 2 and 0.
enum soc_mac_mode_t {
    SOC_MAC_MODE_10_100 = 0,  // 100 Mb/s on tri-speed MACs
    SOC_MAC_MODE_10 = 1,
    SOC_MAC_MODE_1000_T = 2,
    SOC_MAC_MODE_10000 = 3,
};

// The table of a MAC driver's operations; an empty slot is an operation it lacks.
struct mac_driver_t {
    const char *drv_name;
    int (*md_init)(int unit, int port);
    int (*md_enable_set)(int unit, int port, int enable);
    int (*md_enable_get)(int unit, int port, int *enable);
    int (*md_duplex_set)(int unit, int port, int duplex);
    int (*md_duplex_get)(int unit, int port, int *duplex);
    int (*md_speed_set)(int unit, int port, int speed);
    int (*md_speed_get)(int unit, int port, int *speed);
    int (*md_pause_set)(int unit, int port, int pause_tx, int pause_rx);
    int (*md_pause_get)(int unit, int port, int *pause_tx, int *pause_rx);
    int (*md_pause_addr_set)(int unit, int port, const uint8_t *mac);
    int (*md_pause_addr_get)(int unit, int port, uint8_t *mac);
    int (*md_lb_set)(int unit, int port, int loopback);
    int (*md_lb_get)(int unit, int port, int *loopback);
    int (*md_interface_set)(int unit, int port, soc_port_if_t pif);
    int (*md_interface_get)(int unit, int port, soc_port_if_t *pif);
    int (*md_ability_get)(int unit, int port, soc_port_mode_t *mode);
    int (*md_frame_max_set)(int unit, int port, int size);
    int (*md_frame_max_get)(int unit, int port, int *size);
    int (*md_ifg_set)(int unit, int port, int speed, int duplex, int ifg);
    int (*md_ifg_get)(int unit, int port, int speed, int duplex, int *ifg);
    int (*md_encap_set)(int unit, int port, int mode);
    int (*md_encap_get)(int unit, int port, int *mode);
    int (*md_control_set)(int unit, int port, int type, uint32_t value);
    int (*md_control_get)(int unit, int port, int type, uint32_t *value);
};

extern const mac_driver_t soc_mac_fe;
extern const mac_driver_t soc_mac_ge;
// The 10-gigabit and VaDur driver's table (soc/mac/mac_10g.h).
extern const mac_driver_t soc_mac_zir;

// The port's driver: 10/100 group, else gigabit, else 10-gigabit or VaDur; SOC_E_PARAM (nothing
// stored) for a port in none of them, the CPU port included.
int soc_mac_probe(int unit, int port, const mac_driver_t **macdp);
int soc_mac_mode_get(int unit, int port, soc_mac_mode_t *mode);
// Switches the active MAC, keeping duplex, pause, pause address, auto-zero, loopback and enable.
// The current mode touches no register beyond the mode query's read. A failing step leaves the
// MAC disabled.
int soc_mac_mode_set(int unit, int port, soc_mac_mode_t mode);
// The speed in Mb/s at which the port's MAC is set (10, 100, 1000, 2500 or 10000).
int soc_mac_speed_get(int unit, int port, int *speed);
int _port_sp_sel_get(int unit, int port);
int _port_sp_sel_set(int unit, int port, int value);
// The port's queued cells over its eight classes of service.
int soc_egress_cell_count(int unit, int port, int *count);
// Waits until the port's queued cells have left (pause off, egress flush on, egress metering off,
// the PHY stopped, MAC loopback on a stalled gigabit port), then restores all of it. Gives up after
// "lccdrain_timeout_usec" (250000) microseconds without progress: the error message, and
// SOC_E_INTERNAL once the restore succeeded; a failing restore step returns its own code.
int soc_drain_cells(int unit, int port);
int _soc_mac_rsv_mask_rflt_set(int unit, int port, int enable);
int soc_mmu_flush_enable(int unit, int port, int enable);
int soc_port_blk_init(int unit, int port);
int soc_packet_purge_control_init(int unit, int port);
int soc_egress_enable(int unit, int port, int enable);
