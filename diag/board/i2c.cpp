// I2C device access of the diagnostics over the chip's I2C bus driver on unit 0.
#include "diag/board/i2c.h"

#include <cerrno>
#include <cstring>

#include "diag/board/cpld.h"
#include "soc/i2c/i2c.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"
#include "host/os/kernel/kernel.h"
#include "sal/shared/bitop.h"
#include "sal/shared/parse.h"

diagI2CDevice_t diagI2CDevice[] = {
    {"VPD", "vpd", I2C_MODE_VPD, 0xA0, "rvpd/wvpd"},
    {"PLD", "pld", I2C_MODE_CPLD, 0xB0, "rpld/wpld"},
    {"NVRam 0", "nv0", I2C_MODE_SMS64, 0xAC, "ri2c/wi2c"},
    {"NVRam 1", "nv1", I2C_MODE_SMS64, 0xAE, "ri2c/wi2c"},
    {"Temp Probe 0", "tp1", I2C_MODE_I2C, 0x90, "ri2c/wi2c"},
    {"Temp Probe 1", "tp2", I2C_MODE_I2C, 0x92, "ri2c/wi2c"},
    {"In/Ex Temp", "tp3", I2C_MODE_I2C, 0x94, "ri2c/wi2c"},
    {"In/Ex Temp", "tp4", I2C_MODE_I2C, 0x96, "ri2c/wi2c"},
    {nullptr, nullptr, 0, 0, nullptr},
};

sal_sem_id i2c_sem = nullptr;

namespace {

constexpr int kUnit = 0;
constexpr int kReadBufferSize = 256;
uint8_t readBuffer[kReadBufferSize];

// The transfer rule of each mode: offset width, path, and whether a write or a read goes a byte
// a transaction.
struct ModeRule {
    const char *name;
    int off16, vpd, sms;
    bool writePerByte, readPerByte;
};
constexpr ModeRule kModes[] = {
    {"??", 0, 0, 0, false, false},
    {"Byte", 0, 0, 0, false, false},  // no offset at all: diagI2CwriteByte, diagI2CreadByte
    {"I2C", 0, 0, 0, false, false},
    {"16bOff", 1, 0, 0, true, false},
    {"ByteByByte", 0, 0, 0, true, true},
    {"VPD", 1, 1, 0, true, false},
    {"CPLD", 0, 1, 0, true, false},
    {"SMS64", 0, 0, 1, true, false},
};

bool validMode(int mode) {
    return mode >= I2C_MODE_BYTE && mode <= I2C_MODE_SMS64;
}

// Takes i2c_sem for a sequence of transfers. A signal to the task (the console task's statistics
// timer) ends the wait early: it is waited again, so that no sequence goes on beside another's
// and no give goes out for a take that did not happen. False when the take fails otherwise.
bool takeSequence() {
    while (sal_sem_take(i2c_sem, -1) != 0)
        if (errno != EINTR) return false;
    return true;
}

char printable(uint8_t b) {
    return (b < 32 || b > 126) ? '.' : char(b);
}

void xferError(int write, uint8_t addr, uint32_t offset, uint32_t count, int off16, int vpd,
               int sms, const char *step) {
    diagTextf("%%I2C 0x%02x %s Error @ 0x%02lx [0x%02lx] (16b:%d vpd:%d sms:%d)] : %s\n", addr,
              write ? "Write" : " Read", static_cast<unsigned long>(offset),
              static_cast<unsigned long>(count), off16, vpd, sms, step);
}

void diagI2CdumpRead(uint8_t addr, uint32_t offset, uint32_t count, const uint8_t *b) {
    unsigned long off = offset;
    if (count == 1) {
        diagTextf("0x%02x @ 0x%lx = 0x%02x [%s] (%c)\n", addr, off, b[0], _b2b(b[0], '1', '0'),
                  printable(b[0]));
    } else if (count == 2) {
        uint16_t v = uint16_t(b[0] << 8 | b[1]);
        diagTextf("0x%02x @ 0x%lx = 0x%04x [%s] (%c %c)\n", addr, off, v, _w2b(v, '1', '0'),
                  printable(b[0]), printable(b[1]));
    } else if (count == 4) {
        uint32_t v = _shr_get_be32(b);
        diagTextf("0x%02x @ 0x%lx = 0x%08lx [%s] (%c %c %c %c)\n", addr, off,
                  static_cast<unsigned long>(v), _l2b(v, '1', '0'), printable(b[0]),
                  printable(b[1]), printable(b[2]), printable(b[3]));
    } else {
        diagTextf("Device 0x%02x :\n", addr);
        diagDump(offset, b, uint16_t(count));
    }
}

int i2cWriteBlock(uint8_t addr, uint32_t offset, uint32_t count, const uint8_t *data, int off16,
                  int vpd, int sms, bool perByte) {
    if (!perByte)
        return diagI2Cxfer(1, addr, offset, count, const_cast<uint8_t *>(data), off16, vpd, sms);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        if (!diagI2Cxfer(1, addr, offset + i, 1, &b, off16, vpd, sms)) return 0;
    }
    return 1;
}

