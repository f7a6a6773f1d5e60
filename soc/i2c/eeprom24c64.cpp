// Two-wire memories: the XFP module's memory (one address byte, a byte per write cycle) and the
// Atmel 24C64 EEPROM (two address bytes, 32-byte pages) with its checksummed parameter block and
// the data integrity test that its init runs when the block is not valid. Each transfer holds the
// bus lock from its first phase to its last.
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

// Reads and writes both memories through one pair of routines, memRead and memWrite, steered by a
// small Memory record; the driver functions only choose the record. Above them, the EEPROM's init
// reads the parameter block at offset 0 and stops there if its checksum holds. Otherwise it runs
// the integrity test, which overwrites that block and so must end by building and writing a new
// one. Write results are byte counts, which callers compare with the length they asked for.
constexpr uint32_t DK_I2C = 0x10000000;
constexpr uint32_t DK_I2C_VERBOSE = DK_I2C | DK_CM_VERBOSE;
constexpr int kAckPolls = 1000;
constexpr int kPageSize = 32;
// This is 192 whole pages, within the 8,192 bytes of a 24C64.
constexpr int kTestBytes = 6144;
// Two bytes of verified count, two fixed bytes, six of device name and two of checksum.
constexpr int kParamBytes = 12;

// What differs between the two memories.
struct Memory {
    const char *name;  // "xfp" or "eep24c64"
    bool twoBytes;     // the address's high byte ("a1") goes first
    // Largest run of bytes sent in one transaction. With 1, memWrite gives each byte its own
    // start, stop and acknowledge polling.
    int pageSize;
};
constexpr Memory kXfp = {"xfp", false, 1};
constexpr Memory kEep = {"eep24c64", true, kPageSize};

// len is both input and output: the bytes wanted, then the bytes read. It changes only on success.
// A memory with one address byte sees just the low half of addr, so 0x123 reads from 0x23.
int memRead(const Memory &m, int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    if (len == nullptr || data == nullptr) return SOC_E_PARAM;
    uint8_t saddr = soc_i2c_addr(unit, devno);
    if (m.twoBytes)
        soc_cm_debug(DK_I2C, "eep24c64_read: addr=0x%x (a0=0x%x,a1=0x%x) len=%d\n", addr,
                     addr & 0xFF, addr >> 8, *len);
    else
        soc_cm_debug(DK_I2C, "xfp_read: addr=0x%x (a0=0x%x) len=%d\n", addr, addr & 0xFF, *len);
    I2C_LOCK(unit);
    int rv = soc_i2c_start(unit, uint8_t(saddr << 1));
    if (rv < 0) {
        soc_cm_debug(DK_I2C, "%s_read(%d,%d,%x,%p,%d): failed to generate start.\n", m.name, unit,
                     devno, addr, static_cast<void *>(data), *len);
        I2C_UNLOCK(unit);
        return rv;
    }
    const char *failed = nullptr;
    if (m.twoBytes && (rv = soc_i2c_write_one_byte(unit, uint8_t(addr >> 8))) < 0)
        failed = "failed to send a1 byte";
    if (!failed && (rv = soc_i2c_write_one_byte(unit, uint8_t(addr))) < 0)
        failed = "failed to send a0 byte";
    // The memory address is sent as a write, and the repeated start then turns the transfer round
    // without releasing the bus. Device 0x50 is addressed as 0xA0 first and as 0xA1 here.
    if (!failed && (rv = soc_i2c_rep_start(unit, uint8_t(saddr << 1 | 1))) < 0)
        failed = "failed to generate rep start";
    if (failed) {
        soc_cm_debug(DK_I2C, "%s_read(%d,%d,%x,%p,%d): %s.\n", m.name, unit, devno, addr,
                     static_cast<void *>(data), *len, failed);
    } else {
        int n = *len;
        rv = soc_i2c_read_bytes(unit, data, &n, 0);
        if (rv >= 0) *len = n;
    }
    // Once the start has succeeded, success and failure both come through here, so the bus is
    // released and the lock dropped in either case.
    soc_i2c_stop(unit);
    I2C_UNLOCK(unit);
    return rv;
}

