// Auth: port-based network access control from the shell: the module's start and stop, the
// ports' uncontrolled, blocked and authorized states, and the switch's own MAC addresses that
// stay reachable on unauthorized ports.
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/l2/l2.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/property.h"

extern const char auth_esw_cmd_usage[] =
    "Usages:\n"
    "\tauth init\n"
    "\t       - Init auth function\n"
    "\tauth detach\n"
    "\t       - Detach auth function\n"
    "\tauth mac init\n"
    "\t       - Add switch mac address from config to all ports\n"
    "\tauth mac add  [PortBitMap = <pbmp>] [MACaddress=<address>]\n"
    "\t       - Add switch mac address\n"
    "\tauth mac del  [PortBitMap = <pbmp>] [MACaddress=<address>]\n"
    "\t       - Delete switch mac address\n"
    "\tauth mac clear  [PortBitMap = <pbmp>]\n"
    "\t       - Clear all switch mac addresses\n"
    "\tauth block [PortBitMap = <pbmp>] [IngressOnly=true|false]\n"
    "\t       - Block traffic for all directions or ingress direction only\n"
    "\tauth unblock [PortBitMap = <pbmp>]\n"
    "\t       - All traffic allowed, ports in uncontrolled state\n"
    "\tauth enable [PortBitMap = <pbmp>] [LearnEnable=true|false]\n"
    "\t            [IgnorLink=true|false]\n"
    "\t       - Authorized ports to allow traffic\n"
    "\tauth disable [PortBitMap = <pbmp>]\n"
    "\t       - Put ports back in block state\n"
    "\tauth show\n"
    "\t       - Show ports access state\n";

namespace {

// Access mode words of dsw_auth_mode_set and dsw_auth_mode_get.
constexpr uint32_t kUncontrolled = 0x1, kUnauth = 0x2, kAuth = 0x4, kBlockIn = 0x8,
                   kBlockBoth = 0x10, kLearn = 0x20, kIgnoreLink = 0x40, kIgnoreViolation = 0x80;

// The port bitmap and MAC address kept between Auth commands: one pair for the program, shared
// by every shell thread without a lock.
pbmp_t auth_pbmp;
uint8_t auth_mac[6];

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// The kept bitmap narrowed, for good, to the unit's Ethernet ports.
void narrow(int unit) {
    const pbmp_t &e = SOC_INFO(unit).ether.bitmap;
    auth_pbmp.pbits[0] &= e.pbits[0];
    auth_pbmp.pbits[1] &= e.pbits[1];
}

cmd_result_t port_fail(const char *cmd, const char *sub, int unit, int port, int rv) {
    printk("ERROR: %s %s port %s failed: %s\n", cmd, sub, SOC_PORT_NAME(unit, port), errtext(rv));
    return CMD_FAIL;
}

void mac_text(char *buf, const uint8_t mac[6]) {
    format_macaddr(buf, mac);
}

cmd_result_t mac_init(int unit, const char *cmd, const char *sub) {
    const char *text = soc_property_get_str(unit, "station_mac_address");
    if (text == nullptr) {
        printk("station_mac_address not set\n");
        return CMD_FAIL;
    }
    // A half-read address is never added to every port.
    if (parse_macaddr(text, auth_mac) != 0) {
        printk("%s: ERROR: %s\n", cmd, errtext(SOC_E_PARAM));
        return CMD_FAIL;
    }
    const int rv = dsw_auth_mac_add(unit, -1, auth_mac);
    if (rv < 0) {
        printk("ERROR: %s %s failed: %s\n", cmd, sub, errtext(rv));
        return CMD_FAIL;
    }
    char shown[18];
    mac_text(shown, auth_mac);
    printk("All ports set to MAC address %s\n", shown);
    return CMD_OK;
}

// mac add, del and clear over the kept bitmap.
cmd_result_t mac_ports(int unit, args_t *a, const char *cmd, const char *sub) {
    const bool add = strcasecmp(sub, "add") == 0, del = strcasecmp(sub, "del") == 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &auth_pbmp);
    if (add || del) key(&pt, "Mac", PARSE_MACADDR, auth_mac);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    narrow(unit);
    char shown[18];
    mac_text(shown, auth_mac);
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(auth_pbmp, p)) continue;
        const int rv = add   ? dsw_auth_mac_add(unit, p, auth_mac)
                       : del ? dsw_auth_mac_delete(unit, p, auth_mac)
                             : dsw_auth_mac_delete_all(unit, p);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        if (add) {
            printk("port %s MAC address %s set.\n", SOC_PORT_NAME(unit, p), shown);
        } else if (del) {
            printk("port %s MAC address %s deleted.\n", SOC_PORT_NAME(unit, p), shown);
        } else {
            printk("port %s all MAC addresses deleted.\n", SOC_PORT_NAME(unit, p));
        }
    }
    return CMD_OK;
}

