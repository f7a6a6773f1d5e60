// The small L2 commands: BPDU (the BPDU address slots), MCAST (L2 multicast entries and their
// ports), AGE (the hardware age timer) and L2MODE (the L2 table's notification thread).
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/l2/l2.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/l2xmsg.h"
#include "soc/property.h"

extern const char if_esw_bpdu_usage[] =
    "Usages:\n"
    "\t  bpdu add [Index=<n>] [MACaddress=<mac>]\n"
    "\t        - Add BPDU addresses by index\n"
    "\t  bpdu del [Index=<n>]\n"
    "\t        - Delete BPDU address by index\n"
    "\t  bpdu show \n"
    "\t        - Show BPDU addresses and index range\n";

extern const char if_esw_mcast_usage[] =
    "Usages:\n"
    "\t  mcast add <MACaddress>=<val> <Vlanid>=<val> <Cos>=<val>\n"
    "\t            <PortBitMap>=<val> <UntagBitMap>=<val> Index=<val>\n"
    "\t  mcast delete <MACaddress>=<val> <Vlanid>=<val>\n"
    "\t  mcast join <MACaddress>=<val> <Vlanid>=<val> <PortBitMap>=<val>\n"
    "\t  mcast leave <MACaddress>=<val> <Vlanid>=<val> <PortBitMap>=<val>\n"
    "\t  mcast padd <MACaddress>=<val> <Vlanid>=<val> <PortBitMap>=<val>\n"
    "\t  mcast premove <MACaddress>=<val> <Vlanid>=<val> <PortBitMap>=<val>\n";

extern const char cmd_esw_age_usage[] =
    "Parameters:  [<seconds>]\n"
    "\t   Set the hardware age timer to the indicated number of seconds.\n"
    "\t   With no parameter, displays current value.\n"
    "\t   Setting to 0 disables hardware aging\n";

extern const char l2mode_usage[] =
    "Parameters: [off] [Interval=<interval>]\n"
    "\tStarts the L2 shadow table update thread running every <interval>\n"
    "\tmicroseconds.  The task reads the entire L2 table and issues updates\n"
    "\tto the L2 shadow table and associated callbacks.  If <interval> is 0,\n"
    "\tstops the task.  If <interval> is omitted, prints current setting.\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// The remembered values of BPDU and MCAST: one set for the program, without a lock.
struct BpduArgs {
    bool set = false;
    int index = 0;
    uint8_t mac[6] = {};
};
BpduArgs bpdu_args;

struct McastArgs {
    bool set = false;
    uint8_t mac[6] = {};
    int vlan = 1;
    int cos = 0;
    pbmp_t pbmp = {};
    pbmp_t ubmp = {};
    int index = -1;
};
McastArgs mcast_args;

}  // namespace

// The fabric chips (VED5670, ROV5675) have no L2 table of their own.
bool fabric_guard(int unit, args_t *a) {
    const int group = SOC_INFO(unit).driver_group;
    if (group != 4 && group != 9) return false;
    soc_cm_debug(0x200000, "%s: command unsupported on %s\n", a->arg_command, soc_dev_name(unit));
    args_discard(a);
    return true;
}

