// The chip shell's port-feature commands EGRess (the ports traffic of a (module, port) source may
// go to), DSCP (per-port or chip-wide DSCP maps), IPG (the inter-frame gap per speed and duplex)
// and DTAG (double-tagging modes and outer TPIDs).
#include <cstdint>

#include "dsw/dispatch.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"

extern const char if_egress_usage[] =
    "Usages:\n"
    "\t  egress set [<Port=port#>] [<Modid=modid>] <PBmp=val>\n"
    "\t        - Set allowed egress bitmap for (modid,port) or all\n"
    "\t  egress show [<Port=port#>] [<Module=modid>]\n"
    "\t        - Show allowed egress bitmap for (modid,port)\n";

extern const char if_esw_dscp_usage[] =
    "Usages:\n"
    "  dscp pbmp [Mode=<mode>][source [mapped [prio [cng]]]]\n"
    "        - map source dscp to mapped\n";

extern const char if_esw_ipg_usage[] =
    "Parameters: [PortBitMap=<pbmp>] [SPeed=10|100|1000|2500|10000]\n"
    "\t[FullDuplex=true|false] [Gap=<int>]\n"
    "Set the IPG register values to the specified values when the\n"
    "\tMAC is programmed after autonegotiation OR when the port is\n"
    "\tinto the specific mode.  If no args are given, displays settings.\n";

extern const char if_esw_dtag_usage[] =
    "Usage:\n"
    "\tdtag show <pbmp>\n"
    "\tdtag mode <pbmp> none|internal|external\n"
    "\tdtag tpid <pbmp> hex-value\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

bool pbmp_equal(const pbmp_t &a, const pbmp_t &b) {
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i)
        if (a.pbits[i] != b.pbits[i]) return false;
    return true;
}

// The bitmap EGRess set applies, kept for the whole program.
pbmp_t egress_pbmp = {};

}  // namespace

