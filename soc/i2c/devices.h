// The chip driver's I2C device table, its probe and lookups, the SMBus-style transfers and the
// device drivers bound to the table's rows. Addresses are 7-bit; every transfer holds the unit's
// bus lock for its whole transaction.
#pragma once

#include <cstdint>

#include "soc/i2c/i2c.h"

// A device driver: four operations and the device type it reports.
struct soc_i2c_driver_t {
    uint8_t flags;  // the probe sets 0x01 and 0x10
    int devno;      // the row of the last device the probe bound to it
    int id;         // device type (soc_i2c_devtype)
    int (*read)(int unit, int devno, uint16_t addr, uint8_t *data, int *len);
    int (*write)(int unit, int devno, uint16_t addr, uint8_t *data, int len);
    int (*ioctl)(int unit, int devno, int opcode, void *data, int len);
    int (*init)(int unit, int devno, void *data, int len);
    uint32_t reserved;
};

// Driver ids.
constexpr int I2C_LM75 = 1;
constexpr int I2C_XFP = 2;  // also the 24C64
constexpr int I2C_ADC = 3;
constexpr int I2C_IOP = 5;
constexpr int I2C_DAC = 6;
constexpr int I2C_LCD = 7;
constexpr int I2C_XPLL = 8;
constexpr int I2C_PLL = 9;
constexpr int I2C_POE_MCU = 10;
constexpr int I2C_POE = 11;

// A row of the device table.
struct i2c_device_t {
    const char *devname;
    uint8_t saddr;
    soc_i2c_driver_t *driver;
    void *testdata;
    int testlen;
    uint32_t tbyte;  // bytes transmitted by its driver
    uint32_t rbyte;  // bytes received
    const char *desc;
};

extern i2c_device_t i2c_devices[I2C_NUM_DEVICES];
extern uint8_t eep24c64_test_data[36];
extern uint8_t pd63000_test_data[15];

extern soc_i2c_driver_t _soc_i2c_lm75_driver, _soc_i2c_max127_driver, _soc_i2c_pcf8574_driver,
    _soc_i2c_lcd_driver, _soc_i2c_ltc1427_driver, _soc_i2c_pd63000_driver, _soc_i2c_ltc4258_driver,
    _soc_i2c_eep24c64_driver, _soc_i2c_xfp_driver, _soc_i2c_cy2239x_driver, _soc_i2c_cy22150_driver;

// Table and lookups. Device numbers outside 0-34 answer as an empty slot (setters -4).
int soc_i2c_probe(int unit);
int soc_i2c_device_present(int unit, uint8_t saddr);
int soc_i2c_device_count(int unit);
void soc_i2c_show(int unit);
// soc_i2c_device and soc_i2c_devopen: soc/drv/i2c.h.
uint8_t soc_i2c_addr(int unit, int devno);
const char *soc_i2c_devname(int unit, int devno);
int soc_i2c_devdesc_set(int unit, int devno, const char *desc);
int soc_i2c_devdesc_get(int unit, int devno, const char **desc);
int soc_i2c_devtype(int unit, int devno);
int soc_i2c_is_attached(int unit);
int soc_i2c_get_devices();
int soc_i2c_register();

// SMBus transfers: 0 or the failing phase's error. Word reads take the first byte received as the
// low byte; soc_i2c_write_word sends the high byte first, soc_i2c_write_word_data the low byte.
int soc_i2c_write_byte(int unit, uint8_t saddr, uint8_t data);
int soc_i2c_read_byte(int unit, uint8_t saddr, uint8_t *data);
int soc_i2c_write_word(int unit, uint8_t saddr, uint16_t value);
int soc_i2c_read_word(int unit, uint8_t saddr, uint16_t *value);
int soc_i2c_read_byte_data(int unit, uint8_t saddr, uint8_t com, uint8_t *data);
int soc_i2c_write_byte_data(int unit, uint8_t saddr, uint8_t com, uint8_t data);
int soc_i2c_read_word_data(int unit, uint8_t saddr, uint8_t com, uint16_t *value);
int soc_i2c_write_word_data(int unit, uint8_t saddr, uint8_t com, uint16_t value);
// *count: in, the room at data; out, the bytes stored. A device count above the room stores the
// room's worth and gives -4.
int soc_i2c_block_read(int unit, uint8_t saddr, uint8_t com, uint8_t *count, uint8_t *data);
int soc_i2c_block_write(int unit, uint8_t saddr, uint8_t com, uint8_t count, const uint8_t *data);

// The drivers' own entry points.
struct soc_lm75_data_t {
    int16_t temp_reg;
    uint8_t config;
    int16_t hyst_reg;  // alarm limit (register 2)
    int16_t tos_reg;   // shutdown limit (register 3)
    int temp;          // tenths of a degree C
    int hyst;
    int tos;
};
int soc_i2c_lm75_monitor(int unit, int enable, int interval);
int soc_i2c_lm75_temperature_show(int unit);

struct max127_t {
    double val;
    double min;
    double max;
    double delta;
    uint8_t range;
    uint8_t ctrl;
};
extern int soc_i2c_max127_iterations;
extern max127_t max127_vals[8];

int eep24c64_chksum(const uint8_t *data, int len, uint16_t start);
int eep24c64_get_params(int unit, int devno, uint8_t *block);
int eep24c64_set_params(int unit, int devno, uint8_t *block);

int cy22150_charge_pump(int p);
int cy2239x_loop_filter(int p);

struct dac_calibrate_t {
    int idx;
    const char *name;
    double max;
    double min;
    double step;
    uint16_t dac_last_val;
    uint16_t dac_max_hwval;
    uint16_t dac_min_hwval;
    int16_t use_max;
};
extern int PoeDeviceType;
extern const char *PoeDeviceName;
