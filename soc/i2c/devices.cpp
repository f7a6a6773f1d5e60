// The I2C device table of the chip driver: the rows its boards may carry, the probe that hangs the
// answering rows into the unit's bus record, the lookups by number and name, and the bus show.
#include "soc/i2c/devices.h"

#include <cstring>

#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/i2c.h"
#include "soc/error.h"
#include "soc/property.h"

namespace {

// Binds rows of one global device table to the units whose buses answer at the rows' addresses.
// The probe stores a pointer to each answering row in the unit's devs array, at the row's own
// index, and then runs the driver's init. That index is the device number that the lookups and the
// drivers use from then on. The rows themselves are shared, so descriptions and byte counters are
// common to all units. Opening by name or showing the bus attaches it first if needed.
constexpr uint32_t DK_I2C = 0x10000000;

bool validDevno(int devno) {
    return devno >= 0 && devno < I2C_NUM_DEVICES;
}

// Gives the bus record only when it exists and is marked attached, so callers need a single null
// test for both cases.
i2c_bus_t *attachedBus(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    return bus != nullptr && (bus->flags & SOC_I2C_ATTACHED) ? bus : nullptr;
}

// The probe's choices between rows sharing an address.
bool skipped(const i2c_device_t &d, int nvramSkip, int hclkSkip) {
    // At 0x50 exactly one of the two nvram0 rows is tried: with i2c_nvram_skip at 0 the XFP row is
    // passed over, otherwise the 24C64 row. The driver pointer tells them apart, since name and
    // address are equal.
    if (d.saddr == 0x50) {
        if (nvramSkip && d.driver == &_soc_i2c_eep24c64_driver) return true;
        if (!nvramSkip && d.driver == &_soc_i2c_xfp_driver) return true;
    }
    // lpt2 and poe3 share 0x23, lpt3 and poe6 share 0x26. With i2c_hclk_skip at 0 the PCF8574 rows
    // are tried, otherwise the LTC4258 rows.
    if (d.saddr == 0x23 || d.saddr == 0x26) {
        if (hclkSkip && d.driver == &_soc_i2c_pcf8574_driver) return true;
        if (!hclkSkip && d.driver == &_soc_i2c_ltc4258_driver) return true;
    }
    return false;
}

}  // namespace

uint8_t eep24c64_test_data[36] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                  0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                  0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                  0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};

// The controller's power-init message: 13 bytes, then their 16-bit sum, high byte first.
// "i2c_poe_power" changes bytes 6, 8, 10, 11 and the sum's low byte to match.
uint8_t pd63000_test_data[15] = {0x00, 0x01, 0x07, 0x0B, 0x4E, 0x4E, 0x4E, 0x4E,
                                 0x4E, 0x4E, 0x4E, 0x4E, 0x23, 0x02, 0xA6};