int i2cReadBlock(uint8_t addr, uint32_t offset, uint32_t count, uint8_t *data, int off16, int vpd,
                 int sms, bool perByte) {
    bool dump = data == nullptr;
    if (dump) {
        data = readBuffer;
        if (count > kReadBufferSize) count = kReadBufferSize;
    }
    int ok = 1;
    if (!perByte) {
        ok = diagI2Cxfer(0, addr, offset, count, data, off16, vpd, sms);
    } else {
        for (uint32_t i = 0; i < count && ok; ++i)
            ok = diagI2Cxfer(0, addr, offset + i, 1, data + i, off16, vpd, sms);
    }
    if (ok && dump) diagI2CdumpRead(addr, offset, count, data);
    return ok;
}

// A write or read by the rule of a mode, at an address, under i2c_sem.
int modeWrite(int mode, uint8_t addr, uint32_t offset, uint32_t count, const uint8_t *data) {
    // Before diagI2C_init nothing is reached (the time display reads the sensors early).
    if (!validMode(mode) || i2c_sem == nullptr || !takeSequence()) return 0;
    int ok;
    if (mode == I2C_MODE_BYTE) {
        ok = diagI2CwriteByte(addr, data[0]);
    } else {
        const ModeRule &r = kModes[mode];
        ok = i2cWriteBlock(addr, offset, count, data, r.off16, r.vpd, r.sms, r.writePerByte);
    }
    sal_sem_give(i2c_sem);
    return ok;
}

int modeRead(int mode, uint8_t addr, uint32_t offset, uint32_t count, uint8_t *buffer) {
    // Before diagI2C_init nothing is reached (the time display reads the sensors early).
    if (!validMode(mode) || i2c_sem == nullptr || !takeSequence()) return 0;
    int ok;
    if (mode == I2C_MODE_BYTE) {
        ok = diagI2CreadByte(addr, buffer);
    } else {
        const ModeRule &r = kModes[mode];
        ok = i2cReadBlock(addr, offset, count, buffer, r.off16, r.vpd, r.sms, r.readPerByte);
    }
    sal_sem_give(i2c_sem);
    return ok;
}

int diagI2CbyteOp(int dir, uint8_t addr, uint8_t *byte) {
    if (gDBUG) {
        if (dir == 0)
            diagTextf("0x%02x Read\n", addr);
        else if (dir == 1)
            diagTextf("0x%02x Write 0x%02x (%c)\n", addr, *byte, printable(*byte));
        else
            diagTextf("0x%02x Bad OP\n", addr);
    }
    if (dir != 0 && dir != 1) return 0;
    const char *op = dir ? "WriteByte" : " ReadByte";
    if (I2C_LOCK(kUnit) != 0) return 0;
    int ok = 1;
    int rv = soc_i2c_start(kUnit, dir ? uint8_t(addr & ~1u) : uint8_t(addr | 1u));
    if (rv != 0) {
        diagTextf("%%I2C 0x%02x %s Error : %s\n", addr, op, "Start");
        diagI2CbusReset();  // under the lock: never in the middle of another task's transfer
        I2C_UNLOCK(kUnit);
        return 0;
    }
    if (dir) {
        rv = soc_i2c_write_one_byte(kUnit, *byte);
    } else {
        uint8_t b = 0;
        rv = soc_i2c_read_one_byte(kUnit, &b, 0);
        if (rv == 0) {
            if (byte)
                *byte = b;
            else
                diagTextf("Device 0x%02x = 0x%02x [%s]\n", addr, b, _b2b(b, '1', '0'));
        }
    }
    soc_i2c_stop(kUnit);
    if (rv != 0) {
        diagTextf("%%I2C 0x%02x %s Error : %s\n", addr, op, dir ? "Write" : "Read");
        ok = 0;
    }
    I2C_UNLOCK(kUnit);
    return ok;
}

