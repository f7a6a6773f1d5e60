// The PCF8574 8-bit I/O expander: one port byte read or written; its init by the board function
// that its address gives it.
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/i2c/devices.h"

namespace {

// Moves single bytes to and from an I/O expander that has no registers, so each transfer is just
// the port value. The init identifies the expander's role from its bus address alone, names it
// accordingly and, depending on the role, reads, logs or sets the port. It goes through the
// driver's own read and write, which keep the device's byte counters. Bus errors are returned by
// those two but dropped by the init, which returns 0.
int pcf8574_read(int unit, int devno, uint16_t, uint8_t *data, int *len) {
    int rv = soc_i2c_read_byte(unit, soc_i2c_addr(unit, devno), data);
    if (len) *len = 1;
    if (i2c_device_t *dev = soc_i2c_device(unit, devno)) dev->rbyte += 1;
    return rv;
}

// Sends the first byte and ignores the length, so data must point to at least one byte. The
// counter advances even if the transfer fails.
int pcf8574_write(int unit, int devno, uint16_t, uint8_t *data, int) {
    int rv = soc_i2c_write_byte(unit, soc_i2c_addr(unit, devno), data[0]);
    if (i2c_device_t *dev = soc_i2c_device(unit, devno)) dev->tbyte += 1;
    return rv;
}

int pcf8574_ioctl(int, int, int, void *, int) {
    return 0;
}

int pcf8574_init(int unit, int devno, void *, int) {
    uint8_t saddr = soc_i2c_addr(unit, devno);
    const char *name = soc_i2c_devname(unit, devno);
    uint8_t b = 0;
    int len = 1;
    // Rd stores into the b captured by reference, while wr sends its own copy and leaves b alone.
    // A case that writes a new value must therefore assign b itself if the log line is to show it.
    auto rd = [&] { pcf8574_read(unit, devno, 0, &b, &len); };
    auto wr = [&](uint8_t v) { pcf8574_write(unit, devno, 0, &v, 1); };
    switch (saddr) {
        case 0x20:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 MUX control");
            rd();
            // An expander's pins are high after power-up, so 0xFF is taken to mean that no setting
            // has been made yet and becomes 0x00. Any other value is kept, which preserves a
            // setting across a repeated init.
            if (b == 0xFF) wr(b = 0x00);
            soc_cm_debug(DK_CM_VERBOSE, "%s: mux control 0x%x\n", name, b);
            break;
        case 0x27:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 Baseboard ID");
            // A pin of this chip can be read as an input only after a 1 has been written to it, so
            // the write must come before the read for the board's own levels to show.
            wr(0xFF);
            rd();
            // The value is kept in the unit's control structure, beyond the life of this call.
            SOC_CONTROL(unit)->board_type = b;
            soc_cm_debug(DK_CM_VERBOSE, "%s: baseboard id 0x%x\n", name, b);
            break;
        case 0x23:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 HCLK control");
            // Read for the log only; the port keeps its setting.
            rd();
            soc_cm_debug(DK_CM_VERBOSE, "%s: hclk control 0x%x\n", name, b);
            break;
        case 0x26:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 POE control");
            rd();
            // The same replacement as for the mux, but here the value is written back even when it
            // has not changed.
            if (b == 0xFF) b = 0x00;
            wr(b);
            soc_cm_debug(DK_CM_VERBOSE, "%s: poe control 0x%x\n", name, b);
            break;
        case 0x21:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 synthesizer frequency selector M");
            rd();
            soc_cm_debug(DK_CM_VERBOSE, "%s: synth freq select B 0x%x\n", name, b);
            break;
        case 0x22:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 synthesizer frequency selector N");
            rd();
            soc_cm_debug(DK_CM_VERBOSE, "%s: synth freq select A 0x%x\n", name, b);
            break;
        case 0x24:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 PPD clock delay");
            rd();
            soc_cm_debug(DK_CM_VERBOSE, "%s: clock selector 0x%x\n", name, b);
            break;
        case 0x25:
            soc_i2c_devdesc_set(unit, devno, "PCF8574 PPD clock divider");
            rd();
            soc_cm_debug(DK_CM_VERBOSE, "%s: clock selector 0x%x\n", name, b);
            break;
        default:
            // An address without a known role gets a general name and no bus traffic, so its pins
            // are not disturbed.
            soc_i2c_devdesc_set(unit, devno, "PCF8574 Parallel Port");
            break;
    }
    return 0;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_pcf8574_driver = {
    0, 0, I2C_IOP, pcf8574_read, pcf8574_write, pcf8574_ioctl, pcf8574_init, 0};
