// The power-over-Ethernet controllers: the LTC4258/LTC4259 (byte registers, a register dump and a
// status text) and the PD63000 (15-byte messages).
#include <cstdarg>

#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"
#include "soc/timeout.h"

// Serves two kinds of power controller through separate drivers. The LTC parts are reached
// register by register: their init tells the two models apart, records the result in these globals
// and enables automatic operation, and their ioctl switches modes or writes text into a caller's
// buffer. The PD63000 exchanges fixed-length messages instead, and its init reads one, sends the
// caller's power packet, waits and reads the answer.
int PoeDeviceType = 0;
// Null until an LTC init has identified a chip. There is one pair of globals for the whole
// program, so the latest init decides what a dump is headed with.
const char *PoeDeviceName = nullptr;

namespace {

constexpr uint32_t DK_I2C = 0x10000000;
constexpr int PD63000_CTN = 15;

// The address is cut to eight bits to form the register number. The length is set to 1 before the
// transfer, so it does not show whether the read succeeded; the return value does.
int ltc_read(int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    if (data == nullptr) return SOC_E_PARAM;
    if (len) *len = 1;
    return soc_i2c_read_byte_data(unit, soc_i2c_addr(unit, devno), uint8_t(addr), data);
}

int ltc_write(int unit, int devno, uint16_t addr, uint8_t *data, int) {
    if (data == nullptr) return SOC_E_PARAM;
    return soc_i2c_write_byte_data(unit, soc_i2c_addr(unit, devno), uint8_t(addr), data[0]);
}

int rd(int unit, int devno, uint8_t reg, uint8_t *v) {
    return soc_i2c_read_byte_data(unit, soc_i2c_addr(unit, devno), reg, v);
}
int wr(int unit, int devno, uint8_t reg, uint8_t v) {
    return soc_i2c_write_byte_data(unit, soc_i2c_addr(unit, devno), reg, v);
}

// Written in table order and abandoned at the first failure, with the earlier registers already
// changed. Init and opcode 1 share it, and opcode 2 clears register 0x12, which this fills with
// ones.
int automatic(int unit, int devno) {
    const uint8_t regs[][2] = {{0x01, 0x00}, {0x12, 0xFF}, {0x13, 0x0F}, {0x14, 0xFF}};
    for (const auto &r : regs) {
        int rv = wr(unit, devno, r[0], r[1]);
        if (rv < 0) return rv;
    }
    return 0;
}

// Text into the caller's buffer, stopping when it is full.
struct Text {
    char *buf;
    int len;
    // Characters written so far without the terminator, never more than len - 1.
    int used = 0;
    bool add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= len - 1) return false;
        va_list ap;
        va_start(ap, fmt);
        int n = sal_vsnprintf(buf + used, len - used, fmt, ap);
        va_end(ap);
        // The formatter returns the length the text wanted, so reaching the remaining room means
        // it was cut. With 16 bytes and 10 used, 5 characters fit and 6 do not. Setting used to
        // len - 1 makes later calls refuse at once, so nothing is appended after a cut line.
        if (n < 0 || n >= len - used) {
            used = len - 1;
            return false;
        }
        used += n;
        return true;
    }
};

// Opcode 7 reads these five purely for the effect of the read, which clears pending events. The
// dump leaves them out so that looking at the chip does not lose events.
bool interruptRegister(int reg) {
    return reg == 0x03 || reg == 0x05 || reg == 0x07 || reg == 0x09 || reg == 0x0B;
}

int dump(int unit, int devno, Text &t) {
    // A full buffer is not an error, here or in status: the text ends where it was cut and the
    // result is 0. A bus failure returns its code and leaves the text gathered so far.
    if (!t.add("Read all %s registers...\n", PoeDeviceName ? PoeDeviceName : "")) return 0;
    for (int reg = 0; reg <= 0x17; ++reg) {
        if (interruptRegister(reg)) continue;
        uint8_t v;
        int rv = rd(unit, devno, uint8_t(reg), &v);
        if (rv < 0) return rv;
        if (!t.add("register[0x%02x] = 0x%02X\n", reg, v)) return 0;
    }
    return 0;
}