int memWrite(const Memory &m, int unit, int devno, uint16_t addr, uint8_t *data, int len) {
    if (data == nullptr || len == 0) return SOC_E_PARAM;
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    uint32_t sentBefore = dev ? dev->tbyte : 0;
    // Counts the pages touched, including a partial first one. For address 30 and 40 bytes it is
    // (30 + 40 - 1) / 32 + 1 = 3, sent as chunks of 2, 32 and 6 bytes.
    int npages = m.pageSize == 1 ? len : ((addr % m.pageSize) + len - 1) / m.pageSize + 1;
    soc_cm_debug(DK_I2C, "%s_write: addr=0x%x data=%p len=%d npages=%d\n", m.name, addr,
                 static_cast<void *>(data), len, npages);
    I2C_LOCK(unit);
    int rv = 0, left = len, sent = 0;
    for (int page = 0; page < npages && left > 0; ++page) {
        // A chunk must not cross a page boundary, because the EEPROM would wrap to the start of
        // the same page and overwrite it. An unaligned address first gets only the rest of its
        // page.
        int n = addr % m.pageSize == 0 ? (left < m.pageSize ? left : m.pageSize)
                                       : m.pageSize - addr % m.pageSize;
        // A short write inside a page ends before the boundary: address 4 with 3 bytes leaves room
        // for 28, but only 3 are sent.
        if (n > left) n = left;
        soc_cm_debug(DK_I2C, "%s_write: unit=%d cpage=%d START on page_addr=0x%x nbytes=%d\n",
                     m.name, unit, page, addr, n);
        rv = soc_i2c_start(unit, uint8_t(saddr << 1));
        if (rv < 0) {
            soc_cm_debug(DK_I2C, "%s_write(%d,%d,%x,%d,%d): failed to gen start\n", m.name, unit,
                         devno, addr, n, page);
            I2C_UNLOCK(unit);
            return rv;
        }
        bool addressed = true;
        if (m.twoBytes && soc_i2c_write_one_byte(unit, uint8_t(addr >> 8)) < 0) {
            soc_cm_debug(DK_I2C, "%s_write(%d,%d,%x,%d,%d): failed to send a1 byte\n", m.name, unit,
                         devno, addr, n, page);
            addressed = false;
        }
        if (addressed && soc_i2c_write_one_byte(unit, uint8_t(addr)) < 0) {
            soc_cm_debug(DK_I2C, "%s_write(%d,%d,%x,%d,%d): failed to send a0 byte\n", m.name, unit,
                         devno, addr, n, page);
            addressed = false;
        }
        for (int i = 0; addressed && i < n; ++i) {
            if (soc_i2c_write_one_byte(unit, data[sent + i]) < 0) {
                soc_cm_debug(DK_I2C, "%s_write(%d,%d,%d,%d,%d): tx data byte error\n", m.name, unit,
                             devno, addr, n, page);
                break;
            }
            soc_cm_debug(DK_I2C_VERBOSE, "%s_write(u=%d,id=%d,page=%d caddr=%d,data=0x%x,idx=%d)\n",
                         m.name, unit, devno, page, addr + i, data[sent + i], sent + i);
            // Only acknowledged data bytes are counted, not address bytes, and the function's
            // result is built from this counter.
            if (dev) dev->tbyte += 1;
        }
        soc_i2c_stop(unit);
        // The stop starts the memory's internal write cycle, during which it does not acknowledge
        // its address. Polling until it does lets the next page start as soon as possible; using
        // up all the polls counts as a timeout.
        int polls = soc_i2c_ack_poll(unit, uint8_t(saddr << 1), kAckPolls);
        soc_cm_debug(DK_I2C, "%s_ack_poll: %d address cycles for wr latency.\n", m.name, polls);
        rv = polls >= kAckPolls ? SOC_E_TIMEOUT : 0;
        addr = uint16_t(addr + n);
        sent += n;
        left -= n;
    }
    I2C_UNLOCK(unit);
    // sent moves on by whole chunks even when a byte in one failed, so the result is taken from
    // the growth of tbyte. A failed data byte therefore shows up as a count below len. Without a
    // device row there is no counter, and sent is used.
    if (rv >= 0) rv = dev ? int(dev->tbyte - sentBefore) : sent;
    return rv;
}

