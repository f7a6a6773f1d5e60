// The board platform layer's start-up hook and the port-map adaptation to the chassis.
#include "diag/board/cpld.h"
#include "diag/board/pendingEEProm.h"
#include "diag/board/vpd.h"
#include "sal/core/seam.h"

// The VPD EEPROM and the board logic answer at addresses that carry the module's slot.
void diagPlatformVPDAddr() {
    uint8_t slot = cpldSlotID();
    diagI2CsetAddr("vpd", uint8_t(0xA0 | slot << 1));
    diagI2CsetAddr("pld", uint8_t(0xB0 | slot << 1));
}

int diagPlatformInit() {
    diagPlatformVPDAddr();
    QEL_SEAM("board port map, its pre-emphasis values and the default VPD image");
    return 2;
}

void ZQS_port_map() {
    // Chassis type 5 in bay 1 or 2 swaps SerDes ports 9/13 and 10/14 of the board port map.
    QEL_SEAM("port-map adaptation of the board port map to the chassis");
}
