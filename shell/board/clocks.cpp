// The clock and expander commands: the CY2239x/CY22150 synthesizer (XClocks), the PLL (CLOCKS),
// the core-clock synthesizer behind two expanders (SYnth), the PPD clock delay (PPDclk) and the
// clock-select expanders (MUXsel, HClksel).
#include <cstdlib>
#include <cstring>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "shell/board/board.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/reg.h"

namespace {

// ---- SYnth --------------------------------------------------------------------------------------

struct SynthRange {
    // One output range of the synthesizer: the frequency is M divided by divider, and lowest and
    // highest, in MHz, are what M = 250 and M = 500 give.
    double divider, lowest, highest;
    uint32_t divisor;  // CMIC_RATE_ADJUST.DIVISOR
};

// The index is the N code held in bits 0 to 2 of the "lpt5" byte, so the order of rows can't
// change. Rows run from fast to slow and neighbours overlap: row 1 spans 250/1.5 = 166.7 to
// 500/1.5 = 333.3 MHz, while row 0 starts at 250.
constexpr SynthRange kRanges[8] = {
    {1.0, 250.0, 500.0, 9}, {1.5, 166.7, 333.3, 6}, {2.0, 125.0, 250.0, 3}, {3.0, 83.3, 166.7, 3},
    {4.0, 62.5, 125.0, 2},  {6.0, 41.7, 83.3, 1},   {8.0, 31.3, 62.5, 1},   {12.0, 20.8, 41.7, 1},
};
constexpr double kSynthLowest = 20.8;
constexpr double kSynthHighest = 500.0;
// Wait in microseconds after each of the three writes in a pass of cmd_synth, so one pass spends
// 0.6 s waiting.
constexpr unsigned kSynthWaitUs = 200000;

// The first range whose lowest frequency f reaches; below every range, the last.
int rangeOf(double f) {
    // Relies on lowest falling from row to row: 200 MHz fails 250 in row 0 and passes 166.7 in row
    // 1. Where ranges overlap, the lower index wins, so 300 MHz gives 0, not 1.
    for (int n = 0; n < 8; ++n) {
        if (f >= kRanges[n].lowest) return n;
    }
    return 7;
}

// Prints M as nine bits and N as three, each group behind a literal 0: 200 MHz with M = 300 and N
// = 1 shows [ 0100101100 0001 ].
void synthLine(const char *prefix, double f, int m, int n) {
    printk("%sSynth Freq = %.1f MHz", prefix, f);
    auto bit = [](int v, int b) { return ((v >> b) & 1) ? '1' : '0'; };
    printk("  [ 0%c%c%c%c%c%c%c%c%c 0%c%c%c ]\n", bit(m, 8), bit(m, 7), bit(m, 6), bit(m, 5),
           bit(m, 4), bit(m, 3), bit(m, 2), bit(m, 1), bit(m, 0), bit(n, 2), bit(n, 1), bit(n, 0));
}

// Read, change and write back, so that the register's fields other than DIVISOR keep their values.
int setDivisor(int unit, uint32_t divisor) {
    const uint32_t addr = soc_reg_addr(unit, CMIC_RATE_ADJUSTr, REG_ANY_PORT, 0);
    uint32_t rate = soc_cmic_read(unit, addr);
    soc_reg_field_set(unit, CMIC_RATE_ADJUSTr, &rate, DIVISORf, divisor);
    soc_cmic_write(unit, addr, rate);
    return 0;
}

// ---- MUXsel and HClksel -------------------------------------------------------------------------

cmd_result_t selectExpander(int unit, args_t *a, const char *dev, const char *label) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const int lpt = sh_i2c_open(unit, a->arg_command, dev);
    if (lpt < 0) return CMD_FAIL;
    const char *w = args_next(a);
    uint8_t b;
    if (w == nullptr) {
        if (!sh_i2c_read_byte(unit, lpt, &b)) return CMD_FAIL;
        // get_bits prints its own "bit N set" lines, so these come out ahead of the summary line.
        const char *bits = get_bits(b);
        printk("Read I2C %s = 0x%x (%s)\n", label, b, bits);
        return CMD_OK;
    }
    // Only the low eight bits of the number are kept: 0x1ff is written and shown as 0xff.
    b = uint8_t(parse_integer(w));
    if (!sh_i2c_write_byte(unit, lpt, b)) return CMD_FAIL;
    const char *bits = get_bits(b);
    printk("Write I2C %s = 0x%x (%s)\n", label, b, bits);
    return CMD_OK;
}