cmd_result_t if_egress(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    const soc_info_t &si = SOC_INFO(unit);
    int port = -1, modid = -1;
    parse_table_t pt;
    cmd_result_t result = CMD_OK;
    if (sal_strcasecmp(sub, "show") == 0) {
        if (args_left(a) > 0) {
            parse_table_init(unit, &pt);
            parse_table_add(&pt, "Port", PARSE_INT | PARSE_F_KEEP, nullptr, &port, nullptr);
            parse_table_add(&pt, "Modid", PARSE_INT | PARSE_F_KEEP, nullptr, &modid, nullptr);
            if (!parseEndOk(a, &pt, &result)) return result;
        }
        int mod_lo = 0, mod_hi = si.modid_max, port_lo = 0, port_hi = si.port_addr_max;
        if (modid >= 0) mod_lo = mod_hi = modid;
        if (port >= 0) port_lo = port_hi = port;
        for (int m = mod_lo; m <= mod_hi; ++m) {
            for (int p = port_lo; p <= port_hi; ++p) {
                pbmp_t bits = {};
                const int rv = dsw_port_egress_get(unit, p, m, &bits);
                if (rv < 0) {
                    printk("%s: egress (modid=%d, port=%d) get failed: %s\n", cmd, m, p,
                           errtext(rv));
                    return CMD_FAIL;
                }
                if (pbmp_equal(bits, si.all.bitmap)) continue;
                char names[148];
                format_pbmp(unit, names, sizeof names, bits);
                printk("Module %d, port %d:  Enabled egress ports %s\n", m, p, names);
            }
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "set") == 0) {
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "Port", PARSE_INT | PARSE_F_KEEP, nullptr, &port, nullptr);
        parse_table_add(&pt, "Modid", PARSE_INT | PARSE_F_KEEP, nullptr, &modid, nullptr);
        parse_table_add(&pt, "Pbmp", PARSE_PBMP | PARSE_F_KEEP, nullptr, &egress_pbmp, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        const int rv = dsw_port_egress_set(unit, port, modid, egress_pbmp);
        if (rv < 0) {
            printk("%s: ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

cmd_result_t if_esw_dscp(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) {
        printk("%s: ERROR: missing port bitmap\n", cmd);
        return CMD_FAIL;
    }
    pbmp_t pbm = {};
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    const bool whole_unit = pbmp_equal(pbm, SOC_INFO(unit).ether.bitmap);
    int mode = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Mode", PARSE_INT, reinterpret_cast<void *>(intptr_t(-1)), &mode, nullptr);
    const int got = parse_arg_eq(a, &pt);
    parse_arg_eq_done(&pt);
    if (got < 0) return CMD_FAIL;
    w = args_next(a);
    const int source = w != nullptr ? parse_integer(w) : -1;
    w = args_next(a);
    if (w == nullptr) {
        if (mode != -1) printk("%s: WARNING: ignore mode argument\n", cmd);
        const int lo = source < 0 ? 0 : source, hi = source < 0 ? 63 : source;
        for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
            if (!soc_pbmp_member(pbm, port)) continue;
            int p = port;
            if (!whole_unit) {
                printk("%d:%s dscp map:\n", unit, SOC_PORT_NAME(unit, port));
            } else {
                int mapped = 0, prio = 0;
                if (dsw_port_dscp_map_get(unit, port, 0, &mapped, &prio) == SOC_E_PORT) {
                    p = -1;
                    printk("%d: dscp map:\n", unit);
                }
            }
            for (int point = lo; point <= hi; ++point) {
                int mapped = 0, prio = 0;
                const int rv = dsw_port_dscp_map_get(unit, p, point, &mapped, &prio);
                if (rv < 0) {
                    printk("ERROR: dscp map get %d failed: %s\n", point, errtext(rv));
                    return CMD_FAIL;
                }
                if (mapped != point || source >= 0)
                    printk(" %d->%d prio=%d cng=%d\n", point, mapped, prio & 0xff, (prio >> 8) & 1);
            }
            printk("\n");
            if (p == -1) break;
        }
        return CMD_OK;
    }
    const int mapped = parse_integer(w);
    w = args_next(a);
    int prio = w != nullptr ? parse_integer(w) : -1;
    w = args_next(a);
    const int cng = w != nullptr ? parse_integer(w) : 0;
    if (cng != 0) prio |= 0x100;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int p = whole_unit ? -1 : port;
        const char *name = p < 0 ? "" : SOC_PORT_NAME(unit, port);
        int rv = 0;
        if (mode != -1 && (rv = dsw_port_dscp_map_mode_set(unit, p, mode)) < 0) {
            printk("%d:%s ERROR: dscp mode set mode=%d: %s\n", unit, name, mode, errtext(rv));
            return CMD_FAIL;
        }
        if ((rv = dsw_port_dscp_map_set(unit, p, source, mapped, prio)) < 0) {
            printk("%d:%s ERROR: dscp map set %d->%d prio=%d cng=%d failed: %s\n", unit, name,
                   source, mapped, prio, cng, errtext(rv));
            return CMD_FAIL;
        }
        if (p == -1) break;
    }
    return CMD_OK;
}

cmd_result_t if_esw_ipg(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    pbmp_t pbm = SOC_INFO(unit).port.bitmap;
    int speed = 0, duplex = 2, gap = 0;
    if (args_left(a) > 0) {
        parse_table_t pt;
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbm, nullptr);
        parse_table_add(&pt, "SPeed", PARSE_INT | PARSE_F_KEEP, nullptr, &speed, nullptr);
        parse_table_add(&pt, "FullDuplex", PARSE_BOOL | PARSE_F_KEEP, nullptr, &duplex, nullptr);
        parse_table_add(&pt, "Gap", PARSE_INT | PARSE_F_KEEP, nullptr, &gap, nullptr);
        cmd_result_t result = CMD_OK;
        if (!parseEndOk(a, &pt, &result)) return result;
    }
    printk("            10HD    10FD   100HD   100FD  1000HD  1000FD  2500HD  2500FD 10000FD\n");
    const struct {
        int speed, duplex;
    } columns[] = {{10, 0},   {10, 1},   {100, 0},  {100, 1},  {1000, 0},
                   {1000, 1}, {2500, 0}, {2500, 1}, {10000, 1}};
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        printk("%-8.8s", SOC_PORT_NAME(unit, port));
        for (const auto &c : columns) {
            if ((speed != 0 && speed != c.speed) || (duplex != 2 && duplex != c.duplex)) {
                printk("%8.8s", " ");
                continue;
            }
            if (gap != 0) dsw_port_ifg_set(unit, port, c.speed, c.duplex, gap);
            int bits = 0;
            if (dsw_port_ifg_get(unit, port, c.speed, c.duplex, &bits) == 0)
                printk("%8d", bits);
            else
                printk("%8.8s", "n/a");
        }
        printk("\n");
    }
    return CMD_OK;
}

