// I2C device access of the diagnostics: the device table with one access mode per device, the
// locked transfer that turns a device, an offset and a count into bus phases on unit 0, the bus
// paths through the CPLD (VPD and SMS enables, the I2C switch reset), the start-up scan, the
// commands of the I2C menu and the register toggle tests. Addresses are in 8-bit form (the 7-bit
// address shifted left one, bit 0 the read bit). Board-access routines return 1 or 0.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "sal/core/thread.h"

// Access modes.
constexpr int I2C_MODE_BYTE = 1;
constexpr int I2C_MODE_I2C = 2;
constexpr int I2C_MODE_16BOFF = 3;
constexpr int I2C_MODE_BYTEBYBYTE = 4;
constexpr int I2C_MODE_VPD = 5;
constexpr int I2C_MODE_CPLD = 6;
constexpr int I2C_MODE_SMS64 = 7;

// One row of the device table; the table ends with a row whose name is null.
struct diagI2CDevice_t {
    const char *name;
    const char *shortName;
    int mode;
    uint8_t addr;
    const char *usage;
};
extern diagI2CDevice_t diagI2CDevice[];

// CPLD path bits.
constexpr uint8_t CPLD_CTL_VPD_EN = 0x01;
constexpr uint8_t CPLD_CTL_I2C_SW_RESET = 0x02;
constexpr uint8_t CPLD_CTL_SMS_EN = 0x04;
constexpr uint8_t CPLD_MM_VPD_RDY = 0x01;

// Serialises the device-level operations; taken before the bus driver's lock.
extern sal_sem_id i2c_sem;

void diagI2C_init();
// Sets the address (8-bit form) of the device row with that short name.
void diagI2CsetAddr(const char *device, uint8_t address);
const char *diagI2CModeName(int mode);
void diagI2Cinfo(const diagI2CDevice_t *row);
diagI2CDevice_t *getI2CFromArg(const char *text);
uint8_t getI2CAddrFromArg(const char *text);
uint32_t getI2COffsetFromArg(const char *text);
uint32_t getI2CCountFromArg(int argc, char **argv, int index);
int getI2CBytesFromArgs(int argc, char **argv, int first, uint8_t *bytes);

// Device-level access by short name or address text; a null read buffer prints the bytes.
int diagI2Cwrite(const char *device, uint32_t offset, uint32_t count, const uint8_t *data);
int diagI2Cread(const char *device, uint32_t offset, uint32_t count, uint8_t *buffer);
int diagI2Ctest(const char *device);
int diagI2CdevWrite(const diagI2CDevice_t *row, uint32_t offset, uint32_t count,
                    const uint8_t *data);
int diagI2CdevRead(const diagI2CDevice_t *row, uint32_t offset, uint32_t count, uint8_t *buffer);

// One plain transaction (8-bit offset, no path); bytes without an offset.
int diagI2CwriteOP(uint8_t addr, uint32_t offset, uint32_t count, const uint8_t *data);
int diagI2CreadOP(uint8_t addr, uint32_t offset, uint32_t count, uint8_t *data);
int diagI2CwriteByte(uint8_t addr, uint8_t byte);
int diagI2CreadByte(uint8_t addr, uint8_t *byte);

// The transfer itself: direction 1 write, 0 read.
int diagI2Cxfer(int write, uint8_t addr, uint32_t offset, uint32_t count, uint8_t *data, int off16,
                int vpd, int sms);

int vpdEnable();
void vpdDisable();
int smsEnable();
void smsDisable();
void diagI2CswitchReset();
void diagI2CbusReset();
void diagI2Cdelay(long usec);
void diagI2C_checkI2Cswitch();

// The toggle tests: the register's first value goes to *value.
diagResult toggle_i2c_test(uint8_t offset, uint8_t mask, uint8_t *value);
diagResult toggle_pld_test(uint32_t reg, uint8_t mask, uint8_t *value);
// Eight binary digits, a blank after the fourth, "x" for each bit outside the mask.
char *toggleBitsText(uint8_t value, uint8_t mask);

// The I2C menu's commands (diagI2C_list ... diagI2C_hitvpd) are declared with the menus.
#include "diag/core/menus.h"
