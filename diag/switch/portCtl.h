// The diagnostic layer's port control and port initialisation: speed, enable, link, forwarding,
// master mode, pause, inter-packet gaps, PHY and SerDes power, isolation and reset, PHY and MAC
// re-initialisation, counters, register dumps; a port's bring-up into service, its shutdown and
// re-initialisation; and the port services of the port model (port checks, PHY data, external
// PHY registers). Public operations answer a diagResult; the static routines 0 or more, -1.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Master/slave indexes of the layer.
constexpr int PORT_AUTO = 0, PORT_MASTER = 1, PORT_SLAVE = 2;

diagResult diagDSW_port_speed(int unit, int port, int speed);
diagResult diagDSW_port_enable(int unit, int port, uint8_t enable);
diagResult diagDSW_link_force(int unit, int port, uint8_t force, uint8_t link);
diagResult diagDSW_port_link(int unit, int port, uint8_t up);
// Stores the port's link state; PASSED when the query worked, else FAILED.
diagResult diagDSW_port_link_get(int unit, int port, int *link);
diagResult diagDSW_unit_forward(int unit, uint8_t forward);
diagResult diagDSW_port_forward(int unit, int port, uint8_t forward);
diagResult diagDSW_port_master(int unit, int port, int index);
diagResult diagDSW_port_txrx(int unit, int port, int txPause, int rxPause);
diagResult diagDSW_phy_init(int unit, int port);
diagResult diagDSW_phy_power(int unit, int port, uint8_t on);
diagResult diagDSW_phy_isolate(int unit, int port, uint8_t on);
diagResult diagDSW_mac_init(int unit, int port);
diagResult diagDSW_iphy_reset(int unit, int port, uint8_t reset);
diagResult diagDSW_iphy_power(int unit, int port, uint8_t on);
int diagDSW_port_regs(int unit, int port, const char *title);
// Inter-packet gaps; 0 only reads. FAILED when the value read back differs.
diagResult diagDSW_port_xe_avgipg(int unit, int port, int avgipg);
diagResult diagDSW_port_ge_ipgt(int unit, int port, int ipgt);
diagResult diagDSW_port_fe_ipgt(int unit, int port, int ipgt, int ipgr1, int ipgr2);
// Counter collection of the port, or of every front port for -1.
diagResult diagDSW_counter_start(int unit, int port);
diagResult diagDSW_counter_stop(int unit);
diagResult diagDSW_counter_clear(int unit, int port);

// The routines the layer's other operations build on.
int diag_port_speed(int unit, int port, int speed);
int diag_port_default_speed(int unit, int port);
int diag_port_forward(int unit, int port, uint8_t forward);
int diag_port_master(int unit, int port, int index);
int diag_link_down(int unit, int port, uint8_t down);
diagResult diag_port_link(int unit, int port, uint8_t up);
int diag_links(int unit, uint8_t up);
int diag_phy_power(int unit, int port, uint8_t on);
int diag_sfp_power(int unit, int port, uint8_t on);
int diag_phy_isolate(int unit, int port, uint8_t on);
int diag_iphy_reset(int unit, int port, uint8_t reset);
int diag_iphy_power(int unit, int port, uint8_t on);
int diag_phy_init(int unit, int port);
int diag_mac_init(int unit, int port);
int diag_ge_regs(int unit, int port, const char *title);
int diag_xe_regs(int unit, int port, const char *title);

// Brings the port into service (speed -1: the port's default; phyInit: the PHY driver's
// initialisation too). SKIPPED for unit 255, DONE for a port of no kind.
diagResult diagDSW_port_init(int unit, int port, int speed, uint8_t phyInit);
// Puts the port out of use. SKIPPED for unit 255 and for a port outside the Ethernet group.
diagResult diagDSW_port_dead(int unit, int port);
// Re-probes the port's PHY (a BRAD unit's only), powers the SerDes and brings the link up.
diagResult diagDSW_port_reinit(int unit, int port);
int diag_port_reinit(int unit, int port);

// Fills what is asked for from the driver's PHY information of the port: the external and
// internal MII addresses, the kind code of the recorded PHY model (diag_phy_model_kind, 0 for a
// model the layer does not know) and the PHY name; DONE.
diagResult diagDSW_phy_data(int unit, int port, uint8_t *phyAddr, uint8_t *intAddr,
                            uint8_t *phyKind, const char **phyName);
// Writes an external PHY register; registers 0x1C and 0x18 through their shadow selection.
// PASSED written, FAILED when the write failed, SKIPPED when the port has no external PHY.
diagResult diagDSW_phy_reg_set(int unit, int port, uint8_t reg, uint8_t shadow, uint16_t value);
