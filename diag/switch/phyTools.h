// The diagnostic layer's PHY and SerDes tools and external loopback controls that the port
// control calls: a port's state in one line, the VaDur register dump, the SFP loopback.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Prints the port's state in one line.
diagResult diagDSW_port_info(int unit, int port, const char *title, const char *suffix);
// The VaDur port register dump; 0.
int diag_hg_port_regs(int unit, int port, const char *title);
// The SFP module's PHY loopback on or off.
int diag_sfp_ext_lb_set(int unit, int port, uint8_t on);
