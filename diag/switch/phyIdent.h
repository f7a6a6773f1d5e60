// The diagnostic layer's PHY identification and loopback controls: identifier reads and OUI
// checks, the PHY information line, the XGXS link, local and remote loopbacks, the internal
// SerDes signal detect and the medium selection.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// The layer's name and kind code of a PHY model number ("????" and 0 for unknown ones).
const char *diag_phy_model_name(int model);
int diag_phy_model_kind(int model);

// The two identifier registers into pid[0] (register 2) and pid[1] (register 3): clause 22, XGXS
// block 0 and clause 45 device 1. 0, or -1 on a failed read.
int diag_phy_id(int unit, uint8_t phyAddr, uint16_t pid[2]);
int diag_xphy_id(int unit, uint8_t phyAddr, uint16_t pid[2]);
int diag_xphy_id_45(int unit, uint8_t phyAddr, uint16_t pid[2]);
// The identifier checked against the expected UID: the step's result when the read failed, else
// PASSED or FAILED by the UID; the identification line when verbose (always for clause 45).
diagResult diagDSW_phy_oui(int unit, int port, const char *title, uint32_t uid);
diagResult diagDSW_xphy_oui(int unit, uint8_t phyAddr, const char *title, uint32_t uid);
diagResult diagDSW_xphy_oui_45(int unit, uint8_t phyAddr, const char *title, uint32_t uid);
// The port's PHY name and revision line. 0.
int diagDSW_phy_rev(int unit, int port, const char *title);
// The port's PHY name, addresses and driver name; its flags when `showFlags`. 0.
int diagDSW_phy_info(int unit, int port, const char *title, int showFlags);

// XGXS link (0x10 up, 0 down or not read), local and remote loopback on block 0.
diagResult diagDSW_xphy_link_get(int unit, uint8_t phyAddr, uint8_t *link);
diagResult diagDSW_xphy_loc_lb(int unit, uint8_t phyAddr, uint8_t on);
int diag_xphy_rem_lb(int unit, uint8_t phyAddr, uint8_t on, uint8_t second);
diagResult diagDSW_xphy_rem_lb(int unit, uint8_t phyAddr, uint8_t on, uint8_t second);
// 0x40 when remote loopback is on, else 0 (also when the register cannot be read).
int diag_xphy_rem_lb_state(int unit, uint8_t phyAddr);
int diagDSW_xphy_rem_lb_get(int unit, uint8_t phyAddr, uint8_t *state);

// The internal SerDes' signal detect on or off.
diagResult diagDSW_port_signal_detect(int unit, int port, uint8_t on);
// Medium selection by letter ('A' both, 'C' copper, 'F' fiber, 'N' none, 'u' only the medium
// read); the medium into *medium when given.
diagResult diagDSW_port_media(int unit, int port, char letter, int *medium);