int noIoctl(int, int, int, void *, int) {
    return 0;
}

int xfp_read(int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    return memRead(kXfp, unit, devno, addr, data, len);
}
int xfp_write(int unit, int devno, uint16_t addr, uint8_t *data, int len) {
    return memWrite(kXfp, unit, devno, addr, data, len);
}
int xfp_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "XFP");
    return 0;
}

int eep24c64_read(int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    return memRead(kEep, unit, devno, addr, data, len);
}
int eep24c64_write(int unit, int devno, uint16_t addr, uint8_t *data, int len) {
    return memWrite(kEep, unit, devno, addr, data, len);
}

// Leaves the checksum bytes at 0 for eep24c64_set_params to fill. The count is stored high byte
// first: 6132 is 0x17F4 and gives 0x17, 0xF4. A name shorter than six characters is padded with
// zeros; a longer one is cut without a terminator.
void buildParams(int unit, int devno, int verified, uint8_t *block) {
    std::memset(block, 0, kParamBytes);
    block[0] = uint8_t(verified >> 8);
    block[1] = uint8_t(verified);
    block[2] = 0x00;
    block[3] = 0x70;
    const char *name = soc_i2c_devname(unit, devno);
    for (int i = 0; name && i < 6 && name[i]; ++i) block[4 + i] = uint8_t(name[i]);
}

void timing(const char *name, const char *what, double secs, int bytes) {
    // The test for a positive time avoids a division by zero when the clock did not advance. 6,144
    // bytes in 0.5 seconds print as 12.00KB/sec.
    soc_cm_debug(DK_CM_VERBOSE, "%s: %s took %.2f sec %.2fKB/sec\n", name, what, secs,
                 secs > 0 ? bytes / secs / 1024.0 : 0.0);
}

// Overwrites the first 6,144 bytes with a pattern and reads them back; the block of the bytes
// read back is then written.
int integrityTest(int unit, int devno) {
    const char *name = soc_i2c_devname(unit, devno);
    soc_cm_debug(DK_CM_VERBOSE, "%s: testing data integrity, %d bytes\n", name, kTestBytes);
    auto *out = static_cast<uint8_t *>(sal_alloc(kTestBytes, "i2c"));
    auto *in = static_cast<uint8_t *>(sal_alloc(kTestBytes, "i2c"));
    if (out == nullptr || in == nullptr) {
        if (out) sal_free(out);
        if (in) sal_free(in);
        return SOC_E_MEMORY;
    }
    std::memset(in, 0, kTestBytes);
    // The low byte of the clock changes the pattern from run to run, so contents left by an
    // earlier run are unlikely to pass as freshly written.
    uint8_t pattern = uint8_t(sal_time_usecs());
    std::memset(out, pattern, kTestBytes);
    soc_cm_debug(DK_CM_VERBOSE, "%s: writing %d bytes pattern=0x%x\n", name, kTestBytes, pattern);
    double t0 = sal_time_double();
    int rv = eep24c64_write(unit, devno, 0, out, kTestBytes);
    timing(name, "write", sal_time_double() - t0, kTestBytes);
    if (rv != kTestBytes) {
        if (rv > 0)
            soc_cm_debug(DK_CM_VERBOSE, "%s: ERROR: only %d out of %d bytes written!\n", name, rv,
                         kTestBytes);
        else
            soc_cm_debug(DK_CM_VERBOSE, "%s: ERROR: write failed: %s\n", name,
                         _shr_errmsg_text(rv));
    }
    std::memset(in, 0, kTestBytes);
    soc_cm_debug(DK_CM_VERBOSE, "%s: reading %d bytes\n", name, kTestBytes);
    int got = kTestBytes;
    t0 = sal_time_double();
    rv = eep24c64_read(unit, devno, 0, in, &got);
    if (rv < 0) got = 0;
    timing(name, "read", sal_time_double() - t0, got);
    if (rv < 0)
        soc_cm_debug(DK_CM_VERBOSE, "%s: ERROR: read failed: %s\n", name, _shr_errmsg_text(rv));
    else if (got < kTestBytes)
        soc_cm_debug(DK_CM_VERBOSE, "%s: ERROR: only %d out of %d bytes read!\n", name, got,
                     kTestBytes);
    int i = 0;
    for (; i < kTestBytes; ++i) {
        if (in[i] != out[i]) {
            soc_cm_debug(DK_CM_VERBOSE,
                         "%s: ERROR: miscompare at offset=%d expected=0x%x got 0x%x (addr=%d in "
                         "page)\n",
                         name, i, out[i], in[i], i);
            break;
        }
    }
    if (i == kTestBytes)
        soc_cm_debug(DK_CM_VERBOSE, "%s: test passed (%d bytes verified)\n", name, kTestBytes);
    sal_free(out);
    sal_free(in);
    uint8_t block[kParamBytes];
    // The new block replaces the first 12 bytes of the pattern, so they are taken off the count: a
    // full read of 6,144 records 6,132.
    buildParams(unit, devno, got - kParamBytes, block);
    return eep24c64_set_params(unit, devno, block);
}

