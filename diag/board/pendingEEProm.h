// Board device access not built yet besides the device read: the I2C start-up and writes, the
// device addresses, and the EEPROMs on the bus.
#pragma once

#include <cstdint>

#include "diag/board/pending.h"
#include "diag/core/diag.h"

int diagI2Cwrite(const char *device, uint32_t offset, uint32_t count, const uint8_t *data);
// Creates the bus lock, attaches the bus and lists the devices that answer.
void diagI2C_init();
// Sets the I2C address (8-bit form) of the device row with that short name.
void diagI2CsetAddr(const char *device, uint8_t address);

// An EEPROM on the I2C bus.
struct diagEEPromDesc;
extern diagEEPromDesc *vpd_ee;
extern diagEEPromDesc *nvr_ee;
// 1 or 0; a null buffer prints the bytes read.
int diagEEPromRead(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *buffer);
int diagEEPromWrite(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *data);
diagResult diagEEPromTest(diagEEPromDesc *eeprom);
