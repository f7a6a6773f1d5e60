// The Matrix Orbital serial LCD: command bytes that begin with 0xFE, text sent a byte at a time.
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

// Drives a character display by sending bytes singly, each in its own I2C transaction. Text goes
// straight to lcd_write, while command sequences pass through send, which the init and the ioctl
// both reach. A failed byte does not stop a transfer: the results are ORed together, so a nonzero
// return means that at least one byte failed. Init configures and clears the display before it
// lists the switch devices on it.
int lcd_write(int unit, int devno, uint16_t, uint8_t *data, int len) {
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    int rv = 0;
    for (int i = 0; i < len; ++i) {
        rv |= soc_i2c_write_byte(unit, saddr, data[i]);
        if (dev) dev->tbyte += 1;
    }
    return rv;
}

// Nothing is fetched from the display; the zero length tells the caller that no data came back.
int lcd_read(int, int, uint16_t, uint8_t *, int *len) {
    if (len) *len = 0;
    return 0;
}

void send(int unit, int devno, std::initializer_list<uint8_t> bytes) {
    // A list may hold at most eight bytes; the longest one sent here has four.
    uint8_t b[8];
    int n = 0;
    for (uint8_t x : bytes) b[n++] = x;
    lcd_write(unit, devno, 0, b, n);
}

void configure(int unit, int devno, uint8_t a, uint8_t b) {
    send(unit, devno, {0xFE, 0x49, a, b});
}
void clear(int unit, int devno) {
    send(unit, devno, {0xFE, 0x47, 0x00, 0x00});
    send(unit, devno, {0xFE, 0x58});
}

int lcd_ioctl(int unit, int devno, int opcode, void *data, int) {
    switch (opcode) {
        case 1:
            clear(unit, devno);
            break;
        case 2:
            if (data != nullptr) send(unit, devno, {0xFE, 0x50, *static_cast<uint8_t *>(data)});
            break;
        case 3:
            configure(unit, devno, 20, 4);
            break;
        default:
            break;
    }
    return 0;
}

int lcd_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "Matrix Orbital LCD (www.matrixorbital.com)");
    char *buf = static_cast<char *>(sal_alloc(128, "lcd"));
    // The buffer is obtained before any byte is sent, so running out of memory leaves the display
    // untouched.
    if (buf == nullptr) return SOC_E_MEMORY;
    configure(unit, devno, 20, 4);
    send(unit, devno, {0xFE, 0x43, 0xFE, 0x51});  // tty mode
    clear(unit, devno);
    sal_snprintf(buf, 128, "DSW Corporation\n");
    lcd_write(unit, devno, 0, reinterpret_cast<uint8_t *>(buf), int(std::strlen(buf)));
    for (int i = 0; i < soc_cm_get_num_devices(); ++i) {
        sal_snprintf(buf, 128, "%d:%s\n", i, soc_cm_get_name(i));
        lcd_write(unit, devno, 0, reinterpret_cast<uint8_t *>(buf), int(std::strlen(buf)));
    }
    sal_free(buf);
    return 0;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_lcd_driver = {0, 0, I2C_LCD, lcd_read, lcd_write, lcd_ioctl, lcd_init, 0};