cmd_result_t if_esw_bpdu(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    BpduArgs &r = bpdu_args;
    if (!r.set) {
        r.set = true;
        r.mac[5] = 1;
    }
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const bool add = strcasecmp(sub, "add") == 0 || strcmp(sub, "+") == 0;
    const bool del = strcasecmp(sub, "del") == 0 || strcmp(sub, "-") == 0;
    if (add || del) {
        parse_table_t pt;
        parse_table_init(unit, &pt);
        key(&pt, "Index", PARSE_INT, &r.index);
        if (add) key(&pt, "MACaddress", PARSE_MACADDR, r.mac);
        cmd_result_t result;
        if (!parseEndOk(a, &pt, &result)) return result;
        uint8_t zero[6] = {};
        const int rv = dsw_l2_bpdu_set(unit, r.index, add ? r.mac : zero);
        if (rv != 0) {
            printk("%s ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "show") == 0 || strcmp(sub, "-d") == 0) {
        const int n = dsw_l2_bpdu_count(unit);
        printk("unit %d has %d BPDU entries\n", unit, n);
        for (int i = 0; i < n; i++) {
            uint8_t mac[6] = {};
            const int rv = dsw_l2_bpdu_get(unit, i, mac);
            if (rv != 0) {
                printk("%s ERROR: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            char text[18];
            format_macaddr(text, mac);
            printk("\tBPDU %d: %s\n", i, text);
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

cmd_result_t if_esw_mcast(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    McastArgs &r = mcast_args;
    if (!r.set) {
        r.set = true;
        const uint8_t first[6] = {1, 0, 0, 0, 0, 1};
        memcpy(r.mac, first, 6);
    }
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    r.pbmp.pbits[0] &= all.pbits[0];
    r.pbmp.pbits[1] &= all.pbits[1];
    if (strcasecmp(sub, "init") == 0) {
        const int rv = dsw_mcast_init(unit);
        if (rv < 0) {
            printk("ERROR: %s\n", errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    const bool add = strcasecmp(sub, "add") == 0;
    const bool del = strncasecmp(sub, "del", 3) == 0;
    const bool join = strcasecmp(sub, "join") == 0, leave = strcasecmp(sub, "leave") == 0;
    const bool padd = strcasecmp(sub, "padd") == 0, premove = strcasecmp(sub, "premove") == 0;
    if (!add && !del && !join && !leave && !padd && !premove) return CMD_USAGE;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "MACaddress", PARSE_MACADDR, r.mac);
    key(&pt, "Vlanid", PARSE_HEX, &r.vlan);
    if (add) key(&pt, "Cos", PARSE_INT, &r.cos);
    if (!del) key(&pt, "PortBitMap", PARSE_PBMP, &r.pbmp);
    if (add || padd) key(&pt, "UntagBitMap", PARSE_PBMP, &r.ubmp);
    if (add) key(&pt, "Index", PARSE_INT, &r.index);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const dsw_vlan_t vid = dsw_vlan_t(r.vlan & 0xffff);
    dsw_mcast_addr_t rec;
    dsw_mcast_addr_t_init(&rec, r.mac, vid);
    if (add) {
        rec.cos_dst = r.cos;
        rec.pbmp = r.pbmp;
        rec.ubmp = r.ubmp;
        rec.l2mc_index = r.index;
        const int rv = r.index < 0 ? dsw_mcast_addr_add(unit, &rec)
                                   : dsw_mcast_addr_add_w_l2mcindex(unit, &rec);
        if (rv < 0) {
            printk("dsw_mcast_addr_add failed ERROR: %s\n", errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (del) {
        const int rv = dsw_mcast_addr_remove(unit, r.mac, vid);
        if (rv < 0) {
            printk("dsw_mcast_addr_remove failed ERROR: %s\n", errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (join || leave) {
        for (int p = 0; p < 64; p++) {
            if (((r.pbmp.pbits[p / 32] >> (p % 32)) & 1u) == 0) continue;
            const char *name = SOC_PORT_NAME(unit, p);
            pbmp_t routers = {};
            const int rv = join ? dsw_mcast_join(unit, r.mac, vid, p, &rec, &routers)
                                : dsw_mcast_leave(unit, r.mac, vid, p);
            if (rv < 0) {
                printk("ERROR: %s %s port %s failed: %s\n", cmd, sub, name, errtext(rv));
                return CMD_FAIL;
            }
            if (join && rv == 1)
                printk("port %s added\n", name);
            else if (join && rv == 2)
                printk("port %s updated\n", name);
            else if (leave && rv == 3)
                printk("port %s deleted\n", name);
            else if (leave && rv == 4)
                printk("port %s updated\n", name);
            else if (leave && rv == 5)
                printk("port %s not found\n", name);
            else
                printk("port %s complete, return %d\n", name, rv);
        }
        return CMD_OK;
    }
    rec.pbmp = r.pbmp;
    if (padd) rec.ubmp = r.ubmp;
    const int rv = padd ? dsw_mcast_port_add(unit, &rec) : dsw_mcast_port_remove(unit, &rec);
    if (rv < 0) {
        printk("ERROR: %s %s ports failed: %s\n", cmd, sub, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_esw_age(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (fabric_guard(unit, a)) return CMD_OK;
    const char *word = args_next(a);
    if (word == nullptr) {
        int seconds = 0;
        const int rv = dsw_l2_age_timer_get(unit, &seconds);
        if (rv < 0) {
            printk("%s ERROR: could not get age time: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        printk("Current age timer is %d.\n", seconds);
        return CMD_OK;
    }
    // A word that is no integer changes nothing (it would turn aging off as 0); later words are
    // ignored.
    if (!isint(word)) return CMD_USAGE;
    const int seconds = sal_ctoi(word, nullptr);
    args_discard(a);
    const int rv = dsw_l2_age_timer_set(unit, seconds);
    if (rv < 0) {
        printk("%s ERROR: could not set age time: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    printk("Set age timer to %d. %s\n", seconds, seconds == 0 ? "(disabled)" : "");
    return CMD_OK;
}

cmd_result_t cmd_l2mode(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (fabric_guard(unit, a)) return CMD_OK;
    if (!soc_feature(unit, soc_feature_arl_hashed)) {
        printk("%s: No L2X on this chip\n", cmd);
        return CMD_FAIL;
    }
    int interval = 0;
    if (!soc_l2x_running(unit, nullptr, &interval)) interval = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Interval", PARSE_INT, &interval);
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        parse_eq_format(&pt);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    const int parsed = parse_arg_eq(a, &pt);
    parse_arg_eq_done(&pt);
    if (parsed < 0) {
        printk("%s: Error: Unknown option: %s\n", cmd, args_peek(a));
        return CMD_FAIL;
    }
    const char *word = args_peek(a);
    if (word != nullptr && strcasecmp(word, "off") == 0) {
        args_next(a);
        interval = 0;
    }
    if (args_left(a) > 0) return CMD_USAGE;
    const int rv = interval == 0 ? soc_l2x_stop(unit) : soc_l2x_start(unit, 0, interval);
    if (rv < 0) {
        printk("%s: Error: Could not set L2X mode: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
