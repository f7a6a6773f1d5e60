// The system MAC address and the management module's MAC address in the VPD, their commands, and
// the writing of the board's default VPD image.
#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/cliInput.h"
#include "diag/core/result.h"
#include "sal/core/libc.h"

const uint8_t *VPD_INIT_DATA = nullptr;
int VPD_INIT_SIZE = 0;

namespace {

void macLine(uint32_t offset) {
    diagTextf("%-24s ", "MAC Address:");
    uint8_t mac[6];
    char text[18];
    if (diagEEPromRead(vpd_ee, offset, sizeof mac, mac))
        putMAC(mac, text, 0);
    else
        sal_snprintf(text, sizeof text, "ERROR");
    diagTextf("%-16s", text);
    diagText("\n");
}

// The address from the words after the keyword; 0 when there is none or it does not parse.
int macFromArgs(int argc, char **argv, uint8_t *mac) {
    return argc > 1 && getMAC(argc - 1, argv + 1, mac, 0);
}

}  // namespace

int vpd_get_sys_mac(uint8_t *mac) {
    if (diagEEPromRead(vpd_ee, VPD_SYS_MAC, 6, mac)) return 1;
    diagText("ERROR: Cannot read system MAC Address from VPD\n");
    return 0;
}

void diagVPD_macinfo() {
    macLine(VPD_SYS_MAC);
}

void diagVPD_MMmacinfo() {
    macLine(VPD_MM_MAC);
}

diagResult diagVPD_mac(int argc, char **argv) {
    uint8_t mac[6];
    if (macFromArgs(argc, argv, mac)) {
        if (!diagEEPromWrite(vpd_ee, VPD_SYS_MAC, 6, mac) ||
            !diagEEPromWrite(vpd_ee, VPD_SYS_MAC2, 6, mac)) {
            diagText("Error writing MAC address\n");
            return FAILED;
        }
        if (!diagEEPromWrite(vpd_ee, VPD_UUID, 6, mac)) {
            diagText("Error writing UUID\n");
            return FAILED;
        }
    }
    diagText("\n");
    diagVPD_macinfo();
    return PASSED;
}

diagResult diagVPD_MMmac(int argc, char **argv) {
    uint8_t mac[6];
    if (macFromArgs(argc, argv, mac) && !diagEEPromWrite(vpd_ee, VPD_MM_MAC, 6, mac)) {
        diagText("Error writing MAC address\n");
        return FAILED;
    }
    diagText("\n");
    diagVPD_MMmacinfo();
    return PASSED;
}

diagResult diagVPD_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    diagText("\n");
    if (VPD_INIT_DATA == nullptr || VPD_INIT_SIZE <= 0) {
        diagText("NO VPD Init Data\n");
        return FAILED;
    }
    if (!cliConfirm("VPD Initialization")) return DONE;
    diagText("  Writing VPD ...\n");
    return diagEEPromWrite(vpd_ee, 0, uint32_t(VPD_INIT_SIZE), const_cast<uint8_t *>(VPD_INIT_DATA))
               ? PASSED
               : FAILED;
}
