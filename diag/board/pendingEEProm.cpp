// Board device access not built yet besides the device read (kept apart so that a test may
// stand in for that read alone): the I2C start-up and writes, the EEPROMs and the flash services.
#include "diag/board/pendingEEProm.h"

#include "sal/core/seam.h"

diagEEPromDesc *vpd_ee = nullptr;
diagEEPromDesc *nvr_ee = nullptr;

int diagI2Cwrite(const char *device, uint32_t offset, uint32_t count, const uint8_t *data) {
    QEL_SEAM("I2C device-level write");
    (void)device;
    (void)offset;
    (void)count;
    (void)data;
    return 0;
}

void diagI2C_init() {
    QEL_SEAM("I2C access start-up: bus attach and device scan");
}

void diagI2CsetAddr(const char *device, uint8_t address) {
    QEL_SEAM("I2C device table address");
    (void)device;
    (void)address;
}

int diagEEPromRead(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *buffer) {
    QEL_SEAM("EEPROM read");
    (void)eeprom;
    (void)offset;
    (void)count;
    (void)buffer;
    return 0;
}

int diagEEPromWrite(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *data) {
    QEL_SEAM("EEPROM write");
    (void)eeprom;
    (void)offset;
    (void)count;
    (void)data;
    return 0;
}

diagResult diagEEPromTest(diagEEPromDesc *eeprom) {
    QEL_SEAM("EEPROM test");
    (void)eeprom;
    return FAILED;
}
