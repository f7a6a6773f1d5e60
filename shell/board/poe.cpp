// The Power-over-Ethernet commands: POE (the LTC4258 controllers' registers), XPoe (the PD63000
// controller's 15-byte message exchange) and POESel (the PoE control expander "lpt3").
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "shell/board/board.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/util.h"
#include "soc/property.h"
#include "soc/timeout.h"
#include "sal/shared/byteorder.h"

// Drives three kinds of PoE hardware over I2C, one command each. cmd_poe reads and writes single
// registers or asks the driver for a text, and cmd_poesel reads or writes one control byte.
// cmd_xpoe talks in 15-byte messages: build lays out the request, exchange adds the checksum,
// sends it and waits for the reply, and printReply shows it. This counter goes out as byte 1 of
// each built request and must come back in the reply; exchange moves it on only after a success,
// so the sequence runs on from one command to the next.
uint8_t xpoe_echo = 0;
bool xpoe_debug = false;
// When off, the replies' ordinary values are left out, but error codes and most of a port's status
// still print.
bool xpoe_verbose = true;

namespace {

constexpr int kMsg = 15;
constexpr int kTextBuffer = 1024;
constexpr int kChannels = 24;
constexpr int kReplyWaitUs = 100000;

// The sum of bytes 0 to 12 goes into bytes 13 and 14, high byte first. The version request with
// echo 0 adds up to 2 + 0 + 7 + 30 + 33 and eight fillers of 78, which is 696 or 0x02B8, so the
// bytes are 0x02 and 0xB8. Anything that changes the message must come before this call.
void poe_pd_pkt_cksum(uint8_t *m) {
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += m[i];
    m[13] = uint8_t(sum >> 8);
    m[14] = uint8_t(sum);
}

void poe_pd_pkt_dump(const uint8_t *m, int len, const char *title) {
    printk("%s (%d):\n", title, len);
    for (int i = 0; i < len; ++i) {
        printk("0x%02x ", m[i]);
        if ((i + 1) % 16 == 0) printk("\n");
    }
    printk("\n");
}

// One exchange: the message out, the reply into it after 100 ms; 0 or -1.
int poe_pd_pkt_txrx(int unit, int dev, uint8_t *m, uint8_t echo, bool dump) {
    // The buffer serves both ways: it has to hold all 15 bytes with their checksum on entry, and
    // the reply replaces them.
    int rv = dsw_i2c_write(unit, dev, 0, m, kMsg);
    if (rv < 0) {
        printk("ERROR: write byte failed: %s\n", _shr_errmsg_text(rv));
        return -1;
    }
    if (dump) poe_pd_pkt_dump(m, kMsg, "Tx to PD63000");
    // Wiped so that no byte of the request can pass for part of the reply, its echo above all.
    std::memset(m, 0, kMsg);
    soc_timeout_t to;
    soc_timeout_init(&to, kReplyWaitUs, 0);
    // Spins until the time is up; the reply is then read once, not polled for.
    while (!soc_timeout_check(&to)) {
    }
    uint32_t len = kMsg;
    rv = dsw_i2c_read(unit, dev, 0, m, &len);
    if (rv < 0) {
        printk("ERROR: read byte failed: %s\n", _shr_errmsg_text(rv));
        return -1;
    }
    if (dump) poe_pd_pkt_dump(m, kMsg, "Rx from PD63000");
    // A reply to an earlier request would carry another echo. Accepting it would print old values
    // under the new request and leave later exchanges one reply behind.
    if (m[1] != echo) {
        printk("ERROR: read from PD630000 out of sync.\n");
        printk("       use 'xpoe read' to flush data.\n");
        poe_pd_pkt_dump(m, kMsg, "Rx from PD63000");
        return -1;
    }
    return 0;
}

const char *poe_pd_decode_port_status(int code) {
    switch (code) {
        case 0:
            return "On (valid capacitor detected)";
        case 1:
            return "On (valid resistor detected)";
        case 6:
            return "Off (main supply voltage higher than permitted)";
        case 7:
            return "Off (main supply voltage lower than permitted)";
        case 8:
            return "Off ('disable all ports' pin is active)";
        case 12:
            return "Off (non-existing port number)";
        case 17:
            return "Off (power-up is in process)";
        case 18:
        case 33:
            return "Off (internal hardware fault)";
        case 26:
            return "Off (user setting)";
        case 27:
            return "Off (detection is in process)";
        case 28:
            return "Off (non-802.3af powered device)";
        case 29:
            return "Off (overload & underload states)";
        case 30:
            return "Off (underload state or capacitor value is too samll)";
        case 31:
            return "Off (overload state or capacitor value is too large)";
        case 32:
            return "Off (power budget exceeded)";
        case 36:
            return "Off (voltage injection into the port)";
        case 37:
            return "Off (improper capacitor detection result)";
        case 38:
            return "Off (discharged load)";
        case 43:
            return "On (force on, unless systems error occurs)";
        case 44:
            return "Undefined error during force on";
        case 45:
            return "Supply voltage higher than settings";
        case 46:
            return "Supply voltage lower than settings";
        case 47:
            return "Disable_PDU flag was raised during force on";
        case 48:
            return "Port is forced on then disabled or disabled then forced on";
        case 49:
            return "Off (overload condition accouding to 802.3af)";
        case 50:
            return "Off (out of power budget while in forced power state)";
        case 51:
            return "Communication error with ASIC after force on command";
        default:
            return "Unknown status ?";
    }
}

// A message of 0x4E with key, echo and the subject bytes from byte 2.
void build(uint8_t *m, uint8_t key, std::initializer_list<uint8_t> subject) {
    // 0x4E is the filler for bytes the request leaves unused. The subject may have at most 11
    // bytes, 2 to 12, because the checksum overwrites 13 and 14.
    std::memset(m, 0x4E, kMsg);
    m[0] = key;
    m[1] = xpoe_echo;
    int at = 2;
    for (uint8_t b : subject) m[at++] = b;
}

// What a reply of the expected key prints, by subcommand.
enum class Reply { version, status, power, powerStatus, report, port, measure };

// A reply with another key prints nothing, and exchange still counts it as a success. Two-byte
// values are big-endian.
void printReply(Reply kind, const uint8_t *m) {
    const bool v = xpoe_verbose;
    switch (kind) {
        case Reply::version:
            if (m[0] != 0x03 || !v) return;
            printk("H.W. Version %d (0x%x)\n", m[2], m[2]);
            printk("S.W. Version %d (0x%x)\n", _shr_get_be16(m + 5), _shr_get_be16(m + 5));
            return;
        case Reply::status: {
            if (m[0] != 0x03) return;
            printk("%s%s", (m[2] & 1) ? "CPU error; " : "",
                   (m[2] & 2) ? "Programming required; " : "");
            const bool asic = m[8] != 0xFE;
            printk("%s%s", (m[3] & 1) ? "EEPROM error; " : "",
                   (asic && (m[3] & 2)) ? "ASIC error; " : "");
            printk("%s", (m[4] & 1) ? "Factory default set; " : "");
            printk("%s", m[5] != 0 ? "Internal error; " : "");
            if ((m[2] | m[3] | m[4] | m[5]) != 0 && asic) {
                printk("\n");
                printk("ASIC fail = 0x%x\n", m[8]);
            } else if (v) {
                printk("No system status error.\n");
            }
            if (v) {
                printk("General use = %d\n", m[6]);
                printk("User byte = 0x%x\n", m[7]);
            }
            return;
        }
        case Reply::power:
            if (m[0] != 0x03 || !v) return;
            printk("Power permitted %d W\n", _shr_get_be16(m + 2));
            // Voltages come in tenths of a volt: 0x01F4 is 500 and prints as 50.0.
            printk("Max Voltage %4d.%01d V\n", _shr_get_be16(m + 4) / 10,
                   _shr_get_be16(m + 4) % 10);
            printk("Min Voltage %4d.%01d V\n", _shr_get_be16(m + 6) / 10,
                   _shr_get_be16(m + 6) % 10);
            return;
        case Reply::powerStatus:
            if (m[0] != 0x03 || !v) return;
            printk("Power Consumption %d W\n", _shr_get_be16(m + 2));
            printk("Max Shutdown Voltage %4d.%01d V\n", _shr_get_be16(m + 4) / 10,
                   _shr_get_be16(m + 4) % 10);
            printk("Min Shutdown Voltage %4d.%01d V\n", _shr_get_be16(m + 6) / 10,
                   _shr_get_be16(m + 6) % 10);
            printk("Internal Power Loss %d W\n", m[8]);
            printk("Power Source %s\n", m[9] != 0 ? "PS1" : "PS2");
            return;
        case Reply::report: {
            if (m[0] != 0x52) return;
            // 0 means success. Other codes print as numbers, with a reason added for 0x0001 to
            // 0x7FFF, 0x8001 to 0x8FFF and 0xFFFF; 0x9000, for example, gets none.
            const int r = _shr_get_be16(m + 2);
            if (r == 0) {
                if (v) printk("Command received and correctly executed.\n");
                return;
            }
            printk("Return error 0x%x\n", r);
            if (r >= 0x0001 && r <= 0x7FFF)
                printk("\tFailed execution (conflict in subject bytes).\n");
            else if (r >= 0x8001 && r <= 0x8FFF)
                printk("\tFailed execution (wrong data byte value).\n");
            else if (r == 0xFFFF)
                printk("\tFailed execution (undefined key value).\n");
            return;
        }
        case Reply::port:
            if (m[0] != 0x03) return;
            if (v) printk("Port %s\n", m[2] != 0 ? "enable" : "disable");
            printk("Actual port status %s\n", poe_pd_decode_port_status(m[3]));
            printk("Port in %s\n", m[4] != 0 ? "test mode" : "auto mode");
            printk("Latch 0x%x\n", m[5]);
            printk("Class %d\n", m[6]);
            return;
        case Reply::measure:
            if (m[0] != 0x03 || !v) return;
            printk("Voltage = %4d.%01d V\t", _shr_get_be16(m + 2) / 10, _shr_get_be16(m + 2) % 10);
            printk("Current = %d mA\t\t", _shr_get_be16(m + 4));
            // Power comes in milliwatts: 15400 prints as 15.400 W.
            printk("Power = %4d.%03d W\n", _shr_get_be16(m + 6) / 1000,
                   _shr_get_be16(m + 6) % 1000);
            return;
    }
}

// One exchange of a built message; on success its reply printed and the echo moved.
cmd_result_t exchange(int unit, int dev, uint8_t *m, Reply kind) {
    // Computed here and not in build, since the caller may still alter bytes in between, as
    // setting the power does.
    poe_pd_pkt_cksum(m);
    if (poe_pd_pkt_txrx(unit, dev, m, xpoe_echo, xpoe_debug) != 0) return CMD_FAIL;
    printReply(kind, m);
    // Left alone after a failure, so the next attempt uses the same echo; after 255 it wraps to 0.
    ++xpoe_echo;
    return CMD_OK;
}

// The subject byte picks what is asked, 0x0E for the port status and 0x25 for the measurement, and
// kind must name the matching reply layout. The word is a channel from 0 to 23, or "*" for all of
// them in turn, which stops at the first failed exchange.
cmd_result_t channels(int unit, int dev, args_t *a, uint8_t subject, Reply kind) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    uint8_t m[kMsg];
    if (std::strcmp(w, "*") == 0) {
        for (int ch = 0; ch < kChannels; ++ch) {
            if (xpoe_verbose) printk("Port %d:\n", ch);
            // Built afresh for each channel, because the last reply overwrote the buffer and the
            // echo has moved.
            build(m, 0x02, {0x05, subject, uint8_t(ch)});
            if (exchange(unit, dev, m, kind) != CMD_OK) return CMD_FAIL;
        }
        return CMD_OK;
    }
    const uint8_t ch = uint8_t(parse_integer(w));
    if (ch >= kChannels) {
        printk("Channel number:  0 ~ 23.\n");
        return CMD_FAIL;
    }
    build(m, 0x02, {0x05, subject, ch});
    return exchange(unit, dev, m, kind);
}

}  // namespace