int status(int unit, int devno, Text &t) {
    static const char *const events[8] = {"PwrEnable_Event ", "PwrGood_Event ",  "Disconnect ",
                                          "Detect_Complete ", "Class_Complete ", "TICUT_Fault ",
                                          "TSTART_Fault ",    "Supply_Event "};
    static const char *const classes[8] = {"Class_Unknown", "Class_1      ", "Class_2      ",
                                           "Class_3      ", "Class_4      ", "Undef_Class_0",
                                           "Class_0      ", "Overcurrent  "};
    static const char *const detects[8] = {"Detect_Unknown", "Short_Circuit ", "?????         ",
                                           "RLOW          ", "Detect_Good   ", "RHIGH         ",
                                           "Open_Circuit  ", "?????         "};
    uint8_t s;
    int rv = rd(unit, devno, 0x00, &s);
    if (rv < 0) return rv;
    // Bit n selects entry n, and the call below goes from bit 7 down. A status of 0x11 prints
    // Class_Complete and then PwrEnable_Event.
    auto ev = [&](int bit) { return (s >> bit) & 1 ? events[bit] : ""; };
    if (!t.add("LTC4258 status:\n %s%s%s%s%s%s%s%s\n", ev(7), ev(6), ev(5), ev(4), ev(3), ev(2),
               ev(1), ev(0)))
        return 0;
    // Each port has its own status register from 0x0C up, with the detection result in bits 0 to 2
    // and the class in bits 4 to 6: 0x34 means Class_3 and Detect_Good. Register 0x10 is shared,
    // with the enable bits in its low half and the power-good bits in its high half.
    for (int p = 0; p < 4; ++p) {
        uint8_t ps, pw;
        if ((rv = rd(unit, devno, uint8_t(0x0C + p), &ps)) < 0) return rv;
        if ((rv = rd(unit, devno, 0x10, &pw)) < 0) return rv;
        if (!t.add("Port #%d:\n %s %s %s%s\n", p + 1, classes[(ps >> 4) & 7], detects[ps & 7],
                   (pw >> (4 + p)) & 1 ? "Power_Good   " : "",
                   (pw >> p) & 1 ? "Power_Enable " : ""))
            return 0;
    }
    return 0;
}

int ltc4258_ioctl(int unit, int devno, int opcode, void *data, int len) {
    switch (opcode) {
        case 1:
            return automatic(unit, devno);
        case 2:
            return wr(unit, devno, 0x12, 0x00);
        // Accepted without effect, unlike unknown opcodes, which are refused.
        case 3:
        case 4:
            return 0;
        case 5:
        case 6: {
            if (data == nullptr || len <= 0) return SOC_E_PARAM;
            Text t{static_cast<char *>(data), len};
            // Makes the buffer a valid empty string even if the first register read fails.
            t.buf[0] = 0;
            return opcode == 5 ? dump(unit, devno, t) : status(unit, devno, t);
        }
        case 7: {
            // The values are discarded because only the reading matters. If a read fails, the
            // final write is not made.
            for (uint8_t reg : {0x03, 0x05, 0x07, 0x09, 0x0B}) {
                uint8_t v;
                int rv = rd(unit, devno, reg, &v);
                if (rv < 0) return rv;
            }
            return wr(unit, devno, 0x1A, 0xC0);
        }
        case 8:
            return wr(unit, devno, 0x18, 0xFF);
        default:
            return SOC_E_PARAM;
    }
}

// Register 0x13 is used as a probe: after 0xFF is written, a chip that keeps just the low four
// bits reads back 0x0F and is taken for an LTC4258, and anything else for an LTC4259. The saved
// value is restored before the automatic settings are applied.
int ltc4258_init(int unit, int devno, void *, int) {
    uint8_t saved, back;
    int rv;
    if ((rv = rd(unit, devno, 0x13, &saved)) < 0) return rv;
    if ((rv = wr(unit, devno, 0x13, 0xFF)) < 0) return rv;
    if ((rv = rd(unit, devno, 0x13, &back)) < 0) return rv;
    if (back == 0x0F) {
        PoeDeviceType = 4258;
        PoeDeviceName = "LTC4258";
        soc_i2c_devdesc_set(unit, devno, "LTC4258 Power over Ethernet");
    } else {
        PoeDeviceType = 4259;
        PoeDeviceName = "LTC4259";
        soc_i2c_devdesc_set(unit, devno, "LTC4259 Power over Ethernet");
    }
    if ((rv = wr(unit, devno, 0x13, saved)) < 0) return rv;
    return automatic(unit, devno);
}