// A path bit refused: the message with the control register's bits.
int pathRefused(const char *which, const char *in, uint8_t ctl) {
    diagTextf("%%%s Enabled in Set %s %s \n", which, in, _b2b(ctl, '1', '0'));
    return 0;
}

// A register offset argument: "Bad Offset" and false when it is no 32-bit hexadecimal word.
bool offsetFromArg(const char *text, uint32_t *offset) {
    if (shr_parse_hex(text, 0xFFFFFFFFu, offset) == SHR_PARSE_OK) return true;
    diagText("Bad Offset\n");
    return false;
}

// What a command's first argument names: with mode 0 a device row (its own mode then applies),
// else any address for the given mode. False when it names nothing.
bool commandTarget(char **argv, int mode, diagI2CDevice_t **row, uint8_t *addr) {
    if (mode == 0) {
        *row = getI2CFromArg(argv[1]);
        if (*row == nullptr) return false;
        *addr = (*row)->addr;
        return true;
    }
    *addr = getI2CAddrFromArg(argv[1]);
    return *addr != 0;
}

// rd and the low-level reads: a device row's mode, or a given mode at any address.
diagResult readCommand(int argc, char **argv, int mode) {
    uint8_t addr;
    diagI2CDevice_t *row = nullptr;
    if (!commandTarget(argv, mode, &row, &addr)) return FAILED;
    uint32_t offset;
    if (!offsetFromArg(argv[2], &offset)) return DIAG_USAGE;
    uint32_t count = getI2CCountFromArg(argc, argv, 3);
    if (count == 0) return FAILED;
    int ok = row ? diagI2CdevRead(row, offset, count, nullptr)
                 : modeRead(mode, addr, offset, count, nullptr);
    return ok ? PASSED : FAILED;
}

// wr and the low-level writes: write, wait, read the same bytes back and print them.
diagResult writeCommand(int argc, char **argv, int mode) {
    uint8_t addr;
    diagI2CDevice_t *row = nullptr;
    if (!commandTarget(argv, mode, &row, &addr)) return FAILED;
    uint32_t offset;
    if (!offsetFromArg(argv[2], &offset)) return DIAG_USAGE;
    uint8_t bytes[DIAG_ARG_SLOTS];
    int count = getI2CBytesFromArgs(argc, argv, 3, bytes);
    if (count == 0) return FAILED;
    if (row)
        diagI2CdevWrite(row, offset, uint32_t(count), bytes);
    else
        modeWrite(mode, addr, offset, uint32_t(count), bytes);
    diagI2Cdelay(100);
    int ok = row ? diagI2CdevRead(row, offset, uint32_t(count), nullptr)
                 : modeRead(mode, addr, offset, uint32_t(count), nullptr);
    return ok ? PASSED : FAILED;
}

// The sleeps of setvpd and hitvpd: 1 second with one argument, 5 with two.
void argumentSleep(int argc) {
    if (argc == 2)
        diagWait(1, 0);
    else if (argc >= 3)
        diagWait(5, 0);
}

}  // namespace

void diagI2CsetAddr(const char *device, uint8_t address) {
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r)
        if (std::strcmp(r->shortName, device) == 0) r->addr = address;
}

const char *diagI2CModeName(int mode) {
    return validMode(mode) ? kModes[mode].name : "??";
}

