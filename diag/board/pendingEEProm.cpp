// The EEPROM routines, not built yet.
#include "diag/board/pendingEEProm.h"

#include "sal/core/seam.h"

// Answers each EEPROM request with failure: both descriptors start as null, reads and writes
// return 0, and the test returns FAILED.
diagEEPromDesc *vpd_ee = nullptr;
diagEEPromDesc *nvr_ee = nullptr;

int diagEEPromRead(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *buffer) {
    QEL_SEAM("EEPROM read");
    (void)eeprom;
    (void)offset;
    (void)count;
    (void)buffer;
    // The buffer is left untouched, so callers must check the result before using it.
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
