// SMBus-style transfers: each a complete transaction under the unit's bus lock. A failing phase
// is traced under the I2C class with the operation and the step, the bus stopped, the lock given.
#include <cstdarg>
#include <cstdio>

#include "sal/core/libc.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

// Builds the byte, word and block transfers that the device drivers use out of single bus phases.
// Each function creates a Frame, calls begin, chains its phases with && and finishes with end,
// which returns the first error or 0. Frame remembers whether it holds the lock and an open
// transaction, so end can be called on any path. It has no destructor, so a path that left without
// calling end would keep the bus locked.
constexpr uint32_t DK_I2C = 0x10000000;

// One transaction: the lock, the start, phases until one fails, the stop.
class Frame {
  public:
    Frame(int unit, const char *op) : unit_(unit), op_(op) {}

    // The start with the 7-bit address and direction; false (lock given) when it fails.
    bool begin(uint8_t saddr, bool read) {
        // A missing bus or a refused lock gives SOC_E_INIT with nothing held, so end has nothing
        // to release.
        if (I2CBUS(unit_) == nullptr || I2C_LOCK(unit_) != 0) {
            rv_ = SOC_E_INIT;
            return false;
        }
        rv_ = soc_i2c_start(unit_, addrByte(saddr, read));
        if (rv_ != 0) {
            fail("generate start");
            I2C_UNLOCK(unit_);  // the start has stopped the bus
            return false;
        }
        // Set only once both the lock and the start have succeeded; end relies on it to stop and
        // unlock exactly once.
        open_ = true;
        return true;
    }
    // A phase's result; false after the first failure (traced).
    bool step(int rv, const char *what, ...) __attribute__((format(printf, 3, 4))) {
        // The first error is kept. The phase itself has already run by this point, since it is
        // evaluated as an argument, so callers must chain steps with && to keep later phases off
        // the bus after a failure.
        if (rv_ != 0) return false;
        // Any nonzero result counts as a failure, positive ones included.
        if (rv == 0) return true;
        rv_ = rv;
        char text[48];
        va_list ap;
        va_start(ap, what);
        sal_vsnprintf(text, sizeof text, what, ap);
        va_end(ap);
        fail(text);
        return false;
    }
    bool ok() const { return rv_ == 0; }
    int end() {
        if (open_) {
            soc_i2c_stop(unit_);
            I2C_UNLOCK(unit_);
            open_ = false;
        }
        return rv_;
    }
    // Replaces the result when the phases went well but the outcome is still an error. It does not
    // close the transaction, so end must follow.
    void setResult(int rv) { rv_ = rv; }
    int unit() const { return unit_; }
    // The address moves up one bit and the direction fills bit 0: 0x48 becomes 0x90 for writing
    // and 0x91 for reading.
    static uint8_t addrByte(uint8_t saddr, bool read) {
        return uint8_t((saddr & 0x7F) << 1 | (read ? 1 : 0));
    }

  private:
    void fail(const char *what) {
        soc_cm_debug(DK_I2C, "i2c%d: %s: failed to %s.\n", unit_, op_, what);
    }
    int unit_;
    // The pointer is kept, not the text; the callers here pass string literals.
    const char *op_;
    int rv_ = 0;
    bool open_ = false;
};

}  // namespace

int soc_i2c_write_byte(int unit, uint8_t saddr, uint8_t data) {
    Frame f(unit, "soc_i2c_write_byte");
    if (f.begin(saddr, false)) f.step(soc_i2c_write_one_byte(unit, data), "write data byte");
    return f.end();
}

int soc_i2c_read_byte(int unit, uint8_t saddr, uint8_t *data) {
    Frame f(unit, "soc_i2c_read_byte");
    // The last argument tells the phase whether more bytes will follow; it is 0 on the final byte
    // of a read.
    if (f.begin(saddr, true)) f.step(soc_i2c_read_one_byte(unit, data, 0), "read data byte");
    return f.end();
}

// High byte first, so 0x1234 goes out as 0x12, 0x34. This is the opposite of
// soc_i2c_write_word_data, and a driver must choose the one its chip expects.
int soc_i2c_write_word(int unit, uint8_t saddr, uint16_t value) {
    Frame f(unit, "soc_i2c_write_word");
    if (f.begin(saddr, false) &&
        f.step(soc_i2c_write_one_byte(unit, uint8_t(value >> 8)), "send data MSB"))
        f.step(soc_i2c_write_one_byte(unit, uint8_t(value)), "send data LSB");
    return f.end();
}

