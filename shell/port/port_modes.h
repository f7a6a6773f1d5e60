// The mode names of the port commands (PORT, PortStat, PHY, COMBO, STG): each table is a
// null-ended list whose position is the value the name stands for, so a table serves both as a
// keyword table's choice list and as the text of a value. Also the speed text and the shaping of
// a port-attribute record before a selective read, which the port display and the status table
// share.
#pragma once

#include <cstdint>

#include "dsw/types.h"

extern const char *const discard_mode[];    // None All Untag Tag
extern const char *const linkscan_mode[];   // None SW HW, and OFF ON as input only
extern const char *const interface_mode[];  // NONE NULL MII GMII SGMII TBI XGMII RvMII
extern const char *const phymaster_mode[];  // Slave Master Auto None
extern const char *const loopback_mode[];   // NONE MAC PHY
extern const char *const forward_mode[];    // Disable Block LIsten LEarn Forward
extern const char *const encap_mode[];      // IEEE VADUR B5632 VADUR2
extern const char *const mdix_mode[];       // Auto ForcedAuto ForcedNormal ForcedXover
extern const char *const mdix_status[];     // Normal Xover
extern const char *const medium_status[];   // None Copper Fiber
extern const char *const mcast_flood[];     // FloodAll FloodUnknown FloodNone
extern const char *const phy_control[];     // the four PHY controls, padded to 16 characters

// The number of names of a table.
int port_mode_count(const char *const *table);
// The name of a value, "?" for a value outside the table.
const char *port_mode_name(const char *const *table, int value);

// "-" for 0, "%dM" below 1000, "%dG" for whole gigabits, else "%d.%dG" (2500 gives "2.5G");
// returns buf, which holds at least 16 characters.
char *port_speed_format(char *buf, int speed);

// The record's attribute mask becomes mask with link, autonegotiation and both advertisements
// added; a stacking port of a unit (unit not negative) is read without its three rate limits.
// No other field is touched.
void port_info_init(int unit, int port, dsw_port_info_t *info, uint32_t mask);