// The index and the operation are checked before the device is opened, so a mistyped one never
// gets that far. Indexes 1 to 6 open "poe1" to "poe6".
cmd_result_t cmd_poe(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *idx = args_next(a);
    if (idx == nullptr) {
        printk("ERROR: no PoE index specified!\n");
        return CMD_FAIL;
    }
    const int n = parse_integer(idx);
    if (n < 1 || n > 6) {
        printk("ERROR: invalid PoE poe_num!\n");
        return CMD_FAIL;
    }
    const char *op = args_next(a);
    if (op == nullptr) {
        printk("ERROR: no operation specified!\n");
        return CMD_FAIL;
    }
    enum { READ, STATUS, CLEAR, RESCAN, WRITE } what;
    // "dump" and "r" are the same operation: with an address it reads that register, and without
    // one it prints the driver's text of the registers.
    if (std::strcmp(op, "dump") == 0 || std::strcmp(op, "r") == 0) {
        what = READ;
    } else if (std::strcmp(op, "status") == 0) {
        what = STATUS;
    } else if (std::strcmp(op, "clear") == 0) {
        what = CLEAR;
    } else if (std::strcmp(op, "rescan") == 0) {
        what = RESCAN;
    } else if (std::strcmp(op, "w") == 0) {
        what = WRITE;
    } else {
        printk("Invalid operation (%s)\n", op);
        return CMD_USAGE;
    }
    char name[8];
    std::snprintf(name, sizeof name, "poe%d", n);
    const int dev = sh_i2c_open(unit, cmd, name);
    if (dev < 0) return CMD_FAIL;
    const char *addrWord = args_next(a);
    // A missing address also gives 0, so the cases test addrWord and not reg to tell it from
    // register 0.
    const uint8_t reg = addrWord != nullptr ? uint8_t(parse_integer(addrWord)) : 0;
    // A text of the driver's into a buffer of its own; false when the buffer or the text failed.
    auto text = [&](int opcode) {
        auto *buf = static_cast<char *>(sal_alloc(kTextBuffer, "cmd_poe"));
        if (buf == nullptr) {
            printk("ERROR: out of memory\n");
            // -2 means the failure is already reported, while -1 leaves the message to the caller,
            // who knows which operation it was.
            return -2;
        }
        const int rv = dsw_i2c_ioctl(unit, dev, opcode, buf, kTextBuffer);
        if (rv >= 0) printk("%s\n", buf);
        sal_free(buf);
        return rv < 0 ? -1 : 0;
    };
    switch (what) {
        case READ: {
            if (addrWord == nullptr) {
                const int rv = text(5);
                if (rv == -1) printk("ERROR: failed to dump PoE chip registers.\n");
                return rv == 0 ? CMD_OK : CMD_FAIL;
            }
            printk("Read register [0x%02x]\n", reg);
            uint8_t b = 0;
            uint32_t len = 1;
            const int rv = dsw_i2c_read(unit, dev, reg, &b, &len);
            if (rv < 0) {
                printk("ERROR: read byte failed: %s\n", _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            printk("%s[0x%02x] = 0x%02X\n", name, reg, b);
            return CMD_OK;
        }
        case WRITE: {
            const char *data = args_next(a);
            printk("Write register\n");
            if (addrWord == nullptr || data == nullptr) return CMD_USAGE;
            uint8_t b = uint8_t(parse_integer(data));
            const int rv = dsw_i2c_write(unit, dev, reg, &b, 1);
            if (rv < 0) {
                printk("ERROR: write byte failed: %s\n", _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            printk("0x%02X => %s[0x%02x]\n", b, name, reg);
            return CMD_OK;
        }
        case STATUS: {
            const int rv = text(6);
            if (rv == -1) printk("ERROR: %s Status IOCTL failed.\n", name);
            return rv == 0 ? CMD_OK : CMD_FAIL;
        }
        case CLEAR:
        case RESCAN: {
            // These two operations carry no data, so the driver gets a dummy byte with length 0.
            uint8_t none = 0;
            if (dsw_i2c_ioctl(unit, dev, what == CLEAR ? 7 : 8, &none, 0) < 0) {
                printk(what == CLEAR ? "ERROR: %s Clear_Interrupts IOCTL failed.\n"
                                     : "ERROR: %s ReScan IOCTL failed.\n",
                       name);
                return CMD_FAIL;
            }
            return CMD_OK;
        }
    }
    return CMD_OK;
}

// Words must be complete but may be in either case. "poe0" is opened before the word is looked at,
// so even "verbose" and "debug" fail when the device cannot be opened.
cmd_result_t cmd_xpoe(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    const int dev = sh_i2c_open(unit, cmd, "poe0");
    if (dev < 0) return CMD_FAIL;
    uint8_t m[kMsg];
    if (sh_word_is(w, "verbose") || sh_word_is(w, "debug")) {
        // Exactly "on" switches the flag on; any other word, "ON" included, switches it off.
        const char *v = args_next(a);
        if (v == nullptr) return CMD_USAGE;
        (sh_word_is(w, "verbose") ? xpoe_verbose : xpoe_debug) = std::strcmp(v, "on") == 0;
        return CMD_OK;
    }
    if (sh_word_is(w, "ver")) {
        // Key 0x02 opens the requests that read something, and key 0x00 the one that sets the
        // power; their replies are expected with 0x03 and 0x52.
        build(m, 0x02, {0x07, 0x1E, 0x21});
        return exchange(unit, dev, m, Reply::version);
    }
    if (sh_word_is(w, "status")) {
        build(m, 0x02, {0x07, 0x3D});
        return exchange(unit, dev, m, Reply::status);
    }
    if (sh_word_is(w, "power")) {
        // Three forms: no word reads the permitted power, "status" reads the consumption, and any
        // other word is taken as the number of watts to set.
        const char *v = args_next(a);
        if (v == nullptr) {
            build(m, 0x02, {0x07, 0x0B, 0x15});
            return exchange(unit, dev, m, Reply::power);
        }
        if (sh_word_is(v, "status")) {
            build(m, 0x02, {0x07, 0x0B, 0x17});
            return exchange(unit, dev, m, Reply::powerStatus);
        }
        const int watts = parse_integer(v);
        build(m, 0x00, {0x07, 0x0B, 0x15});
        // The watts go high byte first into bytes 5 and 6: 300 is 0x012C, giving 0x01 and 0x2C.
        // Bytes 7 and 9 are fixed, the property i2c_poe_power chooses 8, 10 and 11, and 12 keeps
        // the filler.
        m[5] = uint8_t(watts >> 8);
        m[6] = uint8_t(watts);
        const bool alt = soc_property_get(unit, "i2c_poe_power", 0) != 0;
        m[7] = 0x02;
        m[8] = alt ? 0x39 : 0x49;
        m[9] = 0x01;
        m[10] = alt ? 0xB7 : 0xB8;
        m[11] = alt ? 0x13 : 0x01;
        return exchange(unit, dev, m, Reply::report);
    }
    if (sh_word_is(w, "port")) return channels(unit, dev, a, 0x0E, Reply::port);
    if (sh_word_is(w, "measure")) return channels(unit, dev, a, 0x25, Reply::measure);
    if (sh_word_is(w, "raw")) {
        std::memset(m, 0, kMsg);
        int n = 0;
        while (n < kMsg) {
            const char *b = args_next(a);
            if (b == nullptr) break;
            m[n++] = uint8_t(parse_integer(b));
        }
        // Thirteen bytes get their checksum added, and fifteen go out just as typed, even with a
        // checksum that does not add up. Any other count is refused, 14 included.
        if (n == 13) {
            poe_pd_pkt_cksum(m);
        } else if (n != kMsg) {
            printk("Not enough data values (have %d, need 15 or 13 (for auto check-sum))\n", n);
            return CMD_FAIL;
        }
        // The echo to expect is the one typed as byte 1; xpoe_echo is neither used nor moved.
        return poe_pd_pkt_txrx(unit, dev, m, m[1], true) == 0 ? CMD_OK : CMD_FAIL;
    }
    if (sh_word_is(w, "read")) {
        // Reads without sending first and without an echo check, which takes a left-over reply out
        // of the way after an out-of-sync error.
        uint32_t len = kMsg;
        const int rv = dsw_i2c_read(unit, dev, 0, m, &len);
        if (rv < 0) {
            printk("ERROR: read byte failed: %s\n", _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        poe_pd_pkt_dump(m, kMsg, "Rx from PD63000");
        return CMD_OK;
    }
    return CMD_USAGE;
}

// Without a word it shows the byte, otherwise it writes one. Three words stand for fixed values:
// 0x8C enables, 0x8E, with bit 1 set, disables, and 0x8D, with bit 0 set, resets. They print
// nothing on success, while a number is shown after it is written.
cmd_result_t cmd_poesel(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const int dev = sh_i2c_open(unit, cmd, "lpt3");
    if (dev < 0) return CMD_FAIL;
    const char *w = args_next(a);
    uint8_t b;
    if (w == nullptr) {
        if (!sh_i2c_read_byte(unit, dev, &b)) return CMD_FAIL;
        const char *bits = get_bits(b);
        printk("Read I2C PoeSel = 0x%x (%s)\n", b, bits);
        return CMD_OK;
    }
    bool quiet = true;
    bool reset = false;
    if (sh_word_is(w, "enable")) {
        b = 0x8C;
    } else if (sh_word_is(w, "disable")) {
        b = 0x8E;
    } else if (sh_word_is(w, "reset")) {
        b = 0x8D;
        reset = true;
    } else {
        b = uint8_t(parse_integer(w));
        quiet = false;
    }
    if (!sh_i2c_write_byte(unit, dev, b)) return CMD_FAIL;
    // The pause comes only after the reset byte has been written successfully.
    if (reset) sal_sleep(5);
    if (!quiet) {
        const char *bits = get_bits(b);
        printk("Write I2C PoeSel = 0x%x (%s)\n", b, bits);
    }
    return CMD_OK;
}
