// The board's port map as the register menus reach it: the port record, the lookups of a port by
// its number within a port type and by its system port number, a port's one-line description and
// the re-initialisation of a unit's ports.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

constexpr int DIAG_PORT_10G_EXTN = 13;  // port type "10Gb Extn"

struct diagPortRec {
    int32_t type;  // 0 ends the map
    int32_t sysport;
    int32_t number;  // within its type
    int32_t unit;    // SDK unit
    int32_t port;    // SDK port
    uint8_t present;
    uint8_t phyInt;  // internal PHY MDIO address, 255 none
    uint16_t preemphasis;
};

// The valid port that is number n of the type, or null after "Error : NO %s port # %d\n".
diagPortRec *getNthPortOfType(int n, int type);
// The valid port of a system port number, or null.
diagPortRec *getSysPort(int sysport);
// The port's one-line description, in one of the routine's own buffers.
const char *port2info(const diagPortRec *port, bool brief, const char *text, int buffer);
// Re-initialises every valid port of the unit; SKIPPED for unit 255.
diagResult diagUnitPortInit(int unit);