int soc_i2c_read_word(int unit, uint8_t saddr, uint16_t *value) {
    Frame f(unit, "soc_i2c_read_word");
    if (f.begin(saddr, true)) f.step(soc_i2c_read_short(unit, value, 0), "read data word");
    return f.end();
}

int soc_i2c_read_byte_data(int unit, uint8_t saddr, uint8_t com, uint8_t *data) {
    Frame f(unit, "soc_i2c_read_byte_data");
    // The command has to be written before anything can be read. The repeated start then turns the
    // direction round without a stop, so no other master can take the bus between the two halves.
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte") &&
        f.step(soc_i2c_rep_start(unit, Frame::addrByte(saddr, true)), "gen rep start"))
        f.step(soc_i2c_read_one_byte(unit, data, 0), "read data byte");
    return f.end();
}

int soc_i2c_write_byte_data(int unit, uint8_t saddr, uint8_t com, uint8_t data) {
    Frame f(unit, "soc_i2c_write_byte_data");
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte"))
        f.step(soc_i2c_write_one_byte(unit, data), "send data byte");
    return f.end();
}

int soc_i2c_read_word_data(int unit, uint8_t saddr, uint8_t com, uint16_t *value) {
    Frame f(unit, "soc_i2c_read_word_data");
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte") &&
        f.step(soc_i2c_rep_start(unit, Frame::addrByte(saddr, true)), "gen rep start"))
        f.step(soc_i2c_read_short(unit, value, 0), "read data word");
    return f.end();
}

// Low byte first, the order SMBus defines for words: 0x1234 goes out as 0x34, 0x12 after the
// command. Chips that want the high byte first need the value swapped by the caller, as the LM75
// driver does.
int soc_i2c_write_word_data(int unit, uint8_t saddr, uint8_t com, uint16_t value) {
    Frame f(unit, "soc_i2c_write_word_data");
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte") &&
        f.step(soc_i2c_write_one_byte(unit, uint8_t(value)), "send data LSB"))
        f.step(soc_i2c_write_one_byte(unit, uint8_t(value >> 8)), "send data MSB");
    return f.end();
}

int soc_i2c_block_read(int unit, uint8_t saddr, uint8_t com, uint8_t *count, uint8_t *data) {
    // On entry count is the room in data, on return the number of bytes stored. Data may be null
    // only when there is no room to fill.
    if (count == nullptr || (data == nullptr && *count != 0)) return SOC_E_PARAM;
    int room = *count;
    *count = 0;
    Frame f(unit, "soc_i2c_block_read");
    uint8_t n = 0;
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte") &&
        f.step(soc_i2c_rep_start(unit, Frame::addrByte(saddr, true)), "gen rep start") &&
        f.step(soc_i2c_read_one_byte(unit, &n, 1), "read data count byte")) {
        // The device announces its own length, which must not overrun the caller's buffer. If it
        // offers 5 bytes and the room is 3, three are read, count becomes 3 and the result is
        // SOC_E_PARAM.
        int take = n <= room ? n : room;
        for (int i = 0; i < take; ++i) {
            // Count is raised after each good byte, so a failure partway still tells the caller
            // how much of data is valid.
            if (!f.step(soc_i2c_read_one_byte(unit, &data[i], i < take - 1), "read data byte %d",
                        i))
                break;
            *count = uint8_t(i + 1);
        }
        // A bus error takes precedence over the complaint about room.
        if (f.ok() && n > room) f.setResult(SOC_E_PARAM);  // the device had more than the room
    }
    return f.end();
}

// The count goes out ahead of the data, so a count of zero still sends the command and a zero
// byte, and data may then be null.
int soc_i2c_block_write(int unit, uint8_t saddr, uint8_t com, uint8_t count, const uint8_t *data) {
    if (data == nullptr && count != 0) return SOC_E_PARAM;
    Frame f(unit, "soc_i2c_block_write");
    if (f.begin(saddr, false) && f.step(soc_i2c_write_one_byte(unit, com), "send com byte") &&
        f.step(soc_i2c_write_one_byte(unit, count), "send count byte")) {
        for (int i = 0; i < count; ++i)
            if (!f.step(soc_i2c_write_one_byte(unit, data[i]), "send byte %d", i)) break;
    }
    return f.end();
}
