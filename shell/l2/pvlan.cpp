// PVlan: the default VLAN of ports from the shell: show, set and disable.
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/property.h"

extern const char if_esw_pvlan_usage[] =
    "Usages:\n"
    "\t  pvlan show <pbmp>\n"
    "\t        - Show PVLAN info for these ports.\n"
    "\t  pvlan disable <pbmp>\n"
    "\t        - Disable default VLAN tagging for a port\n"
    "\n"
    "\t  pvlan set <pbmp> <vid>\n"
    "\t        - Set default VLAN tag for port(s)\n"
    "\t          Port bitmaps are read from the VTABLE entry for the VID.\n"
    "\t          <vid> must have been created and all ports in <pbmp> must\n"
    "\t          belong to that VLAN.\n";

namespace {

constexpr int kNoDefaultVlan = 0x1000;  // one above the largest VLAN: the port has none

}  // namespace

cmd_result_t if_esw_pvlan(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (SOC_INFO(unit).driver_group == 4) {
        soc_cm_debug(0x200000, "%s: command unsupported on %s\n", cmd, soc_dev_name(unit));
        args_discard(a);
        return CMD_OK;
    }
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) sub = "show";
    const pbmp_t front = SOC_INFO(unit).port.bitmap;
    pbmp_t pbmp = front;
    const char *word = args_next(a);
    if (word != nullptr) {
        if (parse_pbmp(unit, word, &pbmp) < 0) {
            printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, word);
            return CMD_FAIL;
        }
        pbmp.pbits[0] &= front.pbits[0];
        pbmp.pbits[1] &= front.pbits[1];
    }
    auto member = [&](int p) { return ((pbmp.pbits[p / 32] >> (p % 32)) & 1u) != 0; };
    int vlan;
    if (strcasecmp(sub, "show") == 0) {
        for (int p = 0; p < 64; p++) {
            if (!member(p)) continue;
            dsw_vlan_t vid = 0;
            const int rv = dsw_port_untagged_vlan_get(unit, p, &vid);
            if (rv < 0) {
                printk("Error retrieving info for port %s: %s\n", SOC_PORT_NAME(unit, p),
                       _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            printk("Port %s default VLAN is %d%s\n", SOC_PORT_NAME(unit, p), vid,
                   vid == kNoDefaultVlan ? " (disabled)" : "");
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "set") == 0) {
        const char *vid_word = args_next(a);
        if (vid_word == nullptr) {
            printk("Missing VID for set.\n");
            return CMD_USAGE;
        }
        // A word that is no integer sets nothing (never VLAN 0 on every port given).
        if (!isint(vid_word)) return CMD_USAGE;
        vlan = sal_ctoi(vid_word, nullptr) & 0xffff;
    } else if (strcasecmp(sub, "disable") == 0) {
        vlan = kNoDefaultVlan;
    } else {
        return CMD_USAGE;
    }
    for (int p = 0; p < 64; p++) {
        if (!member(p)) continue;
        const int rv = dsw_port_untagged_vlan_set(unit, p, dsw_vlan_t(vlan));
        if (rv < 0) {
            printk("Error setting port %s default VLAN to %d: %s\n", SOC_PORT_NAME(unit, p), vlan,
                   _shr_errmsg_text(rv));
            if (rv == -7 || rv == -15)
                printk(
                    "VLAN %d must be created and contain the ports before being used for port "
                    "default VLAN.\n",
                    vlan);
            break;
        }
    }
    // As the command always did: set and disable succeed after a port's failure is printed.
    return CMD_OK;
}