int eep24c64_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "Atmel 24C64 Serial EEPROM");
    uint8_t block[kParamBytes];
    // Any other result, a failed read as much as a bad checksum, leads to the test, which destroys
    // what the first 6,144 bytes held.
    if (eep24c64_get_params(unit, devno, block) == 0) return 0;
    return integrityTest(unit, devno);
}

}  // namespace

// Keeps two running sums modulo 256: a adds the bytes, b adds each new value of a, so the order of
// the bytes matters. Bytes 1 and 2 from start 0 give a = 3 and b = 4, returned as 0x0403. Passing
// a result as start continues the sum over the next piece.
int eep24c64_chksum(const uint8_t *data, int len, uint16_t start) {
    uint8_t a = uint8_t(start), b = uint8_t(start >> 8);
    for (int i = 0; i < len; ++i) {
        a = uint8_t(a + data[i]);
        b = uint8_t(b + a);
    }
    return b << 8 | a;
}

int eep24c64_get_params(int unit, int devno, uint8_t *block) {
    if (block == nullptr) return SOC_E_PARAM;
    int len = kParamBytes;
    int rv = eep24c64_read(unit, devno, 0, block, &len);
    if (rv < 0) {
        soc_cm_debug(DK_I2C, "eep24c64_get_params: %s\n", _shr_errmsg_text(rv));
        return rv;
    }
    int sum = eep24c64_chksum(block, 2, 0);
    // Chaining pieces of 2, 2 and 6 bytes gives the same sum as the single pass over 10 bytes in
    // eep24c64_set_params. An erased memory reads as 0xFF throughout and sums to a low byte of
    // 0xF6, so it is rejected.
    sum = eep24c64_chksum(block + 2, 2, uint16_t(sum));
    sum = eep24c64_chksum(block + 4, 6, uint16_t(sum));
    if (block[10] != uint8_t(sum >> 8) || block[11] != uint8_t(sum)) {
        soc_cm_debug(DK_CM_VERBOSE, "%s: NOTICE: EEPROM contents invalid or bad checksum\n",
                     soc_i2c_devname(unit, devno));
        return -1;
    }
    return rv;
}

// Writes the checksum into the caller's block, which must have room for all 12 bytes. The result
// is 0 only for a complete write; otherwise it is the short count or the error.
int eep24c64_set_params(int unit, int devno, uint8_t *block) {
    if (block == nullptr) return SOC_E_PARAM;
    int sum = eep24c64_chksum(block, 10, 0);
    block[10] = uint8_t(sum >> 8);
    block[11] = uint8_t(sum);
    int rv = eep24c64_write(unit, devno, 0, block, kParamBytes);
    return rv == kParamBytes ? 0 : rv;
}

soc_i2c_driver_t _soc_i2c_xfp_driver = {0, 0, I2C_XFP, xfp_read, xfp_write, noIoctl, xfp_init, 0};
// Reports the same id as the XFP driver, so soc_i2c_devtype cannot tell the two apart; the driver
// pointer can. The two leading zeros are the flags and device number that the probe fills in.
soc_i2c_driver_t _soc_i2c_eep24c64_driver = {
    0, 0, I2C_XFP, eep24c64_read, eep24c64_write, noIoctl, eep24c64_init, 0};