// One value for all units, kept between commands. cmd_clk passes it to the PLL before it sets a
// speed.
int clk_w311_mode = 0;  // the PLL's mode: 0 W229b, 1 W311

}  // namespace

cmd_result_t cmd_muxsel(int unit, args_t *a) {
    return selectExpander(unit, a, "lpt0", "MuxSel");
}

cmd_result_t cmd_hclksel(int unit, args_t *a) {
    return selectExpander(unit, a, "lpt2", "HClkSel");
}

cmd_result_t cmd_xclk(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *op = args_next(a);
    if (op == nullptr) {
        printk("Error: no operation or source (core, etc.) specified!\n");
        return CMD_FAIL;
    }
    const char *value = args_next(a);
    // Request code for the driver: 1 to 3 set the pci, sdram or core clock, and the same code plus
    // 10 reads it back. Whether a value word follows picks between the two.
    int ioctl = 0;
    bool regRead = false, regWrite = false;
    if (std::strcmp(op, "core") == 0) {
        ioctl = value != nullptr ? 3 : 13;
    } else if (std::strcmp(op, "pci") == 0) {
        ioctl = value != nullptr ? 1 : 11;
    } else if (std::strcmp(op, "sdram") == 0) {
        ioctl = value != nullptr ? 2 : 12;
    } else if (std::strcmp(op, "r") == 0 || std::strcmp(op, "dump") == 0) {
        regRead = true;
    } else if (std::strcmp(op, "w") == 0) {
        regWrite = true;
    } else {
        printk("Invalid subcommand or clock source (%s)\n", op);
        return CMD_USAGE;
    }
    const int clk = sh_i2c_open(unit, cmd, "clk0");
    if (clk < 0) return CMD_FAIL;
    if (regRead) {
        auto show = [&](uint8_t reg) {
            // Starts at zero so that the printed line has a defined value even when the read
            // fails.
            uint8_t b = 0;
            uint32_t len = 1;
            (void)dsw_i2c_read(unit, clk, reg, &b, &len);  // not reported
            printk("pll[%x] = 0x%x\n", reg, b);
        };
        if (value != nullptr) {
            printk("Read register @%s\n", value);
            show(uint8_t(parse_integer(value)));
            return CMD_OK;
        }
        printk("Read all registers ...\n");
        // Without a register number, two blocks are shown, 0x08 to 0x17 and 0x40 to 0x57; the
        // addresses between them are skipped.
        for (int r = 0x08; r <= 0x17; ++r) show(uint8_t(r));
        for (int r = 0x40; r <= 0x57; ++r) show(uint8_t(r));
        return CMD_OK;
    }
    if (regWrite) {
        const char *data = args_next(a);
        printk("Write register\n");
        // A write needs both a register and a byte; this test comes before either is parsed, so a
        // null word never reaches parse_integer.
        if (value == nullptr || data == nullptr) return CMD_USAGE;
        const uint8_t reg = uint8_t(parse_integer(value));
        uint8_t b = uint8_t(parse_integer(data));
        const int rv = dsw_i2c_write(unit, clk, reg, &b, 1);
        if (rv < 0) {
            printk("ERROR: write byte failed: %s\n", _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        printk("0x%x => pll[%x]\n", b, reg);
        return CMD_OK;
    }
    if (value != nullptr) {
        double mhz = std::atof(value);
        if (dsw_i2c_ioctl(unit, clk, ioctl, &mhz, sizeof mhz) < 0) {
            printk("ERROR: failed to perform clock speed configuration.\n");
            return CMD_FAIL;
        }
        printk("%s: %s clock set to %2.2fMhz\n", "clk0", op, mhz);
        return CMD_OK;
    }
    double mhz = 0.0;
    if (dsw_i2c_ioctl(unit, clk, ioctl, &mhz, sizeof mhz) < 0)
        printk("ERROR: failed to retrieve clock configuration.\n");
    printk("%s: %s clock is %2.2fMhz\n", "clk0", op, mhz);
    return CMD_OK;
}

cmd_result_t cmd_clk(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const int board = soc_get_board_id();
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    // No device of the table is named "pll0": the PLL's driver is not on this board.
    const int pll = sh_i2c_open(unit, cmd, "pll0");
    if (pll < 0) return CMD_FAIL;
    // Request 1 hands the stored mode to the PLL. A failure is printed but does not stop the
    // command.
    auto selectMode = [&] {
        const int rv = dsw_i2c_ioctl(unit, pll, 1, &clk_w311_mode, sizeof clk_w311_mode);
        if (rv < 0) printk("ERROR: clock mode configuration failed: %s\n", _shr_errmsg_text(rv));
    };
    if (board == 2) {
        selectMode();
        clk_w311_mode = 1;
    }
    printk("Clock configuration: %s mode\n", clk_w311_mode == 1 ? "W311" : "W229b");
    const char *w = args_next(a);
    // A leading part is enough, so "w" or "w311" also match, while a speed such as 133 does not.
    // The mode is just stored here; a later call with a speed sends it to the PLL.
    if (w != nullptr && sh_word_begins(w, "w311mode")) {
        clk_w311_mode = 1;
        printk("Set W311 mode enable\n");
        return CMD_OK;
    }
    if (clk_w311_mode == 0) {
        // In W229b mode the number typed is itself the request code passed to the driver, with no
        // data; -1 stands for no word given.
        const int speed = w != nullptr ? parse_integer(w) : -1;
        selectMode();
        const int rv = dsw_i2c_ioctl(unit, pll, speed, nullptr, 0);
        if (rv < 0) printk("ERROR: clock speed configuration failed: %s\n", _shr_errmsg_text(rv));
        return CMD_OK;
    }
    if (w == nullptr) {
        printk("ERROR: no speed specified!\n");
        return CMD_FAIL;
    }
    // In W311 mode the speed is a frequency in MHz, passed as a double with request 0.
    double mhz = std::atof(w);
    selectMode();
    const int rv = dsw_i2c_ioctl(unit, pll, 0, &mhz, sizeof mhz);
    if (rv < 0) {
        printk("ERROR: clock speed configuration failed: %s\n", _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    printk("Set %s clock to %2.2fMhz\n", "pll0", mhz);
    return CMD_OK;
}

cmd_result_t cmd_synth(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const int m8 = sh_i2c_open(unit, cmd, "lpt4");
    if (m8 < 0) return CMD_FAIL;
    const int nsel = sh_i2c_open(unit, cmd, "lpt5");
    if (nsel < 0) return CMD_FAIL;
    uint8_t lo, hi;
    if (!sh_i2c_read_byte(unit, m8, &lo) || !sh_i2c_read_byte(unit, nsel, &hi)) return CMD_FAIL;
    // M has nine bits: the low eight are the "lpt4" byte and the ninth is bit 7 of "lpt5". Bytes
    // 0x2c and 0x81 give M = 256 + 44 = 300 and N = 1, so f = 300 / 1.5 = 200 MHz.
    int m = lo + ((hi & 0x80) ? 256 : 0);
    int n = hi & 0x7;
    const double f = m / kRanges[n].divider;
    const char *target = args_next(a);
    if (target == nullptr) {
        synthLine("", f, m, n);
        return CMD_OK;
    }
    // Any word after the frequency turns on the progress lines; its text is not looked at.
    const bool verbose = args_next(a) != nullptr;
    const double t = std::atof(target);
    // Also catches text that is not a number, since atof returns 0 for it. Past this test the
    // target lies within the table.
    if (t > kSynthHighest || t < kSynthLowest) {
        printk("%s: valid frequency range: %.1f MHz to %.1f MHz\n", cmd, kSynthLowest,
               kSynthHighest);
        return CMD_FAIL;
    }
    if (verbose) printk("Change from %.1f MHz to %.1f MHz\n", f, t);
    int cur = rangeOf(f);
    const int tgt = rangeOf(t);
    // A lower index means a faster range, so -1 moves up in frequency. The loop goes one range at
    // a time: from 200 MHz (row 1) to 50 MHz (row 5) takes five passes, about 3 s of waiting.
    int step = tgt < cur ? -1 : 1;
    for (;;) {
        double value;
        // Last pass: with step 0, next is the target's own row, so M comes from the requested
        // frequency. For 200 MHz, M = 200 * 1.5 = 300, written as 0x2c to "lpt4" and 0x81 to
        // "lpt5".
        if (cur == tgt) {
            value = t;
            step = 0;
        } else {
            value = step < 0 ? kRanges[cur - 1].lowest : kRanges[cur + 1].highest;
        }
        const SynthRange &next = kRanges[cur + step];
        if (verbose) printk("Adjust to %.1f/%d\n", value, int(next.divisor));
        m = int(value * next.divider);
        if (!sh_i2c_write_byte(unit, m8, uint8_t(m))) return CMD_FAIL;
        sal_usleep(kSynthWaitUs);
        if (!sh_i2c_write_byte(unit, nsel, uint8_t(cur | ((m & 0x100) ? 0x80 : 0))))
            return CMD_FAIL;
        sal_usleep(kSynthWaitUs);
        setDivisor(unit, kRanges[cur].divisor);
        sal_usleep(kSynthWaitUs);
        if (cur == tgt) {
            // The byte read back is discarded; only a failed read matters, and by then the new
            // setting has already been written.
            uint8_t dummy;
            uint32_t len = 1;
            const int rv = dsw_i2c_read(unit, m8, 0, &dummy, &len);
            if (rv < 0) {
                printk("ERROR: dummy read byte failed: %s\n", _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            // Shows the requested frequency, while M was cut to a whole number: 100.5 MHz gives M
            // = 301, which a later display reports as 301 / 3 = 100.3.
            synthLine("Write I2C ", t, m, tgt);
            return CMD_OK;
        }
        cur += step;
        // A guard on the table index: steps lead towards a target between 0 and 7, so cur stays in
        // that range.
        if (cur < 0 || cur > 7) {
            printk("ERROR: Internal error\n");
            return CMD_FAIL;
        }
    }
}

cmd_result_t cmd_ppdclk(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const int delay = sh_i2c_open(unit, cmd, "lpt6");
    if (delay < 0) return CMD_FAIL;
    uint8_t lo;
    // Both bytes are read before the arguments are looked at: the display needs them, and a change
    // to "lpt7" must keep the bits it does not own.
    if (!sh_i2c_read_byte(unit, delay, &lo)) return CMD_FAIL;
    const int div = sh_i2c_open(unit, cmd, "lpt7");
    if (div < 0) return CMD_FAIL;
    uint8_t hi;
    if (!sh_i2c_read_byte(unit, div, &hi)) return CMD_FAIL;
    const char *op = args_next(a);
    if (op == nullptr) {
        // The delay is a ten-bit count of 10 ps steps, with its top two bits in bits 0 and 1 of
        // "lpt7"; the 0 in the format multiplies by ten. Bytes 0x2c and 0x81 give 300, shown as
        // 3000 ps.
        printk("PPD Clock Delay    = %d0 ps\n", lo | (hi & 0x3) << 8);
        printk("Core Clock Divider = %sabled\n", (hi & 0x80) ? "en" : "dis");
        return CMD_OK;
    }
    const char *value = args_next(a);
    if (value == nullptr) return CMD_USAGE;
    if (std::strcmp(op, "delay") == 0) {
        // Picoseconds become 10 ps steps, rounded towards zero: 3000 and 3005 both give 300,
        // stored as 0x2c and top bits 1.
        const int count = parse_integer(value) / 10;
        lo = uint8_t(count);
        // Replaces the two delay bits and leaves the rest of the byte, including the divider
        // enable in bit 7.
        hi = uint8_t((hi & ~0x3) | ((count >> 8) & 0x3));
        if (!sh_i2c_write_byte(unit, delay, lo) || !sh_i2c_write_byte(unit, div, hi))
            return CMD_FAIL;
        // Masked to the ten bits stored, so the line shows what was written: 10240 ps is count
        // 1024, which wraps to 0.
        printk("Write I2C PPD Clock Delay = %d0 ps\n", count & 0x3FF);
        return CMD_OK;
    }
    if (std::strcmp(op, "div") == 0) {
        // The divider enable is bit 7 of the "lpt7" byte, where the display reads it.
        const bool on = parse_integer(value) != 0;
        // Changes bit 7 alone, so the delay's top two bits in the same byte survive.
        hi = uint8_t(on ? (hi | 0x80) : (hi & ~0x80));
        if (!sh_i2c_write_byte(unit, div, hi)) return CMD_FAIL;
        printk("Write I2C Core Clock Divider = %sabled\n", (hi & 0x80) ? "en" : "dis");
        return CMD_OK;
    }
    return CMD_USAGE;
}
