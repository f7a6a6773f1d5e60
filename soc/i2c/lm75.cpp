// The LM75 temperature sensor driver and its thermal monitor thread "dswTEMP": readings and limits
// in tenths of a degree Celsius, a line per sensor when its temperature moves by a degree or more.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

// Reads LM75 sensors, programs their two limits and reports temperatures, on request or from one
// thread per unit. Lm75_init writes default limits and creates the unit's record, which the
// monitor and the show call both need. The thread and the show call go through showAll to show,
// which reads a sensor with lm75_ioctl and compares it with the last value in that record. The
// record's interval doubles as the run flag: the thread ends once it is zero.
constexpr int LM75_TEMP = 0, LM75_CONFIG = 1, LM75_HYST = 2, LM75_TOS = 3;
constexpr int LM75_READ = 1;  // the ioctl's read opcode; any other writes

struct lm75_info_t {
    int interval;  // seconds; 0 while not monitoring
    int last[48];  // the temperature last shown per device number, tenths; 0 none yet
};
// An entry stays null until a sensor on that unit has been initialized, and the functions below
// take null to mean that none has been probed.
lm75_info_t *lm75_info[SOC_MAX_NUM_DEVICES];

// Swaps the two bytes, 0x3C00 becoming 0x003C. The word transfers put the low byte on the bus
// first, so a limit swapped beforehand leaves with its high byte first, as the sensor expects.
uint16_t swap16(uint16_t v) {
    return uint16_t(v << 8 | v >> 8);
}

// The register counts half degrees from bit 7 up, so 128 units are 5 tenths. For 25.0 C it holds
// 0x1900, or 6400, and 6400 * 5 / 128 gives 250; 0xFF80 is -128 and gives -5.
int tenthsOf(int16_t reg) {
    return int(reg) * 5 / 128;  // truncates toward zero
}

// Inverse of tenthsOf, rounded to the nearest half degree: 500 gives 502 / 5 = 100, shifted to
// 0x3200, while 503 gives 101, which is 50.5 C. The value is limited to 16 bits before the cast so
// that it cannot wrap.
uint16_t regOf(int tenths) {
    long v = long((tenths + 2) / 5) << 7;
    if (v < 0) v = 0;
    if (v > 0xFFFF) v = 0xFFFF;
    return uint16_t(v);
}

// The register fields of the record change meaning with direction. A read leaves raw register
// values in them and puts tenths in temp, tos and hyst; a write takes tenths from tos_reg and
// hyst_reg. A record that was just read therefore cannot be handed back unchanged as a write.
int lm75_ioctl(int unit, int devno, int opcode, void *data, int) {
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    auto *d = static_cast<soc_lm75_data_t *>(data);
    if (d == nullptr || dev == nullptr) return SOC_E_PARAM;
    int rv;
    if (opcode == LM75_READ) {
        const struct {
            int reg;
            int16_t *field;
            int *tenths;
        } regs[] = {{LM75_TEMP, &d->temp_reg, &d->temp},
                    {LM75_TOS, &d->tos_reg, &d->tos},
                    {LM75_HYST, &d->hyst_reg, &d->hyst}};
        for (const auto &r : regs) {
            uint16_t v;
            rv = soc_i2c_read_word_data(unit, saddr, uint8_t(r.reg), &v);
            // Stops at the first bus failure, leaving the fields of the remaining registers as the
            // caller had them.
            if (rv < 0) return rv;
            dev->rbyte += 2;
            *r.field = int16_t(swap16(v));  // the sensor sends its high byte first
            *r.tenths = tenthsOf(*r.field);
        }
        return 0;
    }
    // The limits in the record's register fields, read as unsigned tenths of a degree.
    uint16_t tos = regOf(uint16_t(d->tos_reg)), hyst = regOf(uint16_t(d->hyst_reg));
    rv = soc_i2c_write_word_data(unit, saddr, LM75_TOS, swap16(tos));
    if (rv < 0) return rv;
    dev->tbyte += 2;
    rv = soc_i2c_write_word_data(unit, saddr, LM75_HYST, swap16(hyst));
    if (rv < 0) return rv;
    dev->tbyte += 2;
    rv = soc_i2c_write_byte_data(unit, saddr, LM75_CONFIG, d->config);
    if (rv < 0) return rv;
    dev->tbyte += 1;
    return 0;
}

int lm75_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "LM75 Temperature Sensor");
    soc_lm75_data_t d = {};
    d.hyst_reg = 500;  // 50.0 C
    d.tos_reg = 600;   // 60.0 C
    d.config = 0;
    int rv = lm75_ioctl(unit, devno, 0, &d, sizeof d);
    // A sensor that refuses its limits is reported but does not fail the init, so the unit's
    // record is still created and other sensors can be monitored.
    if (rv < 0)
        soc_cm_print("%s: ERROR: device did not initialize: %s\n", soc_i2c_devname(unit, devno),
                     _shr_errmsg_text(rv));
    // The record belongs to the unit, so a second sensor reuses it and keeps the readings already
    // stored.
    if (lm75_info[unit] == nullptr) {
        auto *info = static_cast<lm75_info_t *>(sal_alloc(sizeof(lm75_info_t), "lm75_info"));
        if (info == nullptr) return SOC_E_MEMORY;
        std::memset(info, 0, sizeof *info);
        lm75_info[unit] = info;
    }
    return 0;
}

