// The stacking commands: STACKMode (the unit's stack mode), StackPortSet and StackPortGet (the
// stack flags of single ports), STKMode (module id, module-port table, SL simplex hop count) and
// their shared flag report.
#include "shell/command_handlers.h"
#include "shell/l2/stack.h"

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/stk.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"

extern const char cmd_stk_mode_usage[] =
    "\nSTACKMode [Unit=<n>] [SL=<T|F>] [HG=<T|F>] [NONE=<T|F>]\n"
    "    Set/get stack mode.  Without SL/HG/NONE, gets the current mode.\n"
    "    With SL or HG or NONE, sets the current mode.\n"
    "    Note:  Only SL=T is really supported currently\n";

extern const char cmd_stk_port_get_usage[] =
    "\nStackPortGet [Port=<n>] [Unit=<n>]\n"
    "    Get stack port information.  If no port is specified, get all\n"
    "    information for the current or specified device\n"
    "    If unit < 0 is specified, get all info for all local devices.\n";

extern const char cmd_stk_port_set_usage[] =
    "\nStackPortSet Port=<n> [Unit=<n>] [Capable=<T|F>] [Enable=<T|F>]\n"
    "    [Inactive=<T|F>] [Simplex=<T|F>] [Duplex=<T|F>] [Internal=<T|F>]\n"
    "    Add a stack port to the system with the indicated flags\n";

extern const char cmd_stkmode_usage[] =
    "Parameters:\n"
    "\tModid=<m>\t\tSet the module identifier\n"
    "\tModPortClear=[T|F]\tClear modport table\n"
    "\tSLCount=<n>\t\tSet SL Simplex hop count\n"
    "\tCascade=[T|F]\t\tEnable/disable Vadur/SL Cascade\n"
    "\tSimplexPorts=<pbmp>\tSL Simplex mode stack ports\n"
    "\tDuplexPorts=<pbmp>\tSL Duplex mode stack ports\n"
    "If no parameters, show current state\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// A keyword whose start value is `def`; a start value outside the key's range (-1 for a
// boolean or a port) marks it as not given.
void key(parse_table_t *pt, const char *name, parse_type_t type, int *result, int def) {
    parse_table_add(pt, name, type, reinterpret_cast<void *>(intptr_t(def)), result, nullptr);
}

// The keywords of the first three commands; false (the table released) on a bad word.
bool parse_keys(args_t *a, parse_table_t *pt) {
    const int rv = parse_arg_eq(a, pt);
    parse_arg_eq_done(pt);
    return rv >= 0;
}

cmd_result_t report_port(int unit, int port) {
    uint32_t flags = 0;
    const int rv = dsw_stk_port_get(unit, port, &flags);
    if (rv < 0) {
        printk("ERROR: stk_port_get unit %d port %d flags 0x%x: %s\n", unit, port, flags,
               errtext(rv));
        return CMD_FAIL;
    }
    _report_flags(unit, port, flags);
    return CMD_OK;
}

}  // namespace

void _report_flags(int unit, int port, uint32_t flags) {
    if (port <= 0) {
        printk("Stack flags for unit %d: (0x%x)\n", unit, flags);
    } else {
        printk("Stack flags for unit %d, port %d: (0x%x)\n", unit, port, flags);
    }
    auto name = [flags](uint32_t bit, const char *text) { return (flags & bit) ? text : ""; };
    if (flags & 0x1f) {
        printk("    %s%s%s%s%s\n", name(DSW_STK_CAPABLE, "capable "),
               name(DSW_STK_ENABLE, "enable "), name(DSW_STK_INACTIVE, "inactive "),
               name(DSW_STK_SIMPLEX, "simplex "), name(DSW_STK_DUPLEX, "duplex "));
    }
    if (flags & 0x3e0) {
        printk("    %s%s%s%s%s\n", name(DSW_STK_NONE, "none "), name(DSW_STK_SL, "sl "),
               name(DSW_STK_HG, "hg "), name(DSW_STK_INTERNAL, "internal "),
               name(DSW_STK_NO_LINK, "no_link "));
    }
}

