// STG: spanning-tree groups from the shell: create, destroy, show, VLAN moves, port states and
// the default group.
#include "shell/command_handlers.h"
#include "shell/l2/stg.h"

#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/port/port_modes.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"

extern const char if_esw_stg_usage[] =
    "Usages:\n"
    "\t  stg create [<id>]            - Create a STG; optionally specify ID\n"
    "\t  stg destroy <id>             - Destroy a STG\n"
    "\t  stg show [<id>]              - List STG(s)\n"
    "\t  stg add <id> <vlan_id> [...]     - Add VLAN(s) to a STG\n"
    "\t  stg remove <id> <vlan_id> [...]  - Remove VLAN(s) from a STG\n"
    "\t  stg stp                      - Get span tree state, all ports/STGs\n"
    "\t  stg stp <id>                 - Get span tree state of ports in STG\n"
    "\t  stg stp <id> <pbmp> <state>  - Set span tree state of ports in STG\n"
    "\t                                 (disable/block/listen/learn/forward)\n"
    "\t  stg default [<id>]           - Show or set the default STG\n";

namespace {

constexpr int kStpStates = 5;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

bool member(const pbmp_t &p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}

cmd_result_t api_fail(const char *cmd, int rv) {
    printk("%s: ERROR: %s\n", cmd, errtext(rv));
    return CMD_FAIL;
}

// Every group of the unit under "STG %d:", or with its VLAN line first.
cmd_result_t show_all(int unit, const char *cmd, bool vlans) {
    int *list = nullptr;
    int count = 0;
    int rv = dsw_stg_list(unit, &list, &count);
    if (rv < 0) return api_fail(cmd, rv);
    for (int i = 0; i < count; i++) {
        if (vlans) {
            rv = do_show_stg_vlans(unit, list[i]);
        } else {
            printk("STG %d:\n", list[i]);
            rv = 0;
        }
        if (rv >= 0) rv = do_show_stg_stp(unit, list[i]);
        if (rv < 0) {
            dsw_stg_list_destroy(unit, list, count);
            return api_fail(cmd, rv);
        }
    }
    dsw_stg_list_destroy(unit, list, count);
    return CMD_OK;
}

}  // namespace

int do_show_stg_vlans(int unit, int stg) {
    dsw_vlan_t *vlans = nullptr;
    int count = 0;
    const int rv = dsw_stg_vlan_list(unit, stg, &vlans, &count);
    if (rv < 0) {
        printk("Error listing STG %d: %s\n", stg, errtext(rv));
        return rv;
    }
    printk("STG %d: contains %d VLAN%s%s", stg, count, count == 1 ? "" : "s",
           count != 0 ? " (" : "");
    for (int i = 0; i < count;) {
        int last = i;
        while (last + 1 < count && vlans[last + 1] == vlans[last] + 1) last++;
        printk("%s%d", i == 0 ? "" : ",", vlans[i]);
        if (last > i) printk("-%d", vlans[last]);
        i = last + 1;
    }
    printk("%s\n", count != 0 ? ")" : "");
    dsw_stg_vlan_list_destroy(unit, vlans, count);
    return 0;
}

int do_show_stg_stp(int unit, int stg) {
    pbmp_t by_state[kStpStates] = {};
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int p = ports.min; p >= 0 && p <= ports.max; p++) {
        if (!member(ports.bitmap, p)) continue;
        int state = 0;
        const int rv = dsw_stg_stp_get(unit, stg, p, &state);
        if (rv < 0) return rv;
        if (state >= 0 && state < kStpStates) by_state[state].pbits[p / 32] |= 1u << (p % 32);
    }
    for (int s = 0; s < kStpStates; s++) {
        if (by_state[s].pbits[0] == 0 && by_state[s].pbits[1] == 0) continue;
        char names[FORMAT_PBMP_MAX];
        format_pbmp(unit, names, sizeof names, by_state[s]);
        printk("  %7s: %s\n", forward_mode[s], names);
    }
    return 0;
}

cmd_result_t if_esw_stg(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    int rv = 0;
    if (strcasecmp(sub, "create") == 0) {
        const char *word = args_next(a);
        int stg = word != nullptr ? parse_integer(word) : -1;
        if (stg == -1) {
            rv = dsw_stg_create(unit, &stg);
            if (rv >= 0) printk("Created spanning tree group %d\n", stg);
        } else {
            rv = dsw_stg_create_id(unit, stg);
        }
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (strcasecmp(sub, "destroy") == 0) {
        const char *word = args_next(a);
        if (word == nullptr) return CMD_USAGE;
        rv = dsw_stg_destroy(unit, parse_integer(word));
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (strcasecmp(sub, "show") == 0) {
        const char *word = args_next(a);
        if (word == nullptr) return show_all(unit, cmd, true);
        return do_show_stg_vlans(unit, parse_integer(word)) < 0 ? CMD_FAIL : CMD_OK;
    }
    if (strcasecmp(sub, "add") == 0 || strcasecmp(sub, "remove") == 0) {
        const bool add = strcasecmp(sub, "add") == 0;
        const char *word = args_next(a);
        if (word == nullptr) return CMD_USAGE;
        const int stg = parse_integer(word);
        while ((word = args_next(a)) != nullptr) {
            const dsw_vlan_t vlan = dsw_vlan_t(parse_integer(word) & 0xffff);
            rv = add ? dsw_stg_vlan_add(unit, stg, vlan) : dsw_stg_vlan_remove(unit, stg, vlan);
            if (rv < 0) return api_fail(cmd, rv);
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "stp") == 0) {
        const char *word = args_next(a);
        if (word == nullptr) return show_all(unit, cmd, false);
        const int stg = parse_integer(word);
        const char *bitmap = args_next(a);
        if (bitmap == nullptr) {
            printk("STG %d:\n", stg);
            rv = do_show_stg_stp(unit, stg);
            return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
        }
        pbmp_t pbmp;
        if (parse_pbmp(unit, bitmap, &pbmp) < 0) return CMD_USAGE;
        const char *state_word = args_next(a);
        if (state_word == nullptr) return CMD_USAGE;
        int state = -1;
        for (int s = 0; s < kStpStates && state < 0; s++)
            if (parse_cmp(forward_mode[s], state_word, '\0')) state = s;
        if (state < 0) return CMD_USAGE;
        const pbmp_t &front = SOC_INFO(unit).port.bitmap;
        for (int p = 0; p < 64; p++) {
            if (!member(pbmp, p) || !member(front, p)) continue;
            rv = dsw_stg_stp_set(unit, stg, p, state);
            if (rv < 0) return api_fail(cmd, rv);
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "default") == 0) {
        const char *word = args_next(a);
        int stg = word != nullptr ? parse_integer(word) : -1;
        if (stg == -1) {
            rv = dsw_stg_default_get(unit, &stg);
            if (rv < 0) return api_fail(cmd, rv);
            printk("Default STG is %d\n", stg);
        } else {
            rv = dsw_stg_default_set(unit, stg);
            if (rv < 0) return api_fail(cmd, rv);
            printk("Default STG set to %d\n", stg);
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}
