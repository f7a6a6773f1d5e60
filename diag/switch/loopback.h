// The diagnostic layer's port loopback modes: one set-up per port class (1G, 10G, VaDur), the 10G
// PHY's system loopback, the source switch of CPU-sent frames while a VaDur port is looped; the
// port-class and external-PHY predicates the loopback engines choose by; the external self
// loopback of a copper PHY, the link waits and the port's loopback query.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Loopback modes.
enum diagLBMode {
    NO_LOOPBACK = 0,
    MAC_LOOPBACK = 1,
    PHY_LOOPBACK = 2,
    EXT_LOOPBACK = 3,
    PAIR_LOOPBACK = 4,
    REM_LOOPBACK = 5,
    SYS_LOOPBACK = 6,
};

// The switch API's port loopback values.
constexpr int DSW_PORT_LOOPBACK_NONE = 0, DSW_PORT_LOOPBACK_MAC = 1, DSW_PORT_LOOPBACK_PHY = 2;

// The unit's VaDur source switch, per unit.
extern uint8_t diagHGLoop[16];
extern int diagHGSavedMod[16];
extern int diagHGSavedPort[16];

// Port classes, in the order the engines test them.
bool diag_port_is_ge(int unit, int port);
bool diag_port_is_xe(int unit, int port);
bool diag_port_is_hg(int unit, int port);
// Whether the port has an external PHY; the second test of other boards answers no.
bool diag_port_has_phy(int unit, int port);
bool diag_port_alt_phy(int unit, int port);

// The loopback set-ups; 0, or -1 at the first failed sub-step.
int diag_ge_loopback(int unit, int port, int mode, int pair, int speed);
int diag_xe_loopback(int unit, int port, int mode, int utwo, int ptwo, int speed);
int diag_hg_loopback(int unit, int port, int mode);
// The 10G PHY's PCS loopback on or off (checked by a read-back); 0 or -1.
int diag_xe_sys_lb_set(int unit, int port, uint8_t on);
// 1 when the PCS loopback bit reads set, else 0 (also when the read fails).
int diag_xe_sys_lb_get(int unit, int port);
// The unit's default source module and port of CPU-sent frames.
void diag_dma_src_get(int unit, int *mod, int *port);
void diag_dma_src_set(int unit, int mod, int port);

// The copper PHY's external self loopback at the speed, waiting for link, one retry after a port
// re-initialisation; 0 or -1.
int diag_phy_ext_lb(int unit, int port, int speed);
int _diag_phy_ext_lb(int unit, int port, int speed);
int diag_phy_ext_lb_set(int unit, int port, uint8_t enable);
int diag_phy_ext_lb_get(int unit, int port);
// The PHY's line-side (remote) loopback set or cleared: the copper PHY's auxiliary control
// shadow 4 bit 15, or an SFP PHY's register 0x14 bit 14; 0, or -1 on a failed access (traced)
// and for a port with neither PHY.
int diag_phy_rem_lb_set(int unit, int port, uint8_t enable);
// The PHY's line-side loopback: 1 on, 0 off or no such PHY, 255 when it cannot be read.
int diag_phy_rem_lb_get(int unit, int port);
// Waits up to `seconds` for the port's link (and the pair's, on the same unit); 0 or -1.
int diag_wait_for_link(int unit, int port, int seconds);
int diag_wait_for_pair(int unit, int port, int punit, int pport, int seconds);
// The port's loopback: 0 none, 1 MAC, 2 PHY, 3 external, 5 remote, 6 system; 0, or -1 (mode 0)
// when the switch API's query fails.
int diag_port_loopback_get(int unit, int port, int *mode);
// The line-side remote loopback of the port's external PHY set or cleared; PASSED or FAILED.
diagResult diagDSW_phy_rem_lb(int unit, int port, uint8_t enable);
