// LED: the CMIC's LED microcontroller. Starts and stops it, loads its program from a file of
// hexadecimal byte pairs or from the command line, dumps the program memory, and keeps each
// port's link state in the data memory on every link change while automatic update is on.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "host/os/clib.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/property.h"

// Runs the ledproc command, which controls the LED microcontroller through CMIC registers and two
// memories. Program text from a file or the command line is parsed completely into a local array
// before ledproc_load copies it to the program memory, so a bad text never leaves half a program
// there. The upper half of the data memory holds the ports' status bytes, which loading and
// starting clear and ledproc_linkscan_cb fills in again. Whether automatic update is on is stored
// in no variable here: it is simply whether that callback is registered with linkscan.
cmd_result_t ledproc_cmd(int unit, args_t *a);
int ledproc_load(int unit, const uint8_t *program, int bytes);
int ledproc_load_fp(int unit, const char *cmd, const char *file, vx::FILE *fp);
int ledproc_load_args(int unit, args_t *a);
void ledproc_linkscan_cb(int unit, int port, dsw_port_info_t *info);

namespace {

constexpr uint32_t LED_CONTROL = 0x1000, LED_STATUS = 0x1004;
constexpr uint32_t LED_PROGRAM_RAM = 0x1800, LED_DATA_RAM = 0x1C00;
constexpr int LED_PROGRAM_SIZE = 256;

// Each program byte has a 32-bit register to itself, so byte 3 sits at 0x180C and the last, 255,
// at 0x1BFC.
uint32_t led_program(int i) {
    return LED_PROGRAM_RAM + 4u * static_cast<uint32_t>(i);
}
uint32_t led_data(int i) {
    return LED_DATA_RAM + 4u * static_cast<uint32_t>(i);
}

void led_status_clear(int unit) {
    for (int i = 0x80; i < 0x100; i++) soc_cmic_write(unit, led_data(i), 0);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool led_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Parses pairs of hex digits out of text into program at *count: 0, -1 for a bad character or a
// lone digit, -2 for a 257th byte.
int led_parse(const char *text, uint8_t *program, int *count) {
    // The count carries on from earlier calls, so several lines or words build one program. Pairs
    // may run together, as in "023F", but blanks may not split one: "0 2" is refused.
    for (const char *p = text; *p != '\0';) {
        if (led_blank(*p)) {
            p++;
            continue;
        }
        int hi = hex_digit(p[0]), lo = hi < 0 ? -1 : hex_digit(p[1]);
        if (hi < 0 || lo < 0) return -1;
        if (*count >= LED_PROGRAM_SIZE) return -2;
        program[(*count)++] = static_cast<uint8_t>(hi << 4 | lo);
        p += 2;
    }
    return 0;
}

// Reports a link change of every port of the unit, so the handler rewrites each status byte.
void led_refresh(int unit) {
    dsw_link_change(unit, SOC_INFO(unit).all.bitmap);
}

}  // namespace

// Writes all 256 bytes, with zeros after the program's end, so nothing of a longer earlier program
// survives. It neither stops nor starts the controller; ledproc_cmd stops it first.
int ledproc_load(int unit, const uint8_t *program, int bytes) {
    for (int i = 0; i < LED_PROGRAM_SIZE; i++)
        soc_cmic_write(unit, led_program(i), i < bytes ? program[i] : 0);
    led_status_clear(unit);
    return 0;
}

int ledproc_load_fp(int unit, const char *cmd, const char *file, vx::FILE *fp) {
    uint8_t program[LED_PROGRAM_SIZE];
    int count = 0, line = 0;
    char buf[255];
    while (vx::fgets(buf, sizeof buf, fp) != nullptr) {
        line++;
        int rv = led_parse(buf, program, &count);
        if (rv < 0) {
            printk("%s: Error loading file %s line %d: %s\n", cmd, file, line,
                   rv == -1 ? "Invalid hex digit" : "Program memory exceeded");
            return -1;
        }
    }
    printk("%s: Loading %d bytes into LED program memory\n", cmd, count);
    return ledproc_load(unit, program, count);
}

int ledproc_load_args(int unit, args_t *a) {
    uint8_t program[LED_PROGRAM_SIZE];
    int count = 0;
    while (const char *w = args_next(a)) {
        int rv = led_parse(w, program, &count);
        if (rv == -1) {
            printk("%s: Invalid character\n", a->arg_command);
            return -1;
        }
        if (rv == -2) {
            printk("%s: Program memory exceeded\n", a->arg_command);
            return -1;
        }
    }
    return ledproc_load(unit, program, count);
}

// The byte's place is 0x80 plus the port, or 0xA0 plus the port on the DIR56218: port 5 uses 0x85
// or 0xA5. Ports that would land above 0xFF are skipped. Bit 0 follows the link, bit 7 is cleared,
// and the other bits keep their value: 0x82 with the link up becomes 0x03.
void ledproc_linkscan_cb(int unit, int port, dsw_port_info_t *info) {
    // An unlocked read-modify-write of the port's status byte.
    int at = ((SOC_INFO(unit).chip & CHIP_DIR56218) ? 0xA0 : 0x80) + port;
    if (at > 0xFF) return;
    uint32_t b = soc_cmic_read(unit, led_data(at));
    b = info->linkstatus ? (b | 0x01u) : (b & ~0x01u);
    b &= ~0x80u;
    soc_cmic_write(unit, led_data(at), b);
}

cmd_result_t ledproc_cmd(int unit, args_t *a) {
    if (!sh_check_attached("ledproc", unit)) return CMD_FAIL;
    const char *cmd = a->arg_command;
    if (!soc_feature(unit, soc_feature_led_proc)) {
        printk("%s: LED Micro-controller not available on %s\n", cmd, soc_dev_name(unit));
        return CMD_FAIL;
    }
    const uint32_t ctrl = soc_cmic_read(unit, LED_CONTROL);
    const uint32_t status = soc_cmic_read(unit, LED_STATUS);
    bool autoOn = false;
    // Removing the callback serves as the test for whether it is registered: success means it was
    // there, and it is put straight back.
    if (dsw_linkscan_unregister(unit, ledproc_linkscan_cb) >= 0) {
        dsw_linkscan_register(unit, ledproc_linkscan_cb);
        autoOn = true;
    }
    const char *word = args_next(a);
    if (word == nullptr) {
        // The low byte of the status is the program counter: 0x1A4 prints PC=0xa4 and State=RUN.
        printk("%s: LED Micro-controller is %s (PC=0x%x State=%s%s); auto updating is %s.\n", cmd,
               (ctrl & 1) ? "ON" : "OFF", status & 0xFF, (status & 0x200) ? "INIT," : "",
               (status & 0x100) ? "RUN" : "SLEEP", autoOn ? "ON" : "OFF");
        return CMD_OK;
    }
    if (!strcasecmp(word, "start")) {
        // Stopped first, so that the program begins with cleared status bytes; the refresh after
        // the start then brings in the present links.
        soc_cmic_write(unit, LED_CONTROL, ctrl & ~1u);
        led_status_clear(unit);
        soc_cmic_write(unit, LED_CONTROL, 1);
        if (autoOn) led_refresh(unit);
        return CMD_OK;
    }
    if (!strcasecmp(word, "stop")) {
        soc_cmic_write(unit, LED_CONTROL, ctrl & ~1u);
        return CMD_OK;
    }
    if (!strcasecmp(word, "prog")) {
        // Tested before the stop, so a bare "prog" leaves a running controller alone. After a load
        // by "prog" the controller stays stopped until "start".
        if (args_left(a) == 0) return CMD_USAGE;
        soc_cmic_write(unit, LED_CONTROL, ctrl & ~1u);
        return ledproc_load_args(unit, a) < 0 ? CMD_FAIL : CMD_OK;
    }
    if (!strcasecmp(word, "auto")) {
        const char *v = args_next(a);
        bool on;
        if (v == nullptr || !strcasecmp(v, "on"))
            on = true;
        else if (!strcasecmp(v, "off"))
            on = false;
        else
            return CMD_USAGE;
        // Registers only when the callback is absent, so repeating "auto on" adds no second one
        // but still refreshes the status bytes.
        if (on && !autoOn) dsw_linkscan_register(unit, ledproc_linkscan_cb);
        if (!on && autoOn) dsw_linkscan_unregister(unit, ledproc_linkscan_cb);
        if (on) led_refresh(unit);
        return CMD_OK;
    }
    if (!strcasecmp(word, "dump")) {
        // Trailing zero bytes count as unused and are not printed; an all-zero memory gives last =
        // -1 and no output.
        int last = LED_PROGRAM_SIZE - 1;
        while (last >= 0 && (soc_cmic_read(unit, led_program(last)) & 0xFF) == 0) last--;
        for (int i = 0; i <= last; i++) {
            printk(" %02x", soc_cmic_read(unit, led_program(i)) & 0xFF);
            if ((i + 1) % 16 == 0) printk("\n");
        }
        if ((last + 1) % 16 != 0) printk("\n");
        return CMD_OK;
    }
    if (strcasecmp(word, "load") != 0) return CMD_USAGE;

    // "load": the controller stopped meanwhile, and back in its state afterwards.
    soc_cmic_write(unit, LED_CONTROL, ctrl & ~1u);
    // Both are changed after setjmp and read after a longjmp, when only volatile locals are sure
    // to hold their new values.
    volatile cmd_result_t rv = CMD_OK;
    vx::FILE *volatile fp = nullptr;
    jmp_buf ctrl_c;
    if (setjmp(ctrl_c) != 0) {
        if (fp != nullptr) sal_fclose(fp);
        fp = nullptr;
        rv = CMD_INTR;
    } else {
        sh_push_ctrl_c(&ctrl_c);
        const char *file = args_next(a);
        if (file == nullptr) {
            printk("%s: Error: No file specified\n", cmd);
            rv = CMD_USAGE;
        } else {
            fp = sal_fopen(file, "r");
        }
        if (file != nullptr && fp == nullptr) {
            printk("%s: Error: Unable to open file: %s\n", cmd, file);
            rv = CMD_FAIL;
        } else if (fp != nullptr) {
            rv = ledproc_load_fp(unit, cmd, file, fp) < 0 ? CMD_FAIL : CMD_OK;
            // Cleared before the close, so a Ctrl-C during it does not make the branch above close
            // the file twice.
            vx::FILE *f = fp;
            fp = nullptr;
            sal_fclose(f);
        }
    }
    // Reached on success, failure and Ctrl-C alike, so a controller that was running runs again.
    // The refresh follows because loading cleared the status bytes.
    soc_cmic_write(unit, LED_CONTROL, ctrl);
    if (autoOn) led_refresh(unit);
    sh_pop_ctrl_c();
    return rv;
}