void diagI2Cinfo(const diagI2CDevice_t *row) {
    if (row == nullptr) return;
    diagTextf("  \"%3s\" @ 0x%02x => %-16s %-8s : %s", row->shortName, row->addr, row->name,
              diagI2CModeName(row->mode), row->usage ? row->usage : "");
}

diagI2CDevice_t *getI2CFromArg(const char *text) {
    size_t tl = std::strlen(text);
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r) {
        size_t n = std::strlen(r->shortName);
        if (std::strncmp(text, r->shortName, tl < n ? tl : n) == 0) return r;
    }
    uint32_t v;
    if (shr_parse_hex(text, 0xFFFF, &v) < 0) {
        diagText("Bad Device Name/Addr\n");
        return nullptr;
    }
    diagI2CDevice_t *found = nullptr;
    int matches = 0;
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r) {
        if (r->addr == v) {
            found = r;
            ++matches;
        }
    }
    if (matches >= 2) {
        diagText("Ambiguous Addr\n");
        return nullptr;
    }
    if (matches == 0) {
        diagText("Bad Device Name/Addr\n");
        return nullptr;
    }
    return found;
}

uint8_t getI2CAddrFromArg(const char *text) {
    size_t tl = std::strlen(text);
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r) {
        size_t n = std::strlen(r->shortName);
        if (std::strncmp(text, r->shortName, tl < n ? tl : n) == 0) return r->addr;
    }
    uint32_t v;
    if (shr_parse_hex(text, 0xFFFF, &v) < 0) {
        diagText("Bad Device Addr\n");
        return 0;
    }
    return uint8_t(v);
}

uint32_t getI2COffsetFromArg(const char *text) {
    uint32_t v = 0;
    return offsetFromArg(text, &v) ? v : 0;
}

uint32_t getI2CCountFromArg(int argc, char **argv, int index) {
    if (index >= argc) return 1;
    uint32_t v;
    if (shr_parse_hex(argv[index], 0xFFFFFFFFu, &v) < 0) {
        diagTextf("Bad byte count %s\n", argv[index]);
        return 0;
    }
    return v;
}

int getI2CBytesFromArgs(int argc, char **argv, int first, uint8_t *bytes) {
    if (first >= argc) return 0;
    int bad = 0;
    int n = shr_parse_bytes(argc - first, argv + first, 0xFFFF, bytes, argc - first, &bad);
    if (n >= 0) return n;
    diagTextf("Bad hex value %s\n", argv[first + bad]);
    return 0;
}

namespace {

// An EEPROM acknowledges nothing during the write cycle that its stop starts (5 ms for this
// board's parts). The poll gives up only after both 1000 tries and 20 ms: a count of tries alone
// a fast host runs through before the cycle ends (the next page's start was then refused, "Write
// Error"), and a time alone a slow host's few tries fill.
bool writeCycleEnded(uint8_t addr) {
    constexpr uint32_t kLimitUs = 20000;
    constexpr int kTries = 1000;
    const uint32_t start = sal_time_usecs();
    for (int tries = 1;; ++tries) {
        if (soc_i2c_ack_poll(kUnit, addr, 2) == 1) return true;  // acknowledged at once
        if (tries >= kTries && sal_time_usecs() - start > kLimitUs) return false;
        if (tries % 16 == 0) taskDelay(0);  // let the others run meanwhile
    }
}

}  // namespace

