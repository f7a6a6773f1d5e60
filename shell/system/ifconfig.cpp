// The chip shell's interface command "IFConfig" (see ifconfig.h).
#include "shell/system/ifconfig.h"

#include <cstring>
#include <strings.h>

#include "diag/core/netif.h"
#include "host/os/net/inet.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/util.h"
#include "soc/drv/control.h"

const char cmd_if_config_usage[] =
    "Parameters: [<ifnum> [up|down [<option>=<value> ...]]]\n"
    "\tWith no parameters, all current interfaces are listed. If only\n"
    "\tan interface name is specified, information on that interface is\n"
    "\tlisted. If, \"up\", or, \"down\", is specified, the interface is\n"
    "\tactivated or de-activated.\n"
    "\tValue options are:\n"
    "\t  MACaddress=<address>  - MAC address for interface\n"
    "\t  VLan=<vlanid>         - VLAN id for interface\n"
    "\t  IPaddress=<address>   - IP address associated with interface\n"
    "\t  SubNetMask=<value>    - Subnet mask associated with interface\n"
    "\t  HostName=<name>       - Host name associated with interface\n"
    "\t  GateWay=<adress>      - Default gateway\n";

namespace {

if_config_entry_t *if_table[SOC_MAX_NUM_DEVICES];

void showEntry(int unit, const if_config_entry_t &e, int with_down) {
    if (e.end != nullptr) {
        char mac[18], ip[24];
        format_macaddr(mac, e.mac);
        format_ipaddr_mask(ip, e.ip, e.netmask);
        printk("unit %d interface %s%d: mac %s ip %s\n", unit, "sc", e.ifnum, mac, ip);
    } else if (with_down) {
        printk("unit %d interface %d: down\n", unit, e.ifnum);
    }
}

void showUnit(int unit, int ifnum, int with_down) {
    const if_config_entry_t *t = if_table[unit];
    if (t == nullptr) return;
    for (int i = 0; i < IF_CONFIG_MAX; ++i) {
        if (ifnum >= 0 && i != ifnum) continue;
        if_config_entry_t e = t[i];
        e.ifnum = i;
        showEntry(unit, e, with_down);
    }
}

}  // namespace

if_config_entry_t *if_config_table(int unit) {
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? if_table[unit] : nullptr;
}

void if_config_show(int unit, int ifnum, int with_down) {
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES && soc_control[unit] != nullptr) {
        showUnit(unit, ifnum, with_down);
        return;
    }
    for (int u = 0; u < SOC_MAX_NUM_DEVICES; ++u) {
        if (soc_control[u] != nullptr) showUnit(u, ifnum, with_down);
    }
}

int if_config_parse_options(int unit, if_config_entry_t *entry, args_t *a) {
    uint8_t mac[6];
    std::memcpy(mac, entry->mac, 6);
    int vlan = entry->vlan;
    uint32_t ip = entry->ip, gateway = entry->gateway, netmask = entry->netmask;
    char *host = nullptr;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "MACaddress", PARSE_MACADDR, mac, mac, nullptr);
    parse_table_add(&pt, "VLan", PARSE_INT, reinterpret_cast<void *>(intptr_t(vlan)), &vlan,
                    nullptr);
    parse_table_add(&pt, "IPaddress", PARSE_IPADDR, reinterpret_cast<void *>(uintptr_t(ip)), &ip,
                    nullptr);
    parse_table_add(&pt, "GateWay", PARSE_IPADDR, reinterpret_cast<void *>(uintptr_t(gateway)),
                    &gateway, nullptr);
    parse_table_add(&pt, "SubNetMask", PARSE_IPADDR, reinterpret_cast<void *>(uintptr_t(netmask)),
                    &netmask, nullptr);
    parse_table_add(&pt, "HostName", PARSE_STRING,
                    const_cast<char *>(entry->host != nullptr ? entry->host : ""), &host, nullptr);
    const bool bad = parse_arg_eq(a, &pt) < 0 || args_left(a) > 0;
    if (!bad) {
        std::memcpy(entry->mac, mac, 6);
        entry->vlan = vlan;
        entry->ip = ip;
        entry->gateway = gateway;
        entry->netmask = netmask;
        const char *text = host != nullptr ? host : "";
        if (entry->host == nullptr || std::strcmp(entry->host, text) != 0) {
            char *copy = static_cast<char *>(sal_alloc(unsigned(std::strlen(text) + 1), "if_host"));
            if (copy != nullptr) {
                std::strcpy(copy, text);
                if (entry->host != nullptr) sal_free(entry->host);
                entry->host = copy;
            }
        }
    }
    parse_arg_eq_done(&pt);
    return bad ? CMD_USAGE : 0;
}

