// Stand-ins for the port module's direct routines until the port module is built: the least
// that link scan and mirroring need, marked as seams. The port module replaces this file.
#include "dsw/linkscan_port.h"

#include "sal/core/seam.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem_access.h"
#include "soc/phy/phyctrl.h"

int _dsw_port_link_get(int unit, int port, int, int *up) {
    QEL_SEAM("_dsw_port_link_get: the port module's link reading (the PHY's link here)");
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    return soc_phyctrl_link_get(unit, port, up);
}

int _dsw_port_mirror_enable_set(int unit, int port, int enable) {
    QEL_SEAM("_dsw_port_mirror_enable_set: the port module's PORT_TAB mirror setting");
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e));
    soc_mem_field32_set(unit, PORT_TABm, e, MIRRORf, enable ? 1 : 0);
    return soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e);
}

int _dsw_port_mirror_enable_get(int unit, int port, int *enable) {
    QEL_SEAM("_dsw_port_mirror_enable_get: the port module's PORT_TAB mirror setting");
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e));
    *enable = static_cast<int>(soc_mem_field32_get(unit, PORT_TABm, e, MIRRORf));
    return SOC_E_NONE;
}
