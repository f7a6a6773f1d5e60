// The diagnostic layer's PHY and SerDes tools and external loopback controls, not built yet: no
// caller on this board reaches the VaDur dump or the SFP loopback (the chip has no such ports);
// the port status line and the PHY and SerDes register tools wait for the layer's PHY tools.
#include "diag/switch/phyTools.h"

#include "sal/core/seam.h"

diagResult diagDSW_port_info(int unit, int port, char *text, uint8_t *link) {
    QEL_SEAM("diagDSW_port_info: a port's state in one line");
    (void)unit;
    (void)port;
    (void)text;
    (void)link;
    return SKIPPED;
}

int diag_hg_port_regs(int unit, int port, const char *title) {
    QEL_SEAM("diag_hg_port_regs: the VaDur port register dump");
    (void)unit;
    (void)port;
    (void)title;
    return -16;  // feature unavailable
}

int diag_sfp_ext_lb_set(int unit, int port, uint8_t on) {
    QEL_SEAM("diag_sfp_ext_lb_set: the SFP module's PHY loopback");
    (void)unit;
    (void)port;
    (void)on;
    return -16;  // feature unavailable
}

diagResult diagDSW_phy_regs(int unit, int port, const char *name) {
    QEL_SEAM("diagDSW_phy_regs: the external PHY's register dump");
    (void)unit;
    (void)port;
    (void)name;
    return SKIPPED;
}

diagResult diagDSW_iphy_regs(int unit, int port, const char *name) {
    QEL_SEAM("diagDSW_iphy_regs: the internal SerDes' register dump");
    (void)unit;
    (void)port;
    (void)name;
    return SKIPPED;
}

int diagDSW_xphy_regs(int unit, uint8_t phyAddr, const char *name) {
    QEL_SEAM("diagDSW_xphy_regs: the 10G PHY's register dump");
    (void)unit;
    (void)phyAddr;
    (void)name;
    return -16;  // feature unavailable
}

diagResult diagDSW_phy_reg_get(int unit, int port, uint8_t reg, uint8_t shadow) {
    QEL_SEAM("diagDSW_phy_reg_get: one external PHY register");
    (void)unit;
    (void)port;
    (void)reg;
    (void)shadow;
    return SKIPPED;
}

diagResult diagDSW_iphy_reg_get(int unit, int port, uint8_t reg, uint16_t *value) {
    QEL_SEAM("diagDSW_iphy_reg_get: one internal SerDes register");
    (void)unit;
    (void)port;
    (void)reg;
    (void)value;
    return SKIPPED;
}

diagResult diagDSW_iphy_reg_set(int unit, int port, uint8_t reg, uint16_t value) {
    QEL_SEAM("diagDSW_iphy_reg_set: one internal SerDes register");
    (void)unit;
    (void)port;
    (void)reg;
    (void)value;
    return SKIPPED;
}