cmd_result_t cmd_if_config(int unit, args_t *a) {
    const char *cmd = a->arg_command != nullptr ? a->arg_command : "IFConfig";
    const char *word = args_next(a);
    if (word == nullptr) {
        if_config_show(unit, -1, 0);
        return CMD_OK;
    }
    if (!isint(word)) {
        printk("%s: Invalid interface number: %s\n", cmd, word);
        return CMD_FAIL;
    }
    const int n = parse_integer(word);
    if (n < 0 || n >= IF_CONFIG_MAX) {
        printk("%s: ERROR: Interface # too high, only permitted %d\n", cmd, IF_CONFIG_MAX);
        return CMD_FAIL;
    }
    const char *what = args_next(a);
    if (what == nullptr) {
        if_config_show(unit, n, 1);
        return CMD_OK;
    }
    if_config_entry_t scratch{};
    if_config_entry_t *table = if_config_table(unit);
    if_config_entry_t *entry = table != nullptr ? &table[n] : &scratch;
    entry->name = "sc";
    entry->ifnum = n;

    if (strcasecmp(what, "up") == 0) {
        if (entry->end != nullptr) {
            printk("%s: ERROR: Interface %d already running\n", cmd, n);
            return CMD_FAIL;
        }
        const int parsed = if_config_parse_options(unit, entry, a);
        if (parsed != 0) {
            if (entry == &scratch && scratch.host != nullptr) sal_free(scratch.host);
            return parsed;
        }
        END_OBJ *end = sal_if_config(cmd, unit, "sc", n, entry->host, entry->mac, entry->vlan,
                                     entry->ip, entry->netmask);
        if (end == nullptr) {
            if (entry == &scratch && scratch.host != nullptr) sal_free(scratch.host);
            return CMD_FAIL;
        }
        entry->end = end;
        if (table == nullptr) {
            const unsigned size = sizeof(if_config_entry_t) * IF_CONFIG_MAX;
            table = static_cast<if_config_entry_t *>(sal_alloc(size, "if_table"));
            if (table == nullptr) {
                printk("%s: ERROR: cannot allocate interface table\n", cmd);
                // The interface stays up without a slot to hold it: take it down again.
                sal_if_deconfig(cmd, end, "sc", n);
                if (scratch.host != nullptr) sal_free(scratch.host);
                return CMD_FAIL;
            }
            std::memset(table, 0, size);
            table[n] = scratch;
            if_table[unit] = table;
            entry = &table[n];
        }
        if (entry->gateway != 0) {
            char gw[16];
            format_ipaddr(gw, entry->gateway);
            if (routeAdd("0.0.0.0", gw) != OK) {
                printk("Warning: Failed to add default route gatway = %s\n", gw);
            }
        }
        return CMD_OK;
    }
    if (strcasecmp(what, "down") == 0) {
        if (entry->end == nullptr) {
            printk("%s: Interface %d not running\n", cmd, n);
            return CMD_FAIL;
        }
        if (sal_if_deconfig(cmd, entry->end, "sc", n) != 0) return CMD_FAIL;
        entry->end = nullptr;
        return CMD_OK;
    }
    printk("%s: ERROR: Invalid option %s: [up|down] expected\n", cmd, what);
    return CMD_USAGE;
}

void if_config_reset() {
    for (auto &t : if_table) {
        if (t == nullptr) continue;
        for (int i = 0; i < IF_CONFIG_MAX; ++i) {
            if (t[i].host != nullptr) sal_free(t[i].host);
        }
        sal_free(t);
        t = nullptr;
    }
}