int diagI2Cxfer(int write, uint8_t addr, uint32_t offset, uint32_t count, uint8_t *data, int off16,
                int vpd, int sms) {
    if (I2C_LOCK(kUnit) != 0) return 0;
    if (gDbug) {
        diagTextf("0x%02x %s @ 0x%02lx [0x%02lx] (16b:%d vpd:%d sms:%d)]\n", addr,
                  write ? "Write" : " Read", static_cast<unsigned long>(offset),
                  static_cast<unsigned long>(count), off16, vpd, sms);
    }
    auto fail = [&](const char *step) {
        xferError(write, addr, offset, count, off16, vpd, sms, step);
    };
    int opened = 0;  // 1 VPD, 2 SMS
    if (vpd) {
        if (!vpdEnable()) {
            fail("Set VPD");
            I2C_UNLOCK(kUnit);
            return 0;
        }
        opened = 1;
    } else if (sms) {
        if (!smsEnable()) {
            fail("Set SMS");
            I2C_UNLOCK(kUnit);
            return 0;
        }
        opened = 2;
    }
    int ok = 1;
    bool resetBus = false;
    int rv = soc_i2c_start(kUnit, uint8_t(addr & ~1u));
    if (rv != 0) {
        fail("Start");
        if (rv == -1) {
            diagText("%I2C Internal Error\n");
            resetBus = true;
        } else if (rv == -9) {
            diagText("%I2C Device Absent\n");
        } else {
            diagText("%I2C Unknown Error\n");
        }
        ok = 0;
    } else {
        const char *step = nullptr;
        if (off16 && soc_i2c_write_one_byte(kUnit, uint8_t(offset >> 8)) != 0)
            step = "High Addr Byte";
        if (!step && soc_i2c_write_one_byte(kUnit, uint8_t(offset)) != 0) step = "Low Addr Byte";
        if (!step && write) {
            for (uint32_t i = 0; i < count && !step; ++i)
                if (soc_i2c_write_one_byte(kUnit, data[i]) != 0) step = "Write Byte";
        } else if (!step) {
            if (soc_i2c_rep_start(kUnit, uint8_t(addr | 1u)) != 0) {
                step = "Repeat Start";
            } else {
                int len = int(count);
                if (soc_i2c_read_bytes(kUnit, data, &len, 0) != 0) step = "Read Bytes";
            }
        }
        soc_i2c_stop(kUnit);
        if (step) {
            fail(step);
            ok = 0;
        }
        // An EEPROM starts its write cycle at the stop: wait until it answers again.
        if (write && !writeCycleEnded(uint8_t(addr & ~1u))) {
            fail("Write Cycle");
            ok = 0;
        }
    }
    if (opened == 1)
        vpdDisable();
    else if (opened == 2)
        smsDisable();
    if (resetBus) diagI2CbusReset();
    I2C_UNLOCK(kUnit);
    return ok;
}

int diagI2CdevWrite(const diagI2CDevice_t *row, uint32_t offset, uint32_t count,
                    const uint8_t *data) {
    if (row == nullptr) return 0;
    if (gDBUG)
        diagTextf("Write : %s @ 0x%08lx [0x%08lx]\n", row->shortName,
                  static_cast<unsigned long>(offset), static_cast<unsigned long>(count));
    return modeWrite(row->mode, row->addr, offset, count, data);
}

int diagI2CdevRead(const diagI2CDevice_t *row, uint32_t offset, uint32_t count, uint8_t *buffer) {
    if (row == nullptr) return 0;
    if (gDBUG)
        diagTextf("Read : %s @ 0x%08lx [0x%08lx]\n", row->shortName,
                  static_cast<unsigned long>(offset), static_cast<unsigned long>(count));
    return modeRead(row->mode, row->addr, offset, count, buffer);
}

int diagI2Cwrite(const char *device, uint32_t offset, uint32_t count, const uint8_t *data) {
    return diagI2CdevWrite(getI2CFromArg(device), offset, count, data);
}

int diagI2Ctest(const char *device) {
    uint8_t b;
    return diagI2CdevRead(getI2CFromArg(device), 0, 1, &b);
}

int diagI2CwriteOP(uint8_t addr, uint32_t offset, uint32_t count, const uint8_t *data) {
    return diagI2Cxfer(1, addr, offset, count, const_cast<uint8_t *>(data), 0, 0, 0);
}

int diagI2CreadOP(uint8_t addr, uint32_t offset, uint32_t count, uint8_t *data) {
    return diagI2Cxfer(0, addr, offset, count, data, 0, 0, 0);
}

int diagI2CwriteByte(uint8_t addr, uint8_t byte) {
    return diagI2CbyteOp(1, addr, &byte);
}

int diagI2CreadByte(uint8_t addr, uint8_t *byte) {
    return diagI2CbyteOp(0, addr, byte);
}

