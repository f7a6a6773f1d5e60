// The mode names of the port commands, the speed text and the record shaping they share.
#include "shell/port/port_modes.h"

#include "dsw/port/port.h"
#include "sal/core/libc.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"

// Turns small enumerated values, speeds and attribute masks into the forms the port commands print
// and read. The order of names in a table is the encoding, so a name inserted in the middle
// renumbers all those after it. port_mode_name checks a value against port_mode_count, which walks
// to the null end, so no table length is stored.
const char *const discard_mode[] = {"None", "All", "Untag", "Tag", nullptr};
// OFF and ON come last so that None, SW and HW keep the values 0 to 2.
const char *const linkscan_mode[] = {"None", "SW", "HW", "OFF", "ON", nullptr};
const char *const interface_mode[] = {"NONE", "NULL",  "MII",   "GMII", "SGMII",
                                      "TBI",  "XGMII", "RvMII", nullptr};
const char *const phymaster_mode[] = {"Slave", "Master", "Auto", "None", nullptr};
const char *const loopback_mode[] = {"NONE", "MAC", "PHY", nullptr};
const char *const forward_mode[] = {"Disable", "Block", "LIsten", "LEarn", "Forward", nullptr};
const char *const encap_mode[] = {"IEEE", "VADUR", "B5632", "VADUR2", nullptr};
const char *const mdix_mode[] = {"Auto", "ForcedAuto", "ForcedNormal", "ForcedXover", nullptr};
const char *const mdix_status[] = {"Normal", "Xover", nullptr};
const char *const medium_status[] = {"None", "Copper", "Fiber", nullptr};
const char *const mcast_flood[] = {"FloodAll", "FloodUnknown", "FloodNone", nullptr};
const char *const phy_control[] = {"WAN             ", "Preemphasis     ", "DriverCurrent   ",
                                   "PreDriverCurrent", nullptr};

// The closing nullptr is not counted: discard_mode gives 4.
int port_mode_count(const char *const *table) {
    int n = 0;
    while (table[n] != nullptr) ++n;
    return n;
}

const char *port_mode_name(const char *const *table, int value) {
    return value >= 0 && value < port_mode_count(table) ? table[value] : "?";
}

// The fraction is cut, not rounded: 1250 gives 1250 / 1000 = 1 and 250 / 100 = 2, so "1.2G".
char *port_speed_format(char *buf, int speed) {
    if (speed == 0)
        sal_sprintf(buf, "-");
    else if (speed < 1000)
        sal_sprintf(buf, "%dM", speed);
    else if (speed % 1000 == 0)
        sal_sprintf(buf, "%dG", speed / 1000);
    else
        sal_sprintf(buf, "%d.%dG", speed / 1000, (speed % 1000) / 100);
    return buf;
}

void port_info_init(int unit, int port, dsw_port_info_t *info, uint32_t mask) {
    info->action_mask = mask | DSW_PORT_ATTR_LINKSTAT | DSW_PORT_ATTR_AUTONEG |
                        DSW_PORT_ATTR_LOCAL_ADVERT | DSW_PORT_ATTR_REMOTE_ADVERT;
    // The rate bits are cleared after the merge, so they go even when the caller's mask holds
    // them. The sign test comes first because a negative unit cannot index SOC_INFO.
    if (unit >= 0 && soc_pbmp_member(SOC_INFO(unit).st.bitmap, port))
        info->action_mask &=
            ~(DSW_PORT_ATTR_RATE_MCAST | DSW_PORT_ATTR_RATE_BCAST | DSW_PORT_ATTR_RATE_DLFBC);
}