namespace {

const char *dtag_mode_text(int mode) {
    switch (mode & 3) {
        case 0:
            return "none (disabled)";
        case 1:
            return "internal (service provider)";
        case 2:
            return "external (customer)";
        default:
            return "unknown";
    }
}

const char *dtag_inner_text(int mode) {
    if (mode & 4) return " remove customer tag";
    if (mode & 8) return " add customer tag";
    return "";
}

}  // namespace

cmd_result_t if_esw_dtag(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    const char *sub = w != nullptr ? w : "show";
    pbmp_t pbm = SOC_INFO(unit).ether.bitmap;
    w = args_next(a);
    if (w != nullptr && parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    const auto fail = [&](int rv) {
        printk("%s: ERROR: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    };
    enum { kShow, kMode, kTpid, kAdd, kDelete } which;
    if (sal_strcasecmp(sub, "show") == 0)
        which = kShow;
    else if (sal_strcasecmp(sub, "mode") == 0)
        which = kMode;
    else if (sal_strcasecmp(sub, "tpid") == 0)
        which = kTpid;
    else if (sal_strcasecmp(sub, "addTpid") == 0)
        which = kAdd;
    else if (sal_strcasecmp(sub, "deleteTpid") == 0)
        which = kDelete;
    else
        return CMD_USAGE;
    const char *value = which == kShow ? nullptr : args_next(a);
    int mode = 0;
    if (which == kMode && value != nullptr) {
        if (sal_strcasecmp(value, "none") == 0)
            mode = 0;
        else if (sal_strcasecmp(value, "internal") == 0)
            mode = 1;
        else if (sal_strcasecmp(value, "external") == 0)
            mode = 2;
        else
            return CMD_USAGE;
        const char *inner = args_next(a);
        if (inner != nullptr) {
            // A word that is neither inner-tag choice is refused, not passed over.
            if (sal_strcasecmp(inner, "addInnerTag") == 0)
                mode |= 8;
            else if (sal_strcasecmp(inner, "removeInnerTag") == 0)
                mode |= 4;
            else
                return CMD_USAGE;
        }
    }
    const bool delete_all =
        which == kDelete && value != nullptr && sal_strcasecmp(value, "all") == 0;
    const uint16_t tpid = value != nullptr && !delete_all ? uint16_t(parse_integer(value)) : 0;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const char *name = SOC_PORT_NAME(unit, port);
        int rv = 0, m = 0;
        uint16_t t = 0;
        if (which == kShow) {
            if ((rv = dsw_port_dtag_mode_get(unit, port, &m)) < 0) return fail(rv);
            if ((rv = dsw_port_tpid_get(unit, port, &t)) < 0) return fail(rv);
            printk("port %d:%s\tdouble tag mode %s%s, tpid 0x%x\n", unit, name, dtag_mode_text(m),
                   dtag_inner_text(m), t);
            continue;
        }
        if (which == kMode) {
            if (value == nullptr) {
                if ((rv = dsw_port_dtag_mode_get(unit, port, &m)) < 0) return fail(rv);
                printk("port %d:%s\tdouble tag mode %s%s\n", unit, name, dtag_mode_text(m),
                       dtag_inner_text(m));
            } else if ((rv = dsw_port_dtag_mode_set(unit, port, mode)) < 0) {
                return fail(rv);
            }
            continue;
        }
        if (value == nullptr) {
            if ((rv = dsw_port_tpid_get(unit, port, &t)) < 0) return fail(rv);
            printk("port %d:%s\ttpid 0x%x\n", unit, name, t);
            continue;
        }
        if (which == kTpid)
            rv = dsw_port_tpid_set(unit, port, tpid);
        else if (which == kAdd)
            rv = dsw_port_tpid_add(unit, port, tpid, 0);
        else if (delete_all)
            rv = dsw_port_tpid_delete_all(unit, port);
        else
            rv = dsw_port_tpid_delete(unit, port, tpid);
        if (rv < 0) return fail(rv);
    }
    return CMD_OK;
}