int vpdEnable() {
    if (gDbug) diagText("Set VPD\n");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        uint8_t ctl = pldRead(CPLD_CONTROL);
        if (ctl & CPLD_CTL_SMS_EN) return pathRefused("SMS", "VPD", ctl);
        if (ctl & CPLD_CTL_VPD_EN) return pathRefused("VPD", "VPD", ctl);
        pldOr(CPLD_CONTROL, CPLD_CTL_VPD_EN);
        bool ready = false;
        for (int poll = 0; poll < 1000; ++poll) {
            if (pldRead(CPLD_MM) & CPLD_MM_VPD_RDY) {
                ready = true;
                break;
            }
            diagI2Cdelay(10);
        }
        if (ready) {
            if (gDbug || attempt == 2) diagText("%OK\n");
            return 1;
        }
        vpdDisable();
        diagText("%Timeout on VPD_RDY\n");
        if (attempt == 2) return 0;
        diagI2CswitchReset();
        diagText("%Retry Set VPD\n");
    }
    return 0;
}

void vpdDisable() {
    if (gDbug) diagText("Clear VPD\n");
    pldAnd(CPLD_CONTROL, uint8_t(~CPLD_CTL_VPD_EN));
}

int smsEnable() {
    if (gDbug) diagText("Set SMS\n");
    diagI2Cdelay(100);
    uint8_t ctl = pldRead(CPLD_CONTROL);
    if (ctl & CPLD_CTL_SMS_EN) return pathRefused("SMS", "SMS", ctl);
    if (ctl & CPLD_CTL_VPD_EN) return pathRefused("VPD", "SMS", ctl);
    pldOr(CPLD_CONTROL, CPLD_CTL_SMS_EN);
    diagI2Cdelay(100);
    return 1;
}

void smsDisable() {
    if (gDbug) diagText("Clear SMS\n");
    pldAnd(CPLD_CONTROL, uint8_t(~CPLD_CTL_SMS_EN));
}

namespace {
void pulseSwitchReset() {
    pldOr(CPLD_CONTROL, CPLD_CTL_I2C_SW_RESET);
    diagI2Cdelay(400);
    pldAnd(CPLD_CONTROL, uint8_t(~CPLD_CTL_I2C_SW_RESET));
}
}  // namespace

void diagI2CswitchReset() {
    diagText("%Reset I2C-Switch\n");
    pulseSwitchReset();
}

void diagI2CbusReset() {
    diagText("%Reset I2C Bus\n");
    soc_i2c_reset(kUnit);
}

void diagI2Cdelay(long usec) {
    if (gDBUG) diagTextf("Delay %ld uS\n", usec);
    diagWait(0, uint32_t(usec));
}

void diagI2C_checkI2Cswitch() {
    if (i2c_sem == nullptr || !takeSequence()) return;
    bool locked = I2C_LOCK(kUnit) == 0;  // no chip-driver transfer while the path is open
    if (vpdEnable()) vpdDisable();
    if (locked) I2C_UNLOCK(kUnit);
    sal_sem_give(i2c_sem);
}

void diagI2C_init() {
    if (i2c_sem == nullptr) i2c_sem = sal_sem_create("i2c_sem", 1, 1);
    if (soc_i2c_attach(kUnit, 0, 0) != 0) {
        diagText("%soc i2c attach\n");
        return;
    }
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r) {
        if (!takeSequence()) continue;
        int opened = 0;
        if (r->mode == I2C_MODE_VPD) {
            vpdEnable();
            opened = 1;
        } else if (r->mode == I2C_MODE_SMS64) {
            smsEnable();
            opened = 2;
        }
        if (soc_i2c_start(kUnit, uint8_t(r->addr & ~1u)) == 0) {
            soc_i2c_stop(kUnit);
            diagI2Cinfo(r);
            diagText("\n");
        }
        if (opened == 1)
            vpdDisable();
        else if (opened == 2)
            smsDisable();
        sal_sem_give(i2c_sem);
    }
}