// Reads fifteen bytes whatever length comes in, so data must have room for them. Each byte is a
// bus transaction of its own, and len receives the number read successfully, even after a failure.
int pd63000_read(int unit, int devno, uint16_t, uint8_t *data, int *len) {
    if (data == nullptr) return SOC_E_PARAM;
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    int rv = 0, n = 0;
    for (; n < PD63000_CTN; ++n) {
        rv = soc_i2c_read_byte(unit, saddr, &data[n]);
        if (rv < 0) {
            soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_read: failed to read data byte %d.\n",
                         unit, n);
            break;
        }
        if (dev) dev->rbyte += 1;
    }
    if (len) *len = n;
    return rv;
}

int pd63000_write(int unit, int devno, uint16_t, uint8_t *data, int len) {
    if (data == nullptr) return SOC_E_PARAM;
    // The controller's messages have one fixed size, so any other length is a caller's mistake.
    SAL_ASSERT(PD63000_CTN == len);
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    // Unlike the read, the whole message goes out in one transaction, and the lock keeps other
    // transfers from splitting it.
    I2C_LOCK(unit);
    int rv = soc_i2c_start(unit, uint8_t(saddr << 1));
    if (rv < 0) {
        soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_write: failed to generate start.\n", unit);
        // Only the lock is released here, with no stop, because a failed start has already stopped
        // the bus.
        I2C_UNLOCK(unit);
        return rv;
    }
    for (int i = 0; i < len; ++i) {
        rv = soc_i2c_write_one_byte(unit, data[i]);
        if (rv < 0) {
            soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_write: failed to send byte %d.\n", unit,
                         i);
            break;
        }
        if (dev) dev->tbyte += 1;
    }
    // Reached after a failed byte as well, so the bus and the lock are given back either way.
    soc_i2c_stop(unit);
    I2C_UNLOCK(unit);
    return rv;
}

int pd63000_ioctl(int, int, int, void *, int) {
    return 0;
}

int pd63000_init(int unit, int devno, void *data, int len) {
    soc_i2c_devdesc_set(unit, devno, "PD63000 PoE MCU");
    uint8_t msg[PD63000_CTN];
    int n = PD63000_CTN;
    int rv = pd63000_read(unit, devno, 0, msg, &n);
    if (rv < 0) {
        soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_init: failed to read init packet.\n", unit);
        return rv;
    }
    // Data is the power packet: null is refused by the write, after the first message has been
    // read, and len must be 15.
    rv = pd63000_write(unit, devno, 0, static_cast<uint8_t *>(data), len);
    if (rv < 0) {
        soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_init: failed to send power init packet.\n",
                     unit);
        return rv;
    }
    soc_timeout_t to;
    soc_timeout_init(&to, 100000, 0);
    // Waits by polling, to give the controller time to prepare its answer before the next read.
    while (!soc_timeout_check(&to)) {
    }
    n = PD63000_CTN;
    rv = pd63000_read(unit, devno, 0, msg, &n);
    if (rv < 0)
        soc_cm_debug(DK_I2C, "i2c%d: soc_i2c_pd63000_init: failed to read power init packet.\n",
                     unit);
    return rv;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_ltc4258_driver = {
    0, 0, I2C_POE, ltc_read, ltc_write, ltc4258_ioctl, ltc4258_init, 0};
soc_i2c_driver_t _soc_i2c_pd63000_driver = {
    0, 0, I2C_POE_MCU, pd63000_read, pd63000_write, pd63000_ioctl, pd63000_init, 0};