// block, unblock, enable and disable: one mode word for every port of the kept bitmap.
cmd_result_t mode_ports(int unit, args_t *a, const char *cmd, const char *sub) {
    const bool block = strcasecmp(sub, "block") == 0, enable = strcasecmp(sub, "enable") == 0;
    const bool unblock = strcasecmp(sub, "unblock") == 0;
    int ingress = 0, learn = 0, ignore_link = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &auth_pbmp);
    if (block) key(&pt, "IngressOnly", PARSE_BOOL, &ingress);
    if (enable) {
        key(&pt, "LearnEnable", PARSE_BOOL, &learn);
        key(&pt, "IgnorLink", PARSE_BOOL, &ignore_link);
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    narrow(unit);
    uint32_t mode = kUnauth | kBlockBoth;  // block and disable
    if (block && ingress) mode = kUnauth | kBlockIn;
    if (unblock) mode = kUncontrolled;
    if (enable) mode = kAuth | (learn ? kLearn : 0) | (ignore_link ? kIgnoreLink : 0);
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(auth_pbmp, p)) continue;
        const int rv = dsw_auth_mode_set(unit, p, mode);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        const char *name = SOC_PORT_NAME(unit, p);
        if (block) {
            printk("port %s blocked in %s direction(s).\n", name, ingress ? "ingress" : "all");
        } else if (unblock) {
            printk("port %s unblock - all traffic allowed now.\n", name);
        } else if (enable) {
            printk("port %s authorization enabled.\n", name);
        } else {
            printk("port %s authorization disable - no traffic allowed.\n", name);
        }
    }
    return CMD_OK;
}

cmd_result_t show(int unit, const char *cmd, const char *sub) {
    const soc_ptype_t &e = SOC_INFO(unit).ether;
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(e.bitmap, p)) continue;
        uint32_t mode = 0;
        const int rv = dsw_auth_mode_get(unit, p, &mode);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        const char *name = SOC_PORT_NAME(unit, p);
        if (mode & kUncontrolled) {
            printk("port %s in uncontrolled state.\n", name);
        } else if (mode & kUnauth) {
            printk("port %s is unauthorized for %s direction(s).\n", name,
                   (mode & kBlockIn) ? "ingress" : "all");
        } else if (!(mode & (kLearn | kIgnoreLink | kIgnoreViolation))) {
            printk("port %s is authorized.\n", name);
        } else {
            printk("port %s is authorized with condition(s) %s%s%s\n", name,
                   (mode & kLearn) ? "L2LEARN " : "", (mode & kIgnoreLink) ? "IGNORE_LINK " : "",
                   (mode & kIgnoreViolation) ? "IGNORE_VIOLATION " : "");
        }
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_esw_auth(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (fabric_guard(unit, a)) return CMD_OK;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (strcasecmp(sub, "mac") == 0) {
        sub = args_next(a);
        if (sub == nullptr) return CMD_USAGE;
        if (strcasecmp(sub, "init") == 0) return mac_init(unit, cmd, sub);
        if (strcasecmp(sub, "add") == 0 || strcasecmp(sub, "del") == 0 ||
            strcasecmp(sub, "clear") == 0)
            return mac_ports(unit, a, cmd, sub);
        // Any other word after mac is taken as a form of its own ("auth mac show").
    }
    if (strcasecmp(sub, "block") == 0 || strcasecmp(sub, "unblock") == 0 ||
        strcasecmp(sub, "enable") == 0 || strcasecmp(sub, "disable") == 0)
        return mode_ports(unit, a, cmd, sub);
    if (strcasecmp(sub, "init") == 0) {
        const int rv = dsw_auth_init(unit);
        if (rv < 0) printk("%s: error initializing: %s\n", cmd, errtext(rv));
        return CMD_OK;
    }
    if (strcasecmp(sub, "detach") == 0) {
        const int rv = dsw_auth_detach(unit);
        if (rv < 0) {
            printk("ERROR: %s %s failed: %s\n", cmd, sub, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "show") == 0) return show(unit, cmd, sub);
    return CMD_USAGE;
}