// A row's position is its device number, so moving a row renumbers devices. Names may repeat: the
// three clk0 rows list different addresses for a clock chip, and soc_i2c_devopen returns the first
// one that is bound. The last three fields are the two byte counters and the description, filled
// in at run time.
i2c_device_t i2c_devices[I2C_NUM_DEVICES] = {
    {"lpt0", 0x20, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"nvram0", 0x50, &_soc_i2c_eep24c64_driver, eep24c64_test_data, 36, 0, 0, nullptr},
    {"nvram0", 0x50, &_soc_i2c_xfp_driver, nullptr, 0, 0, 0, nullptr},
    {"nvram1", 0x54, &_soc_i2c_eep24c64_driver, eep24c64_test_data, 36, 0, 0, nullptr},
    {"temp0", 0x48, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp1", 0x49, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp2", 0x4A, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp3", 0x4B, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp4", 0x4C, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp5", 0x4D, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp6", 0x4E, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"temp7", 0x4F, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"adc0", 0x28, &_soc_i2c_max127_driver, nullptr, 0, 0, 0, nullptr},
    {"adc1", 0x29, &_soc_i2c_max127_driver, nullptr, 0, 0, 0, nullptr},
    {"adc2", 0x2A, &_soc_i2c_max127_driver, nullptr, 0, 0, 0, nullptr},
    {"adc3", 0x2B, &_soc_i2c_max127_driver, nullptr, 0, 0, 0, nullptr},
    {"dac0", 0x2C, &_soc_i2c_ltc1427_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt1", 0x27, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt2", 0x23, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt3", 0x26, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt4", 0x21, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt5", 0x22, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt6", 0x24, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lpt7", 0x25, &_soc_i2c_pcf8574_driver, nullptr, 0, 0, 0, nullptr},
    {"lcd0", 0x2E, &_soc_i2c_lcd_driver, nullptr, 0, 0, 0, nullptr},
    {"clk0", 0x6A, &_soc_i2c_cy2239x_driver, nullptr, 0, 0, 0, nullptr},
    {"clk0", 0x69, &_soc_i2c_cy2239x_driver, nullptr, 0, 0, 0, nullptr},
    {"clk0", 0x6B, &_soc_i2c_cy22150_driver, nullptr, 0, 0, 0, nullptr},
    {"poe0", 0x38, &_soc_i2c_pd63000_driver, pd63000_test_data, 15, 0, 0, nullptr},
    {"poe1", 0x21, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
    {"poe2", 0x22, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
    {"poe3", 0x23, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
    {"poe4", 0x24, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
    {"poe5", 0x25, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
    {"poe6", 0x26, &_soc_i2c_ltc4258_driver, nullptr, 0, 0, 0, nullptr},
};

int soc_i2c_device_present(int unit, uint8_t saddr) {
    // Under the bus lock, so that no other master's transaction (a diagnostics path change that
    // connects another segment) is open while the address is tried.
    if (I2C_LOCK(unit) != 0) return SOC_E_INIT;
    // The 7-bit address moves up one place and bit 0 stays 0 for a write, so 0x50 goes out as
    // 0xA0. A start that succeeds means a device acknowledged, and the stop then ends the empty
    // transaction.
    int rv = soc_i2c_start(unit, uint8_t((saddr & 0x7F) << 1));
    if (rv == 0) {
        soc_i2c_stop(unit);
        soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: detected device\n", unit, saddr);
    }
    I2C_UNLOCK(unit);
    return rv;
}

int soc_i2c_probe(int unit) {
    i2c_bus_t *bus = attachedBus(unit);
    // On a bus that is not attached no row is tried here; the result is that of soc_i2c_attach,
    // not a count made by this loop.
    if (bus == nullptr) return soc_i2c_attach(unit, 0, 0);
    soc_cm_debug(DK_I2C, "unit %d i2c: probing %d I2C devices.\n", unit, I2C_NUM_DEVICES);
    int nvramSkip = soc_property_get(unit, "i2c_nvram_skip", 0);
    int hclkSkip = soc_property_get(unit, "i2c_hclk_skip", 0);
    int poePower = soc_property_get(unit, "i2c_poe_power", 0);
    int found = 0;
    for (int devno = 0; devno < I2C_NUM_DEVICES; ++devno) {
        i2c_device_t &d = i2c_devices[devno];
        // A skipped row keeps whatever its devs slot held, while a row that does not answer has
        // its slot cleared.
        if (skipped(d, nvramSkip, hclkSkip)) continue;
        if (poePower && d.saddr == 0x38 && d.driver == &_soc_i2c_pd63000_driver) {
            pd63000_test_data[6] = 100;
            pd63000_test_data[8] = 0x39;
            pd63000_test_data[10] = 0xB7;
            pd63000_test_data[11] = 0x13;
            pd63000_test_data[14] = 0xDD;
        }
        if (soc_i2c_device_present(unit, d.saddr) != 0) {
            bus->devs[devno] = nullptr;
            continue;
        }
        soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: found %s: %s\n", unit, d.saddr, d.devname,
                     d.desc ? d.desc : "");
        // The slot must be filled before init runs. The drivers' init functions call
        // soc_i2c_devdesc_set, which finds the row through this slot and would otherwise drop the
        // description without an error.
        bus->devs[devno] = &d;
        if (d.driver != nullptr) {
            d.driver->flags |= 0x01 | 0x10;
            // Several rows can share one driver, as temp0 to temp7 do, so this field ends up with
            // the last row bound.
            d.driver->devno = devno;
            // A failing init is only logged: the device stays bound and is still counted in the
            // result.
            if (d.driver->init != nullptr &&
                d.driver->init(unit, devno, d.testdata, d.testlen) < 0) {
                soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: init failed %s\n", unit, d.saddr,
                             d.devname);
            }
        }
        soc_cm_debug(DK_CM_VERBOSE, "unit %d i2c 0x%x %s: %s\n", unit, d.saddr, d.devname,
                     d.desc ? d.desc : "");
        ++found;
    }
    return found;
}

// Gives the size of the table, not the number of devices that the probe found.
int soc_i2c_device_count(int) {
    return I2C_NUM_DEVICES;
}

void soc_i2c_show(int unit) {
    i2c_bus_t *bus = attachedBus(unit);
    if (bus == nullptr) {
        if (soc_i2c_attach(unit, 0, 0) != 0) {
            soc_cm_print("unit %d soc_i2c_show: error attaching to I2C bus\n", unit);
            return;
        }
        bus = I2CBUS(unit);
    }
    // The bus totals are rebuilt from the row counters on each call, so showing the bus twice does
    // not double them.
    bus->rxBytes = 0;
    bus->txBytes = 0;
    soc_cm_print("unit %d i2c  bus: mode=%s speed=%dkbps SOC_address=0x%02X\n", unit,
                 (bus->flags & SOC_I2C_MODE_PIO) ? "PIO" : "INTR", int(bus->frequency / 1000),
                 bus->master_addr);
    for (int devno = 0; devno < I2C_NUM_DEVICES; ++devno) {
        const i2c_device_t *d = bus->devs[devno];
        if (d == nullptr) continue;
        soc_cm_print("%15s: %s%s saddr=0x%02x \n", d->devname, d->driver ? "" : " (detached)",
                     d->desc ? d->desc : "", d->saddr);
        // Rows with no traffic in either direction get no byte line, and rows without a driver are
        // left out of the totals.
        if (d->driver != nullptr && (d->rbyte != 0 || d->tbyte != 0)) {
            soc_cm_print("                 received %d bytes, transmitted %d bytes\n",
                         int(d->rbyte), int(d->tbyte));
            bus->rxBytes += d->rbyte;
            bus->txBytes += d->tbyte;
        }
    }
    soc_cm_print("unit %d i2c  bus: received %d bytes, transmitted %d bytes\n", unit,
                 int(bus->rxBytes), int(bus->txBytes));
}

// Needs a bus record but not the attached flag. An out-of-range number and an empty slot both give
// null, and the lookups below turn that into their own empty answer.
i2c_device_t *soc_i2c_device(int unit, int devno) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr || !validDevno(devno)) return nullptr;
    return bus->devs[devno];
}

// 0 stands for no device; no row of the table has that address.
uint8_t soc_i2c_addr(int unit, int devno) {
    const i2c_device_t *d = soc_i2c_device(unit, devno);
    return d ? d->saddr : 0;
}

const char *soc_i2c_devname(int unit, int devno) {
    const i2c_device_t *d = soc_i2c_device(unit, devno);
    return d ? d->devname : nullptr;
}

// Keeps the pointer and does not copy the text, so desc must outlive the table row. An empty slot
// is accepted with 0 and nothing is stored.
int soc_i2c_devdesc_set(int unit, int devno, const char *desc) {
    if (!validDevno(devno)) return SOC_E_PARAM;
    if (i2c_device_t *d = soc_i2c_device(unit, devno)) d->desc = desc;
    return 0;
}

int soc_i2c_devdesc_get(int unit, int devno, const char **desc) {
    if (!validDevno(devno)) return SOC_E_PARAM;
    const i2c_device_t *d = soc_i2c_device(unit, devno);
    *desc = d && d->desc ? d->desc : "";
    return 0;
}

// 0 means an empty slot or a row without a driver; the driver ids start at 1.
int soc_i2c_devtype(int unit, int devno) {
    const i2c_device_t *d = soc_i2c_device(unit, devno);
    return d && d->driver ? d->driver->id : 0;
}

int soc_i2c_is_attached(int unit) {
    // The unit is checked against both limits before it is used to look up a bus record.
    if (unit < 0 || unit >= soc_ndev || unit >= SOC_MAX_NUM_DEVICES) return 0;
    return attachedBus(unit) != nullptr ? 1 : 0;
}

// Returns the device number. flags and speed count only when this call attaches the bus; on an
// attached bus they are ignored. A null name matches nothing and gives SOC_E_NOT_FOUND, though the
// bus may have been attached by then.
int soc_i2c_devopen(int unit, const char *devname, uint32_t flags, int speed) {
    if (!soc_i2c_is_attached(unit)) {
        int rv = soc_i2c_attach(unit, int(flags), speed);
        if (rv < 0) return rv;
    }
    for (int devno = 0; devno < I2C_NUM_DEVICES; ++devno) {
        const i2c_device_t *d = soc_i2c_device(unit, devno);
        if (d != nullptr && devname != nullptr && std::strcmp(d->devname, devname) == 0)
            return devno;
    }
    return SOC_E_NOT_FOUND;
}

int soc_i2c_get_devices() {
    return 0;
}

int soc_i2c_register() {
    return SOC_E_UNAVAIL;
}
