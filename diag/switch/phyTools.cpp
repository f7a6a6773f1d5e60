// The diagnostic layer's PHY and SerDes tools and external loopback controls, not built yet: no
// caller on this board reaches the VaDur dump or the SFP loopback (the chip has no such ports).
#include "diag/switch/phyTools.h"

#include "sal/core/seam.h"

diagResult diagDSW_port_info(int unit, int port, const char *title, const char *suffix) {
    QEL_SEAM("diagDSW_port_info: a port's state in one line");
    (void)unit;
    (void)port;
    (void)title;
    (void)suffix;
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
