// The sensor, converter, NVRAM and display commands: TEMPerature (the LM75 sensors and their
// monitor), ADC (the MAX127 converters), DAC (the LTC1427), NVram (the 24C64 "nvram0") and
// LCDMSG (the serial LCD "lcd0").
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "shell/board/board.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/util.h"
#include "soc/i2c/devices.h"

namespace {

// Delay handed to the LM75 monitor when "watch" comes without a number.
constexpr int kWatchDelay = 5;
constexpr int kNvramSize = 8192;  // the 24C64

}  // namespace

// A bare command counts as "show". The null test stands first in the condition, so that the word
// match is not reached with a missing word.
cmd_result_t cmd_temperature(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr || sh_word_begins(w, "show")) {
        soc_i2c_lm75_temperature_show(unit);
    } else if (sh_word_begins(w, "watch")) {
        const char *d = args_next(a);
        // The second argument switches the monitor on with 1 and off with 0; "nowatch" passes 0
        // for the delay as well.
        soc_i2c_lm75_monitor(unit, 1, d != nullptr ? parse_integer(d) : kWatchDelay);
    } else if (sh_word_begins(w, "nowatch")) {
        soc_i2c_lm75_monitor(unit, 0, 0);
    } else {
        return CMD_USAGE;
    }
    return CMD_OK;
}

// Both words are fetched before either is judged, because both forms need a number. Only "samples"
// is matched by name; after another first word the number picks the converter, so "read 2" opens
// "adc2".
cmd_result_t cmd_adc(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *op = args_next(a);
    const char *num = args_next(a);
    if (op == nullptr || num == nullptr) return CMD_USAGE;
    if (sh_word_begins(op, "samples")) {
        // The count is stored without a unit index, so it is shared between units and stays in
        // force after the command returns.
        soc_i2c_max127_iterations = parse_integer(num);
        return CMD_OK;
    }
    char dev[16];
    // Sixteen bytes are enough for the longest int: 3 letters, 11 characters for -2147483648 and
    // the terminator make 15.
    std::snprintf(dev, sizeof dev, "adc%d", parse_integer(num));
    const int adc = sh_i2c_open(unit, cmd, dev);
    if (adc < 0) return CMD_FAIL;
    // No buffer is passed, so the command gets back a return code and no readings.
    if (dsw_i2c_ioctl(unit, adc, -1, nullptr, 0) < 0) {
        printk("ERROR: failed to perform A/D conversions.\n");
        return CMD_FAIL;  // a failed conversion is no result
    }
    return CMD_OK;
}

cmd_result_t cmd_dac(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *chip = args_next(a);
    const char *value = args_next(a);
    if (chip == nullptr || value == nullptr) return CMD_USAGE;
    char dev[16];
    std::snprintf(dev, sizeof dev, "dac%d", parse_integer(chip));
    const int dac = sh_i2c_open(unit, cmd, dev);
    if (dac < 0) return CMD_FAIL;
    // The driver takes the 16-bit word in the processor's order and sends it high byte first.
    uint16_t word = uint16_t(parse_integer(value));
    // The cast above has kept the low 16 bits of the parsed value, so 0x12345 goes out as 0x2345.
    const int rv = dsw_i2c_write(unit, dac, 0, reinterpret_cast<uint8_t *>(&word), 2);
    if (rv < 0) {
        printk("ERROR:write of DAC word failed:%s\n", _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// The third word changes its meaning with the operation: "read 0x10 4" reads four bytes from 0x10,
// while "write 0x10 4" stores the byte 4 there. The operation is judged by its first letter alone.
cmd_result_t cmd_nvram(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *op = args_next(a);
    const char *off = args_next(a);
    const char *third = args_next(a);
    if (op == nullptr || off == nullptr || third == nullptr) return CMD_USAGE;
    const bool reading = op[0] == 'r' || op[0] == 'R';
    const bool writing = op[0] == 'w' || op[0] == 'W';
    if (!reading && !writing) return CMD_USAGE;
    const int offset = parse_integer(off);
    const int n = parse_integer(third);
    // The count sizes the buffer: at most the EEPROM's size.
    if (reading && (n < 1 || n > kNvramSize)) return CMD_USAGE;
    const int dev = sh_i2c_open(unit, cmd, "nvram0");
    if (dev < 0) return CMD_FAIL;
    printk("%s: using device %s\n", cmd, soc_i2c_devname(unit, dev));
    if (writing) {
        // The low byte is what gets stored: 0x1ff is written as 0xff.
        uint8_t b = uint8_t(n);
        const int rv = dsw_i2c_write(unit, dev, uint16_t(offset), &b, 1);
        if (rv < 0) {
            printk("ERROR: write of byte at 0x%x failed:%s\n", offset, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    auto *buf = static_cast<uint8_t *>(sal_alloc(n, "cmd_nvram"));
    if (buf == nullptr) return CMD_USAGE;
    printk("Reading %d bytes at address 0x%x\n\t", n, offset);
    // Passed by address: it carries the wanted count in and is taken afterwards as the number of
    // bytes read.
    uint32_t got = uint32_t(n);
    const int rv = dsw_i2c_read(unit, dev, uint16_t(offset), buf, &got);
    if (rv < 0) {
        printk("ERROR: read of %d bytes failed:%s\n", n, _shr_errmsg_text(rv));
        got = 0;  // the driver leaves the count asked for: nothing is known to be read
    }
    // The loop below indexes the buffer with this count, so it is held to the n bytes allocated.
    if (got > uint32_t(n)) got = uint32_t(n);
    for (uint32_t i = 0; i < got; ++i) {
        printk("0x%02x ", buf[i]);
        // Eight values to a line. The second test drops the break behind the last value, so 16
        // bytes give two lines and no empty third.
        if ((i + 1) % 8 == 0 && i + 1 < got) printk("\n\t");
    }
    printk("\nRead %d bytes total\n", int(got));
    sal_free(buf);
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

// The first word is an option or the text itself. Options are matched on two characters, so
// "-clear" acts as "-c".
cmd_result_t cmd_lcdmsg(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const int lcd = sh_i2c_open(unit, cmd, "lcd0");
    if (lcd < 0) return CMD_FAIL;
    int rv;
    // Picks the error text at the end: it stays true for the two ioctl forms and is cleared on the
    // two write paths.
    bool control = true;
    if (strncasecmp(w, "-n", 2) == 0) {
        uint8_t nl = '\n';
        rv = dsw_i2c_write(unit, lcd, 0, &nl, 1);
        control = false;
    } else if (strncasecmp(w, "-x", 2) == 0) {
        const char *v = args_next(a);
        if (v == nullptr) return CMD_USAGE;
        uint8_t contrast = uint8_t(parse_integer(v));
        rv = dsw_i2c_ioctl(unit, lcd, 2, &contrast, 1);
    } else if (strncasecmp(w, "-c", 2) == 0) {
        // The length passed is 0, so this byte merely provides an address.
        uint8_t none = 0;
        rv = dsw_i2c_ioctl(unit, lcd, 1, &none, 0);
    } else {
        rv = dsw_i2c_write(unit, lcd, 0, reinterpret_cast<uint8_t *>(const_cast<char *>(w)),
                           uint32_t(std::strlen(w)));
        control = false;
    }
    if (rv < 0) {
        printk(control ? "ERROR: I2C ioctl failed: %s\n" : "ERROR: I2C write failed: %s\n",
               _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
