// Link scan: one thread per unit ("dswLINK.%d") that watches every port's link, in software scan
// (it reads the PHYs every interval) or in hardware scan (the chip polls the PHYs and interrupts
// on a change), and turns each change into the forwarding bitmap, the port module's MAC update, a
// debug line and the registered callbacks. Ports can be forced up or down, asked for a
// down-then-up report, or given their own link reader. The public operations are the
// dsw_esw_linkscan_* and dsw_esw_link_* implementations of dispatch.h; here are the record and
// the entry points the port module and the chip's interrupt call directly.
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "sal/core/thread.h"
#include "sal/shared/pbmp.h"

constexpr int DSW_LINKSCAN_MODE_NONE = 0;
constexpr int DSW_LINKSCAN_MODE_SW = 1;
constexpr int DSW_LINKSCAN_MODE_HW = 2;

constexpr int DSW_LINKSCAN_UNITS = 16;
constexpr int DSW_LINKSCAN_PORTS = 54;

// The error rule of one port: taken out of the scan for `delay` microseconds once `count`
// failures reach `limit` (limit 0 or less: never).
struct dsw_ls_errstate_t {
    int limit;
    int delay;
    int count;
    int wait;
    uint32_t time;  // sal_time_usecs when taken out
};

struct dsw_ls_handler_t {
    dsw_ls_handler_t *next;
    dsw_linkscan_handler_t fn;
};

struct dsw_link_control_t {
    char thread_name[16];
    sal_mutex_id lock;              // "dsw_link_LOCK", re-entrant for its holder
    pbmp_t pbm_hw;                  // ports in hardware scan
    pbmp_t pbm_sw;                  // ports in software scan, plus SGMII-autoneg ports in mode 2
    pbmp_t hw_link;                 // link bits the chip last reported for the hardware ports
    pbmp_t pbm_sgmii_autoneg;       // front ports with "phy_sgmii_autoneg" on an SGMII interface
    volatile int hw_change;         // the interrupt stored a new hw_link the thread has not seen
    dsw_ls_handler_t *handlers;     // newest first
    volatile int interval_us;       // 0: stopped
    volatile sal_thread_id thread;  // 0 while none runs; written by the thread only
    sal_sem_id sema;                // "dsw_link_SLEEP", binary
    dsw_ls_errstate_t error[DSW_LINKSCAN_PORTS];
    dsw_linkscan_port_handler_t port_link_f[DSW_LINKSCAN_PORTS];
};

extern dsw_link_control_t *link_control[DSW_LINKSCAN_UNITS];

// For the port module: the port's link as link scan last reported it (a forced port its forced
// value); else the error of dsw_linkscan_enable_port_get, -12 when link scan does not keep the
// port (the caller then reads the PHY).
int _dsw_link_get(int unit, int port, int *link);
// Forces the port's link (force non-zero) up or down, or releases it (force 0: reported down,
// then read again); runs an update pass over the port. -17 no record, -18 not a front port.
int _dsw_link_force(int unit, int port, int force, int link);

// The chip's link-status interrupt: stores the hardware ports' link bits and wakes the thread
// when they changed. Never waits, takes no lock.
void _dsw_linkscan_hw_interrupt(int unit);
// The ASF port-speed update of a link change (chips with ASFPORTSPEED; none here: 0).
int _dsw_linkscan_update_asf(int unit, int port, int link, int speed, int duplex);
