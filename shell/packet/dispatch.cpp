// DISPatch: the switch API's unit dispatch from the shell (list, attach, detach, find), small API
// exercises and timing loops, and the custom hooks it registers with the API's custom interface.
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/error.h"
#include "shell/util.h"

cmd_result_t cmd_dispatch(int unit, args_t *a);
void cmd_dispatch_link_notify(int unit, int port, dsw_port_info_t *info);
void cmd_dispatch_l2_notify(int unit, dsw_l2_addr_t *l2addr, int insert, void *user_data);
int custom_handler(int unit, int port, int op, int type, int *data);
int custom_unit_vlan_vector_get(int unit, int *data);
int custom_stat_get(int unit, int port, int sync, uint64_t *values);
int cmd_dispatch_custom_filt(int unit, int port, int op, int type, int *data);

extern const char cmd_dispatch_usage[] =
    "dispatch show: list attached dsw units\n"
    "dispatch attach unit type unit: attach dsw unit\n"
    "dispatch detach unit: detach dsw unit\n"
    "dispatch find type unit [subtype]: find matching dsw unit\n"
    "dispatch vcreate unit vid: dsw_vlan_create(unit, vid)\n"
    "dispatch vdestroy unit vid: dsw_vlan_destroy(unit, vid)\n"
    "dispatch vtime count unit vid: time count calls to vcreate\n"
    "dispatch linkreg unit: register for link changes\n"
    "dispatch linkunreg unit: unregister for link changes\n"
    "dispatch l2reg unit: register for l2 changes\n"
    "dispatch l2unreg unit: unregister for l2 changes\n"
    "dispatch attreg: register for dsw dispatch attaches\n"
    "dispatch attunreg unit: unregister for dsw dispatch attaches\n"
    "dispatch cparse key: parse a cpudb key\n";

