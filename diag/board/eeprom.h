// The board's EEPROMs on the I2C bus (VPD, programmable logic, NVRAM) as EEPROM descriptors over
// the device access of diag/board/i2c.h, the editable product fields of the VPD EEPROM, the
// indirect field lookup in a FRU area, the FRU zero checksum, and the EEPROM and field commands.
// Board-access routines return 1 or 0; commands a diagResult.
#pragma once

#include <cstdint>

#include "diag/board/i2c.h"
#include "diag/core/diag.h"

struct diagEEPromDesc {
    const char *name;        // "vpd_ee", "pld_ee", "nvr_ee"
    const char *devName;     // short name of the device row that carries it
    uint32_t sizeLimit;      // an access must end at or below it
    diagEEPromDesc *mirror;  // none on this board
    int cksumArea;           // none on this board
};

extern diagEEPromDesc *vpd_ee;
extern diagEEPromDesc *pld_ee;
extern diagEEPromDesc *nvr_ee;
extern diagEEPromDesc *rtc_ee;        // null: no clock EEPROM on this board
extern diagEEPromDesc *diagEEProm[];  // the three, ended by null

// Field types and flags.
constexpr int EFIELD_TEXT = 0;
constexpr int EFIELD_NUMBER = 1;
constexpr uint32_t EFIELD_READONLY = 0x1;
constexpr uint32_t EFIELD_INDIRECT = 0x2;

struct diagEFieldDesc {
    const char *name;  // null ends a table
    int key;
    int type;
    uint32_t base;
    uint32_t offset;  // added to the base; with EFIELD_INDIRECT the field's number in its area
    uint32_t length;
    uint32_t flags;
};

int diagEEPromRead(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, uint8_t *buffer);
int diagEEPromWrite(diagEEPromDesc *eeprom, uint32_t offset, uint32_t count, const uint8_t *data);
diagResult diagEEPromTest(diagEEPromDesc *eeprom);
uint32_t getFRUaddr(diagEEPromDesc *eeprom, diagEFieldDesc *field, uint32_t *areaStart);
diagResult diagEFieldCksum(diagEEPromDesc *eeprom, uint32_t offset, uint32_t length, int indirect,
                           int write);
diagResult diagEFieldCksumArea(diagEEPromDesc *eeprom, uint32_t start, uint32_t length, int write);
diagResult diagEFieldShow(diagEEPromDesc *eeprom, int key, const char *label);
diagResult diagEFieldGet(diagEEPromDesc *eeprom, diagEFieldDesc *field, const char *label);
diagResult diagEFieldSet(int argc, char **argv, int key);
void eepromText(char *out, const uint8_t *bytes, uint32_t length);
diagEEPromDesc *getEEPromFromArg(const char *text);

// Hooks of the board platform layer.
int diagEEPromSelect(diagEEPromDesc *eeprom, int select);  // nothing to switch here: 1
diagEEPromDesc *diagEEPromFromContext();                   // the EEPROM of the field commands
diagEFieldDesc *diagEFieldInfo(diagEEPromDesc *eeprom);    // its editable fields, or null
void diagEFieldChange(diagEEPromDesc *eeprom, diagEFieldDesc *field, const uint8_t *data);
int diagPlatformInfo();

// The EEPROM menu's commands and the I2C bus test are declared with the menus.
#include "diag/core/menus.h"
