// The chip shell's SwitchControl command: lists, reads and writes the switch API's switch
// controls by name, switch-wide or for each port of a bitmap.
#include <cstdint>
#include <cstring>

#include "dsw/dispatch.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/field/names.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"

extern const char cmd_switch_control_usage[] =
    "\n\tSwitchControl [PortBitMap=<pbmp>] [<name> | <name>=<value>]\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// The control whose whole name the word is, in any case; SWITCH_CONTROL_NONE when none is. No
// prefix, number or abbreviation is taken here.
int control_of(const char *name) {
    for (int c = 0; c < SWITCH_CONTROL_NONE; ++c)
        if (sal_strcasecmp(name, switch_control_name(c)) == 0) return c;
    return SWITCH_CONTROL_NONE;
}

void show_value(int rv, int value) {
    if (rv < 0)
        printk("%s\n", errtext(rv));
    else
        printk("0x%x\n", static_cast<unsigned>(value));
}

}  // namespace

cmd_result_t cmd_switch_control(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    pbmp_t pbm = SOC_INFO(unit).all.bitmap;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbm, nullptr);
    if (!parseArgsOk(a, &pt, cmd, "%s: Error: Unknown option: %s\n")) return CMD_FAIL;
    const bool per_port = (pt.entries[0].type & PARSE_F_GIVEN) != 0;
    parse_arg_eq_done(&pt);

    const char *word = args_next(a);
    if (word == nullptr) {
        if (!per_port) {
            for (int c = 0; c < SWITCH_CONTROL_NONE; ++c) {
                printk("%-40s", switch_control_name(c));
                int value = 0;
                const int rv = dsw_switch_control_get(unit, c, &value);
                show_value(rv, value);
            }
            return CMD_OK;
        }
        for (int port = 0; port < 64; ++port) {
            if (!soc_pbmp_member(pbm, port)) continue;
            printk("%s:\n", SOC_PORT_NAME(unit, port));
            for (int c = 0; c < SWITCH_CONTROL_NONE; ++c) {
                printk("    %-40s", switch_control_name(c));
                int value = 0;
                const int rv = dsw_switch_control_port_get(unit, port, c, &value);
                show_value(rv, value);
            }
        }
        return CMD_OK;
    }
    char buf[40];
    std::strncpy(buf, word, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    char *eq = std::strchr(buf, '=');
    const char *value_text = nullptr;
    if (eq != nullptr) {
        *eq = '\0';
        value_text = eq + 1;
    }
    const int control = control_of(buf);
    if (control == SWITCH_CONTROL_NONE) {
        printk("Unknown switch control: %s\n", buf);
        return CMD_FAIL;
    }
    if (value_text == nullptr) {
        int value = 0;
        if (!per_port) {
            const int rv = dsw_switch_control_get(unit, control, &value);
            if (rv < 0) {
                printk("dsw_switch_control_get ERROR: %s\n", errtext(rv));
                return CMD_FAIL;
            }
            printk("0x%x\n", static_cast<unsigned>(value));
            return CMD_OK;
        }
        for (int port = 0; port < 64; ++port) {
            if (!soc_pbmp_member(pbm, port)) continue;
            printk("%s: ", SOC_PORT_NAME(unit, port));
            const int rv = dsw_switch_control_port_get(unit, port, control, &value);
            if (rv < 0)
                printk("dsw_switch_control_port_get ERROR: %s\n", errtext(rv));
            else
                printk("0x%x\n", static_cast<unsigned>(value));
        }
        return CMD_OK;
    }
    const int value = isint(value_text) ? parse_integer(value_text) : 0;
    if (!per_port) {
        const int rv = dsw_switch_control_set(unit, control, value);
        if (rv < 0) {
            printk("dsw_switch_control_set ERROR: %s\n", errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    cmd_result_t result = CMD_OK;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int rv = dsw_switch_control_port_set(unit, port, control, value);
        if (rv < 0) {
            printk("dsw_switch_control_port_set ERROR: port=%d: %s\n", port, errtext(rv));
            result = CMD_FAIL;
        }
    }
    return result;
}