namespace {

constexpr int kCustomWords = 256;
constexpr int kStatTypes = DSW_STAT_KIND_COUNT;  // 104
constexpr int kFilters = 64;
constexpr int kFilterPorts = 12;
constexpr int CUSTOM_GET = 2;
constexpr int kActionMatch = 6;

// A per-call figure that never divides by zero.
int per_call(uint32_t usec, int calls) {
    return calls > 0 ? static_cast<int>(usec / static_cast<uint32_t>(calls)) : 0;
}

pbmp_t one_port(int port) {
    pbmp_t p = {};
    if (port >= 0 && port < 64) p.pbits[port / 32] = 1u << (port % 32);
    return p;
}

struct Ctx {
    const char *cmd;
    const char *sub;
    args_t *a;
    // The next word as a number; prints "<what> missing" and fails without one.
    bool number(const char *what, int *v) {
        const char *w = args_next(a);
        if (w == nullptr) {
            printk("ERROR: %s %s: %s missing\n", cmd, sub, what);
            return false;
        }
        *v = parse_integer(w);
        return true;
    }
    cmd_result_t result(int rv) {
        if (rv < 0) {
            printk("ERROR: %s %s: %s\n", cmd, sub, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
};

// One filter of the exercises: the data qualifiers, the ingress ports, the match action with its
// parameter; installed (or reinstalled) and its handle destroyed. Prints each step's failure.
int filter_one(int unit, int i, pbmp_t ingress, int port, uint32_t param, bool reinstall) {
    int fid = 0;
    int rv = dsw_filter_create(unit, &fid);
    if (rv < 0) {
        printk("ERROR: filter_create(%d): %s\n", i, _shr_errmsg_text(rv));
        return rv;
    }
    const char *step = nullptr;
    if ((rv = dsw_filter_qualify_data16(unit, fid, 12, 0x8100, 0xFFFF)) < 0) {
        printk("ERROR: filter_qual_data16(%d, 12): %s\n", i, _shr_errmsg_text(rv));
    } else if ((rv = dsw_filter_qualify_data16(unit, fid, 16, 0x0800, 0xFFFF)) < 0) {
        printk("ERROR: filter_qual_data16(%d, 16): %s\n", i, _shr_errmsg_text(rv));
    } else if ((rv = dsw_filter_qualify_data16(unit, fid, 18, static_cast<uint16_t>(0x4500 | i),
                                               0xFFFF)) < 0) {
        printk("ERROR: filter_qual_data16(%d, 18, %d): %s\n", i, 0x4500 | i, _shr_errmsg_text(rv));
    } else if ((rv = dsw_filter_qualify_ingress(unit, fid, ingress)) < 0) {
        printk("ERROR: filter_qual_ingress(%d, %d): %s\n", i, port, _shr_errmsg_text(rv));
    } else if ((rv = dsw_filter_action_match(unit, fid, kActionMatch, param)) < 0) {
        printk("ERROR: filter_action_match(%d): %s\n", i, _shr_errmsg_text(rv));
    } else {
        rv = reinstall ? dsw_filter_reinstall(unit, fid) : -1;
        if (rv < 0) rv = dsw_filter_install(unit, fid);
        if (rv < 0) step = "filter_install";
    }
    if (step != nullptr) printk("ERROR: %s(%d): %s\n", step, i, _shr_errmsg_text(rv));
    int drv = dsw_filter_destroy(unit, fid);
    if (drv < 0) {
        printk("ERROR: filter_destroy(%d): %s\n", i, _shr_errmsg_text(drv));
        return drv;
    }
    return rv;
}

// The statistics form: {high, low} word pairs of the statistic types in order.
int stats_form(int unit, int port, int *data) {
    std::memset(data, 0, kCustomWords * sizeof(int));
    for (int t = 0; t < kStatTypes; t++) {
        uint64_t v = 0;
        int rv = dsw_stat_get(unit, port, t, &v);
        if (rv < 0) return rv;
        data[2 * t] = static_cast<int>(static_cast<uint32_t>(v >> 32));
        data[2 * t + 1] = static_cast<int>(static_cast<uint32_t>(v));
    }
    return 0;
}

}  // namespace

void cmd_dispatch_link_notify(int unit, int port, dsw_port_info_t *info) {
    if (info->linkstatus)
        sal_printf(" port %d.%d link up %dMb/s %s\n", unit, port, info->speed,
                   info->duplex ? "FD" : "HD");
    else
        sal_printf(" port %d.%d link down\n", unit, port);
}

void cmd_dispatch_l2_notify(int unit, dsw_l2_addr_t *l2, int insert, void *) {
    sal_printf(" unit %d l2 %s %x:%x:%x:%x:%x:%x modport %d.%d vlan %d\n", unit,
               insert ? "insert" : "delete", l2->mac[0], l2->mac[1], l2->mac[2], l2->mac[3],
               l2->mac[4], l2->mac[5], l2->modid, l2->port, l2->vid);
}

int custom_unit_vlan_vector_get(int unit, int *data) {
    dsw_vlan_data_t *list = nullptr;
    int count = 0;
    int rv = dsw_vlan_list(unit, &list, &count);
    if (rv < 0) return rv;
    std::memset(data, 0, kCustomWords * sizeof(int));
    data[0] = count;
    for (int i = 0; i < count; i++) {
        int v = list[i].vlan_tag;
        if (1 + v / 32 < kCustomWords)
            data[1 + v / 32] =
                static_cast<int>(static_cast<uint32_t>(data[1 + v / 32]) | (1u << (v % 32)));
    }
    return dsw_vlan_list_destroy(unit, list, count);
}

int custom_handler(int unit, int port, int op, int type, int *data) {
    if (op != CUSTOM_GET) return SOC_E_PARAM;
    switch (type) {
        case 1:
            return stats_form(unit, port, data);
        case 2: {
            int rv = dsw_stat_sync(unit);
            return rv < 0 ? rv : stats_form(unit, port, data);
        }
        case 3:
            return custom_unit_vlan_vector_get(unit, data);
        default:
            return SOC_E_PARAM;
    }
}

int custom_stat_get(int unit, int port, int sync, uint64_t *values) {
    int buffer[kCustomWords];
    int rv = dsw_custom_port_get(unit, port, sync ? 2 : 1, buffer);
    if (rv < 0) return rv;
    for (int t = 0; t < kStatTypes; t++)
        values[t] = static_cast<uint64_t>(static_cast<uint32_t>(buffer[2 * t])) << 32 |
                    static_cast<uint32_t>(buffer[2 * t + 1]);
    return rv;
}

int cmd_dispatch_custom_filt(int unit, int port, int, int, int *data) {
    // The custom set interface hands over one word: every filter takes it as its parameter.
    for (int i = 0; i < kFilters; i++) {
        int rv = filter_one(unit, i, one_port(port), port, static_cast<uint32_t>(data[0]), true);
        if (rv < 0) return rv;
    }
    return 0;
}

namespace {

// The subcommands, each one a row of the table below; c.sub is the word that chose it (a row
// that serves two words tells them apart by it).

cmd_result_t sub_show(Ctx &) {
    for (int i = 0; i < DSW_MAX_UNITS; i++) {
        const dsw_control_t *d = dsw_control[i];
        if (d == nullptr) continue;
        printk("unit %d: dispatch %s, %s unit %d chip %x.%x.%x caps %#x\n", i, d->dispatch->name,
               d->subtype != nullptr ? d->subtype : "-", d->remote_unit, d->chip_vendor,
               d->chip_device, d->chip_revision, d->caps);
    }
    return CMD_OK;
}

cmd_result_t sub_attach(Ctx &c) {
    int u = 0, v = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    if (u < -1 || u >= DSW_MAX_UNITS) {
        printk("ERROR: %s %s: unit %d out of range\n", c.cmd, c.sub, u);
        return CMD_FAIL;
    }
    const char *type = args_next(c.a);
    if (type == nullptr) {
        printk("ERROR: %s %s: dispatch type missing\n", c.cmd, c.sub);
        return CMD_FAIL;
    }
    if (!c.number("dispatch unit", &v)) return CMD_FAIL;
    const char *subtype = args_next(c.a);
    int rv = dsw_attach(u, type, subtype, v);
    if (rv >= 0 && u == -1) printk("[unit %d attached]\n", rv);
    return c.result(rv);
}

cmd_result_t sub_detach(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    return c.result(dsw_detach(u));
}

cmd_result_t sub_find(Ctx &c) {
    int v = 0;
    const char *type = args_next(c.a);
    if (type == nullptr) {
        printk("ERROR: %s %s: dispatch type missing\n", c.cmd, c.sub);
        return CMD_FAIL;
    }
    if (!c.number("dispatch unit", &v)) return CMD_FAIL;
    int rv = dsw_find(type, args_next(c.a), v);
    if (rv >= 0) printk("[unit %d found]\n", rv);
    return c.result(rv);
}

// vcreate, vdestroy
cmd_result_t sub_vlan(Ctx &c) {
    int u = 0, v = 0;
    if (!c.number("unit", &u) || !c.number("vlanid", &v)) return CMD_FAIL;
    return c.result(!strcasecmp(c.sub, "vcreate")
                        ? dsw_vlan_create(u, static_cast<dsw_vlan_t>(v))
                        : dsw_vlan_destroy(u, static_cast<dsw_vlan_t>(v)));
}

cmd_result_t sub_vtime(Ctx &c) {
    int u = 0, v = 0, count = 0;
    if (!c.number("count", &count) || !c.number("unit", &u) || !c.number("vlanid", &v))
        return CMD_FAIL;
    uint32_t t0 = sal_time_usecs();
    for (int i = 0; i < count; i++) dsw_vlan_create(u, static_cast<dsw_vlan_t>(v));
    uint32_t dt = sal_time_usecs() - t0;
    printk("%d api calls in %u usec (%d usec/call)\n", count, dt, per_call(dt, count));
    return CMD_OK;
}

// ftest (a filter per port), ftest2 (a filter for all the ports)
cmd_result_t sub_ftest(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    const bool each = !strcasecmp(c.sub, "ftest");
    int made = 0, rv = 0;
    uint32_t t0 = sal_time_usecs();
    for (int i = 0; i < kFilters; i++) {
        if (each) {
            for (int p = 0; p < kFilterPorts; p++) {
                rv = filter_one(u, i, one_port(p), p, 1, false);
                if (rv < 0) break;
                made++;
            }
        } else {
            pbmp_t ports = {};
            ports.pbits[0] = (1u << kFilterPorts) - 1;
            rv = filter_one(u, i, ports, 0, 1, false);
            if (rv >= 0) made++;
        }
    }
    uint32_t dt = sal_time_usecs() - t0;
    printk("%d port filters in %u usec (%d usec/call)\n", made, dt, per_call(dt, made));
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t sub_ftest3setup(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    return c.result(dsw_custom_register(u, cmd_dispatch_custom_filt));
}

cmd_result_t sub_ftest3(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    int made = 0, rv = 0;
    uint32_t t0 = sal_time_usecs();
    for (int p = 0; p < kFilterPorts; p++) {
        // Every parameter word of the buffer is 1: the one word the set interface carries.
        rv = dsw_custom_port_set(u, p, 0, 1);
        if (rv < 0) {
            printk("ERROR: custom_port_set(%d,%d): %s\n", u, p, _shr_errmsg_text(rv));
            break;
        }
        made++;
    }
    uint32_t dt = sal_time_usecs() - t0;
    printk("%d port customs in %u usec (%d usec/call)\n", made, dt, per_call(dt, made));
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

// linkreg, linkunreg
cmd_result_t sub_linkreg(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    return c.result(!strcasecmp(c.sub, "linkreg")
                        ? dsw_linkscan_register(u, cmd_dispatch_link_notify)
                        : dsw_linkscan_unregister(u, cmd_dispatch_link_notify));
}

// l2reg, l2unreg
cmd_result_t sub_l2reg(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    return c.result(!strcasecmp(c.sub, "l2reg")
                        ? dsw_l2_addr_register(u, cmd_dispatch_l2_notify, nullptr)
                        : dsw_l2_addr_unregister(u, cmd_dispatch_l2_notify, nullptr));
}

// maxframe, jam: a value word sets, none reads
cmd_result_t sub_port_value(Ctx &c) {
    int u = 0, port = 0, v = 0;
    if (!c.number("unit", &u) || !c.number("port", &port)) return CMD_FAIL;
    const bool jam = !strcasecmp(c.sub, "jam");
    const char *w = args_next(c.a);
    if (w != nullptr) {
        v = parse_integer(w);
        return c.result(jam ? dsw_port_jam_set(u, port, v) : dsw_port_frame_max_set(u, port, v));
    }
    int rv = jam ? dsw_port_jam_get(u, port, &v) : dsw_port_frame_max_get(u, port, &v);
    if (rv >= 0) {
        if (jam)
            printk("jamming %s\n", v ? "enabled" : "disabled");
        else
            printk("%d\n", v);
    }
    return c.result(rv);
}

cmd_result_t sub_custom_reg(Ctx &c) {
    int u = 0;
    if (!c.number("unit", &u)) return CMD_FAIL;
    return c.result(dsw_custom_register(u, custom_handler));
}

// custom_stattime (through the custom interface), stattime (each statistic type in turn)
cmd_result_t sub_stattime(Ctx &c) {
    int u = 0, port = 0, count = 0;
    if (!c.number("count", &count) || !c.number("unit", &u) || !c.number("port", &port))
        return CMD_FAIL;
    const bool custom = !strcasecmp(c.sub, "custom_stattime");
    int rv = 0;
    uint64_t values[kStatTypes];
    uint32_t t0 = sal_time_usecs();
    for (int i = 0; i < count && rv >= 0; i++) {
        if (custom) {
            rv = custom_stat_get(u, port, 0, values);
        } else {
            for (int t = 0; t < kStatTypes && rv >= 0; t++)
                rv = dsw_stat_get(u, port, t, &values[t]);
        }
    }
    uint32_t dt = sal_time_usecs() - t0;
    if (rv < 0) return c.result(rv);
    printk("%d api calls in %u usec (%d usec/call)\n", count, dt, per_call(dt, count));
    return CMD_OK;
}

cmd_result_t sub_pause_addr(Ctx &c) {
    int u = 0, port = 0;
    if (!c.number("unit", &u) || !c.number("port", &port)) return CMD_FAIL;
    dsw_mac_t mac = {};
    const char *w = args_next(c.a);
    if (w == nullptr) {
        int rv = dsw_port_pause_addr_get(u, port, mac);
        if (rv >= 0) {
            char text[32];
            format_macaddr(text, mac);
            printk("port %d.%d: pause mac addr %s\n", u, port, text);
        }
        return c.result(rv);
    }
    if (parse_macaddr(w, mac) < 0) {
        printk("ERROR: %s %s: illegal mac-addr\n", c.cmd, c.sub);
        return CMD_FAIL;
    }
    return c.result(dsw_port_pause_addr_set(u, port, mac));
}

const struct {
    const char *word;
    cmd_result_t (*run)(Ctx &c);
} kSubcommands[] = {
    {"show", sub_show},
    {"attach", sub_attach},
    {"detach", sub_detach},
    {"find", sub_find},
    {"vcreate", sub_vlan},
    {"vdestroy", sub_vlan},
    {"vtime", sub_vtime},
    {"ftest", sub_ftest},
    {"ftest2", sub_ftest},
    {"ftest3setup", sub_ftest3setup},
    {"ftest3", sub_ftest3},
    {"linkreg", sub_linkreg},
    {"linkunreg", sub_linkreg},
    {"l2reg", sub_l2reg},
    {"l2unreg", sub_l2reg},
    {"maxframe", sub_port_value},
    {"jam", sub_port_value},
    {"custom_reg", sub_custom_reg},
    {"custom_stattime", sub_stattime},
    {"stattime", sub_stattime},
    {"pause_addr", sub_pause_addr},
};

}  // namespace

cmd_result_t cmd_dispatch(int, args_t *a) {
    const char *sub = args_next(a);
    if (sub == nullptr) sub = "show";
    Ctx c{a->arg_command, sub, a};
    for (const auto &row : kSubcommands) {
        if (!strcasecmp(sub, row.word)) return row.run(c);
    }
    return CMD_USAGE;
}
