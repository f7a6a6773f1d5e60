// The EEPROMs on the I2C bus, not built yet (the device access is diag/board/i2c.h).
#pragma once

#include <cstdint>

#include "diag/board/i2c.h"
#include "diag/core/diag.h"

// An EEPROM on the I2C bus.
struct diagEEPromDesc;
extern diagEEPromDesc *vpd_ee;
extern diagEEPromDesc *nvr_ee;
// 1 or 0; a null buffer prints the bytes read.
int diagEEPromRead(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *buffer);
int diagEEPromWrite(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *data);
diagResult diagEEPromTest(diagEEPromDesc *eeprom);