// Raw reads and writes report success without touching the bus or the length; access to the sensor
// goes through the ioctl.
int lm75_noop_read(int, int, uint16_t, uint8_t *, int *) {
    return 0;
}
int lm75_noop_write(int, int, uint16_t, uint8_t *, int) {
    return 0;
}

void show(int unit, int devno, bool verbose) {
    lm75_info_t *info = lm75_info[unit];
    // The device number indexes last, which has 48 entries.
    if (info == nullptr || devno < 0 || devno >= 48) return;
    const char *name = soc_i2c_devname(unit, devno);
    soc_lm75_data_t d = {};
    // The interval is shared by the unit, so one silent sensor ends monitoring for its neighbours
    // too, even when the failure shows up during a requested display.
    if (lm75_ioctl(unit, devno, LM75_READ, &d, sizeof d) < 0) {
        soc_cm_print("%s: ERROR: device not responding\n", name);
        info->interval = 0;  // ends the monitor
        return;
    }
    int t = d.temp, last = info->last[devno];
    // With no earlier reading the change is set to 10 tenths, exactly the threshold below, so that
    // the first reading is shown.
    int change = last == 0 ? 10 : std::abs(last - t);
    if (!verbose && change < 10) return;
    info->last[devno] = t;
    // A jump of more than 200 tenths, or 20 degrees, is not printed as a temperature; a verbose
    // call reports it as unavailable instead.
    if (change <= 200) {
        // Fahrenheit in tenths as well, hence 320 for the offset of 32: 250 gives 450 + 320 = 770,
        // or 77.0 F.
        int f = t * 9 / 5 + 320;
        // The shutdown limit has to be tested first. With the default limits 65.0 C exceeds both,
        // and the other order would report it merely as an alarm.
        if (d.tos < t)
            soc_cm_print("%s: temperature %d.%dC, %d.%dF WARNING: over shutdown %d.%dC\n", name,
                         t / 10, std::abs(t % 10), f / 10, std::abs(f % 10), d.tos / 10,
                         std::abs(d.tos % 10));
        else if (d.hyst < t)
            soc_cm_print("%s: temperature %d.%dC, %d.%dF WARNING: over alarm %d.%dC\n", name,
                         t / 10, std::abs(t % 10), f / 10, std::abs(f % 10), d.hyst / 10,
                         std::abs(d.hyst % 10));
        else
            soc_cm_print("%s: temperature %d.%dC, %d.%dF\n", name, t / 10, std::abs(t % 10), f / 10,
                         std::abs(f % 10));
    } else if (verbose) {
        soc_cm_print("%s: NOTICE: temperature unavailable\n", name);
        if (last > 0) {
            int f = last * 9 / 5 + 320;
            soc_cm_print("%s: last temperature %d.%dC, %d.%dF\n", name, last / 10, last % 10,
                         f / 10, f % 10);
        }
    }
}

void showAll(int unit, bool verbose) {
    for (int devno = 0; devno < soc_i2c_device_count(unit); ++devno)
        if (soc_i2c_devtype(unit, devno) == I2C_LM75) show(unit, devno, verbose);
}

void monitorThread(void *arg) {
    int unit = int(reinterpret_cast<intptr_t>(arg));
    while (lm75_info[unit] != nullptr && lm75_info[unit]->interval != 0) {
        showAll(unit, false);
        lm75_info_t *info = lm75_info[unit];
        // Checked again after the pass because show may have cleared the interval; without this
        // the thread would call sleep with zero before noticing.
        if (info == nullptr || info->interval == 0) break;
        sal_usleep(unsigned(info->interval) * 1000000u);
    }
    soc_cm_print("unit %d: thermal monitoring completed\n", unit);
}

// Attaches the bus on demand, so callers need not have done so.
bool attached(int unit) {
    return soc_i2c_is_attached(unit) || soc_i2c_attach(unit, 0, 0) == 0;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_lm75_driver = {
    0, 0, I2C_LM75, lm75_noop_read, lm75_noop_write, lm75_ioctl, lm75_init, 0};

int soc_i2c_lm75_monitor(int unit, int enable, int interval) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || !attached(unit)) return SOC_E_UNIT;
    lm75_info_t *info = lm75_info[unit];
    if (!enable) {
        if (info != nullptr) info->interval = 0;
        return 0;
    }
    // Enabling does nothing, and still returns 0, when no sensor has been initialized or a monitor
    // is running; in the latter case the old interval stays in force.
    if (info != nullptr && info->interval == 0) {
        // Must be set before the thread exists, since the thread leaves at once on a zero
        // interval. If creation fails it is put back to zero, so that a later call can try again.
        info->interval = interval;
        if (sal_thread_create("dswTEMP", 16384, 50, monitorThread,
                              reinterpret_cast<void *>(intptr_t(unit))) == SAL_THREAD_ERROR) {
            info->interval = 0;
            return SOC_E_MEMORY;
        }
        soc_cm_print("unit %d: thermal monitoring enabled\n", unit);
    }
    return 0;
}

int soc_i2c_lm75_temperature_show(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || !attached(unit)) return SOC_E_UNIT;
    if (lm75_info[unit] == nullptr) {
        // The sensors are known once the bus has been probed: say so rather than print nothing.
        soc_cm_print("No temperature sensors probed on unit %d: run \"i2c probe\" first.\n", unit);
        return 0;
    }
    // Verbose output skips the one-degree threshold. It also updates the stored readings that the
    // monitor compares against.
    showAll(unit, true);
    return 0;
}
