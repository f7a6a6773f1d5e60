// PHY identification of a unit's ports and the register conventions the PHY drivers share.
#include "soc/phy/phyident.h"

#include "sal/core/seam.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"

int soc_phy_init(int unit) {
    // The DIR56218 family's defaults; the per-port property replaces the external one.
    QEL_SEAM("soc_phy_init: the address defaults of the other chip families");
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int i = 0; i < ports.num; ++i) {
        int port = ports.port[i];
        int ext = port < 30 ? port + 1 : (0x40 | (port - 29));
        int in = port < 30 ? (0x80 | port) : (0xc0 | (port - 30));
        soc_phy_info_t &pi = phy_port_info[unit][port];
        pi.phy_addr = uint8_t(soc_property_port_get(unit, port, "port_phy_addr", ext));
        pi.phy_addr_int = uint8_t(in);
    }
    return SOC_E_NONE;
}

int soc_phy_probe(int unit, int port, phy_ctrl_t *ext_pc, phy_ctrl_t *int_pc) {
    (void)unit;
    (void)port;
    QEL_SEAM("soc_phy_probe: identification by property, SerDes and identifier registers");
    // Success with no driver: the port keeps no control record until the drivers land, and the
    // start-up goes on.
    ext_pc->pd = nullptr;
    int_pc->pd = nullptr;
    return SOC_E_NONE;
}

int phy_common_fe_ge_duplex_set(int unit, int port, int duplex) {
    (void)unit;
    (void)port;
    (void)duplex;
    QEL_SEAM("phy_common_fe_ge_duplex_set: MII register 0's duplex bit");
    return SOC_E_UNAVAIL;
}

int phy_common_fe_ge_speed_set(int unit, int port, int speed) {
    (void)unit;
    (void)port;
    (void)speed;
    QEL_SEAM("phy_common_fe_ge_speed_set: MII register 0's speed bits");
    return SOC_E_UNAVAIL;
}