cmd_result_t cmd_stk_mode(int unit, args_t *a) {
    int on_unit = unit, sl = -1, hg = -1, none = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Unit", PARSE_INT, &on_unit, unit);
    key(&pt, "SL", PARSE_BOOL, &sl, -1);
    key(&pt, "HG", PARSE_BOOL, &hg, -1);
    key(&pt, "NONE", PARSE_BOOL, &none, -1);
    if (!parse_keys(a, &pt)) return CMD_USAGE;
    if (sl < 0 && hg < 0 && none < 0) {
        uint32_t flags = 0;
        const int rv = dsw_stk_mode_get(on_unit, &flags);
        if (rv < 0) {
            printk("ERROR: dsw_stk_mode_get returns %s\n", errtext(rv));
            return CMD_FAIL;
        }
        _report_flags(on_unit, -1, flags);
        return CMD_OK;
    }
    uint32_t flags = 0;
    if (none > 0) flags |= DSW_STK_NONE;
    if (sl > 0) flags |= DSW_STK_SL;
    if (hg > 0) flags |= DSW_STK_HG;
    const int rv = dsw_stk_mode_set(on_unit, flags);
    if (rv < 0) {
        printk("ERROR: dsw_stk_mode_set returns: %s\n", errtext(rv));
        printk("   Unit %d. Flags: 0x%x\n", on_unit, flags);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_stk_port_set(int unit, args_t *a) {
    int on_unit = unit, port = -1;
    int capable = 0, enable = 1, inactive = 0, simplex = 0, duplex = 0, internal = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Unit", PARSE_INT, &on_unit, unit);
    key(&pt, "Port", PARSE_INT, &port, -1);
    key(&pt, "Capable", PARSE_BOOL, &capable, 0);
    key(&pt, "Enable", PARSE_BOOL, &enable, 1);
    key(&pt, "Inactive", PARSE_BOOL, &inactive, 0);
    key(&pt, "Simplex", PARSE_BOOL, &simplex, 0);
    key(&pt, "Duplex", PARSE_BOOL, &duplex, 0);
    key(&pt, "Internal", PARSE_BOOL, &internal, 0);
    if (!parse_keys(a, &pt)) return CMD_USAGE;
    if (port < 0) {
        printk("ERROR: Must specify port number > 0\n");
        return CMD_USAGE;
    }
    uint32_t flags = 0;
    if (capable) flags |= DSW_STK_CAPABLE;
    if (enable) flags |= DSW_STK_ENABLE;
    if (inactive) flags |= DSW_STK_INACTIVE;
    if (simplex) flags |= DSW_STK_SIMPLEX;
    if (duplex) flags |= DSW_STK_DUPLEX;
    if (internal) flags |= DSW_STK_INTERNAL;
    const int rv = dsw_stk_port_set(on_unit, port, flags);
    if (rv < 0) {
        printk("ERROR: stk_port_set unit %d port %d flags 0x%x: %s\n", on_unit, port, flags,
               errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_stk_port_get(int unit, args_t *a) {
    int on_unit = unit, port = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Unit", PARSE_INT, &on_unit, unit);
    key(&pt, "Port", PARSE_INT, &port, -1);
    if (!parse_keys(a, &pt)) return CMD_USAGE;
    if (port >= 0) {
        if (on_unit < 0) {
            printk("ERROR: Can't specify port with unit < 0\n");
            return CMD_FAIL;
        }
        return report_port(on_unit, port);
    }
    const int first = on_unit < 0 ? 0 : on_unit;
    const int last = on_unit < 0 ? soc_ndev - 1 : on_unit;
    for (int u = first; u <= last; u++) {
        pbmp_t stack{}, inactive{};
        const int rv = dsw_stk_pbmp_get(u, &stack, &inactive);
        if (rv < 0) {
            printk("ERROR: stk_pbmp_get unit %d: %s\n", u, errtext(rv));
            return CMD_FAIL;
        }
        for (int p = 0; p < 64; p++) {
            if (!soc_pbmp_member(stack, p)) continue;
            if (report_port(u, p) != CMD_OK) return CMD_FAIL;
        }
    }
    return CMD_OK;
}

cmd_result_t cmd_stkmode(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (args_left(a) == 0) {
        int modid = 0, count = 1, hops = 0;
        int rv = dsw_stk_modid_get(unit, &modid);
        if (rv < 0) {
            printk("%s: ERROR: dsw_stk_modid_get: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        if (dsw_stk_modid_count(unit, &count) < 0) count = 1;
        const bool sl_mode = (SOC_CONTROL(unit)->soc_flags & SOC_F_SL_MODE) != 0;
        if (dsw_stk_sl_simplex_count_get(unit, &hops) < 0) hops = 0;
        if (count == 1) {
            printk("%s: unit %d: module id %d\n", cmd, unit, modid);
        } else {
            printk("%s: unit %d: module id %d (uses %d module ids)\n", cmd, unit, modid, count);
        }
        if (sl_mode || hops != 0) {
            printk("%s: unit %d: SL mode %s, simplex hop count %d, Vadur/SL\n", cmd, unit,
                   sl_mode ? "on" : "off", hops);
        }
        return CMD_OK;
    }
    // The two port bitmaps are accepted and kept for the one command; nothing applies them.
    int modid = -1, clear = -1, hops = -1;
    pbmp_t simplex{}, duplex{};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Modid", PARSE_INT, &modid, -1);
    key(&pt, "ModPortClear", PARSE_BOOL, &clear, -1);
    key(&pt, "SLCount", PARSE_INT, &hops, -1);
    parse_table_add(&pt, "SimplexPorts", PARSE_PBMP, nullptr, &simplex, nullptr);
    parse_table_add(&pt, "DuplexPorts", PARSE_PBMP, nullptr, &duplex, nullptr);
    if (!parseArgsOk(a, &pt, cmd, "%s: Invalid argument: %s\n")) return CMD_FAIL;
    parse_arg_eq_done(&pt);
    if (modid >= 0) {
        const int rv = dsw_stk_modid_set(unit, modid);
        if (rv < 0) {
            printk("%s: ERROR: dsw_stk_modid_set: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
    }
    if (clear > 0) {
        const int rv = dsw_stk_modport_clear_all(unit);
        if (rv < 0) {
            printk("%s: ERROR: dsw_stk_modport_clear_all: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
    }
    if (hops >= 0) {
        const int rv = dsw_stk_sl_simplex_count_set(unit, hops);
        if (rv < 0) {
            printk("%s: ERROR: dsw_stk_sl_simplex_count_set: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}