char *toggleBitsText(uint8_t value, uint8_t mask) {
    static char text[10];
    int k = 0;
    for (int bit = 7; bit >= 0; --bit) {
        uint8_t b = uint8_t(1u << bit);
        text[k++] = (mask & b) ? ((value & b) ? '1' : '0') : 'x';
        if (bit == 4) text[k++] = ' ';
    }
    text[k] = 0;
    return text;
}

namespace {

// The four steps of a toggle test over a register reader and writer.
template <typename Get, typename Set>
diagResult toggleSteps(const char *getName, const char *resetName, uint8_t mask, uint8_t *value,
                       Get get, Set set, uint8_t *written, uint8_t *readBack) {
    diagResult rv = DONE;
    uint8_t first = 0, back = 0;
    uint8_t toggled = 0;
    ++gLevel;
    bool ok = diagStep(&rv, getName, [&] { return get(&first); }) == PASSED;
    toggled = uint8_t(first ^ mask);
    if (ok) ok = diagStep(&rv, "set toggle", [&] { return set(toggled); }) == PASSED;
    if (ok) ok = diagStep(&rv, "get toggle", [&] { return get(&back); }) == PASSED;
    if (ok) diagStep(&rv, resetName, [&] { return set(first); });
    --gLevel;
    if (rv != FAILED && ((back ^ toggled) & mask) != 0) rv = FAILED;
    if (rv == DONE) rv = PASSED;
    *value = first;
    *written = toggled;
    *readBack = back;
    return rv;
}

void toggleReport(uint8_t first, uint8_t written, uint8_t mask, uint8_t back) {
    diagTextf("  Original = %s\n", _b2b(first, '1', '0'));
    diagTextf("   Toggled = %s\n", toggleBitsText(written, mask));
    diagTextf(" Read Back = %s\n", _b2b(back, '1', '0'));
}

}  // namespace

diagResult toggle_i2c_test(uint8_t offset, uint8_t mask, uint8_t *value) {
    diagI2CDevice_t *pld = nullptr;
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r)
        if (std::strcmp(r->shortName, "pld") == 0) pld = r;
    *value = 0;
    if (pld == nullptr) return FAILED;
    uint8_t written, back;
    diagResult rv = toggleSteps(
        "get reg", "reset reg", mask, value,
        [&](uint8_t *v) { return modeRead(I2C_MODE_CPLD, pld->addr, offset, 1, v); },
        [&](uint8_t v) { return modeWrite(I2C_MODE_CPLD, pld->addr, offset, 1, &v); }, &written,
        &back);
    if (gDBUG || rv == FAILED) {
        diagTextf("Toggle I2C @ 0x%02x (PLD @ 0x%02x)\n", offset, pld->addr);
        toggleReport(*value, written, mask, back);
    }
    return rv;
}

diagResult toggle_pld_test(uint32_t reg, uint8_t mask, uint8_t *value) {
    uint8_t written, back;
    diagResult rv = toggleSteps(
        "get pld", "reset pld", mask, value, [&](uint8_t *v) { return cpldRegisterGet(reg, v); },
        [&](uint8_t v) { return cpldRegisterSet(reg, v); }, &written, &back);
    if (gDBUG || rv == FAILED) {
        diagTextf("Toggle PLD @ 0x%08lx :\n", static_cast<unsigned long>(reg));
        toggleReport(*value, written, mask, back);
    }
    return rv;
}

diagResult diagI2C_toggle(int, char **) {
    diagResult rv = DONE;
    uint8_t sysCtrl = 0, sysStatus = 0, v;
    diagStep(&rv, "Toggle SYS_CTRL (except bit 0)",
             [&] { return toggle_i2c_test(0x00, 0xFE, &sysCtrl); });
    diagStep(&rv, "SYS_CTRL Bit 0 is 1", [&] { return (sysCtrl & 0x01) != 0; });
    diagStep(&rv, "Toggle SYS_STATUS (except bits 7,4,1,0)",
             [&] { return toggle_pld_test(CPLD_POST_STATUS, 0x6C, &sysStatus); });
    diagStep(&rv, "SYS_STATUS Bit 4 is 0", [&] { return (sysStatus & 0x10) == 0; });
    diagStep(&rv, "Toggle SYS_DIAG (all bits)",
             [&] { return toggle_pld_test(CPLD_POST_CODE, 0xFF, &v); });
    diagStep(&rv, "Toggle SYS_XCTRL (all bits)", [&] { return toggle_i2c_test(0x08, 0xFF, &v); });
    return rv;
}

