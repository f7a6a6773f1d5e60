// The chip set-up of the device families after a unit's initialisation: the set-up step (CPU
// receive channel by class of service, per-port back-pressure and head-of-line set-up), the
// configuration step (module id, per-port counters, MAC registers and learning) and, once the
// board's port map is built, the start step (link scanning, VLAN 1, links up). Each reports its
// steps and answers their overall result; SKIPPED for unit 255 and for a unit of another family.
#pragma once

#include "diag/core/diag.h"

diagResult diagDSW_FBHX_setupchip(int unit);
diagResult diagDSW_GEA_setupchip(int unit);
diagResult diagDSW_BRAD_setupchip(int unit);
diagResult diagDSW_FBHX_config(int unit);
diagResult diagDSW_GEA_config(int unit);
diagResult diagDSW_BRAD_config(int unit);
diagResult diagDSW_FBHX_start(int unit);
diagResult diagDSW_GEA_start(int unit);
diagResult diagDSW_BRAD_start(int unit);