diagResult diagI2C_list(int, char **) {
    diagText("\n");
    for (diagI2CDevice_t *r = diagI2CDevice; r->name != nullptr; ++r) {
        diagI2Cinfo(r);
        diagText("\n");
    }
    return PASSED;
}

diagResult diagI2C_read(int argc, char **argv) {
    return readCommand(argc, argv, 0);
}

diagResult diagI2C_write(int argc, char **argv) {
    return writeCommand(argc, argv, 0);
}

diagResult diagI2C_readbyte(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    uint8_t addr = getI2CAddrFromArg(argv[1]);
    if (addr == 0) return FAILED;
    return diagI2CreadByte(addr, nullptr) ? PASSED : FAILED;
}

diagResult diagI2C_writebyte(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    uint8_t addr = getI2CAddrFromArg(argv[1]);
    if (addr == 0) return FAILED;
    // Read as far as its hexadecimal digits go ("1G" is 1).
    const char *text = argv[2];
    uint32_t v;
    if (shr_scan_uint(&text, SHR_PARSE_HEX_WORD, 0xFFFF, &v) < 0) {
        diagText("Bad Hex Value\n");
        return FAILED;
    }
    diagI2CwriteByte(addr, uint8_t(v));
    return diagI2CreadByte(addr, nullptr) ? PASSED : FAILED;
}

diagResult diagI2C_read16b(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_16BOFF);
}
diagResult diagI2C_write16b(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_16BOFF);
}
diagResult diagI2C_readi2c(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_I2C);
}
diagResult diagI2C_writei2c(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_I2C);
}
diagResult diagI2C_readbbb(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_BYTEBYBYTE);
}
diagResult diagI2C_writebbb(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_BYTEBYBYTE);
}
diagResult diagI2C_readvpd(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_VPD);
}
diagResult diagI2C_writevpd(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_VPD);
}
diagResult diagI2C_readpld(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_CPLD);
}
diagResult diagI2C_writepld(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_CPLD);
}
diagResult diagI2C_readsms(int argc, char **argv) {
    return readCommand(argc, argv, I2C_MODE_SMS64);
}
diagResult diagI2C_writesms(int argc, char **argv) {
    return writeCommand(argc, argv, I2C_MODE_SMS64);
}

diagResult diagI2C_reset(int, char **) {
    soc_i2c_reset(kUnit);
    return PASSED;
}

diagResult diagI2C_log(int, char **) {
    soc_i2c_show_log(kUnit);
    return DONE;
}

diagResult diagI2C_SWreset(int, char **) {
    pulseSwitchReset();
    return PASSED;
}

diagResult diagI2C_setvpd(int argc, char **) {
    if (i2c_sem == nullptr || !takeSequence()) return FAILED;
    bool locked = I2C_LOCK(kUnit) == 0;  // no chip-driver transfer while the path is open
    bool ok = vpdEnable() != 0;
    if (ok) vpdDisable();
    if (locked) I2C_UNLOCK(kUnit);
    sal_sem_give(i2c_sem);
    if (!ok) return FAILED;
    argumentSleep(argc);
    return PASSED;
}

diagResult diagI2C_setsms(int, char **) {
    bool locked = I2C_LOCK(kUnit) == 0;  // no chip-driver transfer while the path is open
    bool ok = smsEnable() != 0;
    if (ok) smsDisable();
    if (locked) I2C_UNLOCK(kUnit);
    return ok ? PASSED : FAILED;
}

diagResult diagI2C_hitvpd(int argc, char **) {
    uint8_t buf[256];
    int ok = diagI2Cread("vpd", 0, sizeof buf, buf);
    argumentSleep(argc);
    return ok ? PASSED : FAILED;
}
