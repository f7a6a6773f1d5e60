// The chip shell's rate and colour commands: RATE (the unit-wide packet rate limit of broadcast,
// multicast and DLF flooding), RateBw (the per-port bandwidth meters of the same kinds) and COLOR
// (how a port colours frames by priority and CFI, and its priority maps).
#include <cstdint>
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"

extern const char cmd_esw_rate_usage[] =
    "Parameters: [Limit=<limit>] [Bcast=true|false] [Mcast=true|false]\n"
    "\t  [Dlf=true|false]\n"
    "\tEnables the specified packet rate controls.\n"
    "\t  limit     packets per second\n"
    "\t  bcast     Enable broadcast rate control\n"
    "\t  mcast     Enable multicast rate control\n"
    "\t  dlf       Enable DLF flooding rate control\n"
    "\tIf no flags are given, displays the current rate settings.\n";

extern const char cmd_bw_rate_usage[] =
    "Set/Display port bandwidth rate limiting.\n"
    "Parameters: <pbm> flags rate max_burst\n"
    "\t    flag is one of the bcast | mcast | dlf\n"
    "\t    rate and max_burst are values in kilobits (1000 bits) per second\n";

extern const char cmd_color_usage[] =
    "Usages:\n"
    "\t  color set Port=<port> Prio=<prio> CFI=<cfi>\n"
    "\t        Color=<Green|Yellow|Red>\n"
    "\t  color show Port=<port>\n"
    "\t  color map Port=<port> PktPrio=<prio> CFI=<cfi>\n"
    "\t        IntPrio=<prio> Color=<Green|Yellow|Red>\n"
    "\t  color unmap Port=<port> IntPrio=<prio> Color=<Green|Yellow|Red>\n"
    "\t        PktPrio=<prio> CFI=<cfi>\n";

namespace {

constexpr int kBcast = 0x4, kMcast = 0x2, kDlf = 0x1;

const char *errtext(int rv) { return _shr_errmsg_text(rv); }

}  // namespace

// The colour names, in colour order (0 green, 1 yellow, 2 red).
const char *const diag_parse_color[] = {"Green", "Yellow", "Red", nullptr};

cmd_result_t cmd_esw_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    int limit = 0, flags = 0;
    int rv = dsw_rate_get(unit, &limit, &flags);
    if (rv < 0) {
        printk("%s ERROR: could not get rate: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    int bcast = (flags & kBcast) ? 1 : 0, mcast = (flags & kMcast) ? 1 : 0,
        dlf = (flags & kDlf) ? 1 : 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Limit", PARSE_HEX | PARSE_F_KEEP, nullptr, &limit, nullptr);
    parse_table_add(&pt, "Bcast", PARSE_BOOL | PARSE_F_KEEP, nullptr, &bcast, nullptr);
    parse_table_add(&pt, "Mcast", PARSE_BOOL | PARSE_F_KEEP, nullptr, &mcast, nullptr);
    parse_table_add(&pt, "Dlf", PARSE_BOOL | PARSE_F_KEEP, nullptr, &dlf, nullptr);
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        parse_eq_format(&pt);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    if (parse_arg_eq(a, &pt) < 0) {
        const char *w = args_peek(a);
        printk("%s: Error: Unknown option: %s\n", cmd, w != nullptr ? w : "(null)");
        parse_arg_eq_done(&pt);
        return CMD_FAIL;
    }
    parse_arg_eq_done(&pt);
    flags = bcast ? (flags | kBcast) : (flags & ~kBcast);
    flags = mcast ? (flags | kMcast) : (flags & ~kMcast);
    flags = dlf ? (flags | kDlf) : (flags & ~kDlf);
    if ((rv = dsw_rate_set(unit, limit, flags)) < 0) {
        printk("%s ERROR: could not set rate: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_bw_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (!soc_feature(unit, soc_feature_storm_control)) {
        printk("%s: Error: bandwidth limit unavailable for this device\n", cmd);
        return CMD_OK;
    }
    const int init = dsw_init_check(unit);
    if (init < 0 || !(init & DSW_MODULE_PORT)) {
        printk("%s: Error: dsw ports not initialized\n", cmd);
        return CMD_FAIL;
    }
    const char *w = args_next(a);
    if (w == nullptr) {
        printk("%s: Error: unspecified port bitmap: %s\n", cmd, "(null)");
        return CMD_FAIL;
    }
    pbmp_t pbm = {};
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: Error: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    const pbmp_t &ether = SOC_INFO(unit).ether.bitmap;
    bool any = false;
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i) {
        pbm.pbits[i] &= ether.pbits[i];
        any = any || pbm.pbits[i] != 0;
    }
    if (!any) {
        printk("No ports specified.\n");
        return CMD_OK;
    }
    const char *kind_word = args_next(a);
    if (kind_word == nullptr) {
        printk("%s: Error: missing rate type: %s need bcast or mcast or dlf\n", cmd, "(null)");
        return CMD_FAIL;
    }
    const size_t n = std::strlen(kind_word);
    uint32_t kind = 0;
    const struct {
        const char *name;
        uint32_t flag;
    } kinds[] = {{"bcast", kBcast}, {"mcast", kMcast}, {"dlf", kDlf}};
    for (const auto &k : kinds) {
        if (n <= std::strlen(k.name) && sal_strncasecmp(kind_word, k.name, int(n)) == 0) {
            kind = k.flag;
            break;
        }
    }
    if (kind == 0) {
        printk("%s: Error: unrecognized rate type: %s\n", cmd, kind_word);
        return CMD_FAIL;
    }
    w = args_next(a);
    if (w == nullptr) {
        for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
            if (!soc_pbmp_member(pbm, port)) continue;
            uint32_t rate = 0, burst = 0;
            const int rv = dsw_rate_bandwidth_get(unit, port, kind, &rate, &burst);
            if (rv < 0) {
                printk("%s port %s: ERROR: dsw_rate_bandwidth_get: %s\n", cmd,
                       SOC_PORT_NAME(unit, port), errtext(rv));
                return CMD_FAIL;
            }
            if (rate == 0) continue;
            printk("%4s:", SOC_PORT_NAME(unit, port));
            if (rate < 64)
                printk("\tBandwidth meter: ? kbps ? kbits max burst.\n");
            else
                printk("\tBandwidth meter: %8d kbps %8d kbits max burst.\n", int(rate), int(burst));
        }
        return CMD_OK;
    }
    const uint32_t rate = uint32_t(parse_integer(w));
    w = args_next(a);
    if (w == nullptr) {
        printk("%s: Error: missing port burst size\n", cmd);
        return CMD_FAIL;
    }
    const uint32_t burst = uint32_t(parse_integer(w));
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int rv = dsw_rate_bandwidth_set(unit, port, kind, rate, burst);
        if (rv < 0) {
            printk("%s: ERROR: dsw_port_rate_ingress_set: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

cmd_result_t cmd_color(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    int port = 0, prio = -1, cfi = -1, pkt_prio = -1, int_prio = -1, color = 2;
    const bool is_set = sal_strcasecmp(sub, "set") == 0;
    const bool is_show = sal_strcasecmp(sub, "show") == 0;
    const bool is_map = sal_strcasecmp(sub, "map") == 0;
    const bool is_unmap = sal_strcasecmp(sub, "unmap") == 0;
    if (!is_set && !is_show && !is_map && !is_unmap) {
        printk("%s: ERROR: Unknown color subcommand: %s\n", cmd, sub);
        return CMD_USAGE;
    }
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Port", PARSE_PORT | PARSE_F_KEEP, nullptr, &port, nullptr);
    if (is_set) {
        parse_table_add(&pt, "PRio", PARSE_INT | PARSE_F_KEEP, nullptr, &prio, nullptr);
        parse_table_add(&pt, "CFI", PARSE_INT | PARSE_F_KEEP, nullptr, &cfi, nullptr);
    } else if (is_map || is_unmap) {
        parse_table_add(&pt, "PktPrio", PARSE_INT | PARSE_F_KEEP, nullptr, &pkt_prio, nullptr);
        parse_table_add(&pt, "CFI", PARSE_INT | PARSE_F_KEEP, nullptr, &cfi, nullptr);
        parse_table_add(&pt, "IntPrio", PARSE_INT | PARSE_F_KEEP, nullptr, &int_prio, nullptr);
    }
    if (!is_show)
        parse_table_add(&pt, "Color", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &color, diag_parse_color);
    cmd_result_t result = CMD_OK;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (port < 0 || port > 53 || !SOC_PORT_VALID(unit, port)) {
        printk("%s: ERROR: Invalid port selection %d\n", cmd, port);
        return CMD_FAIL;
    }
    const char *pname = SOC_PORT_NAME(unit, port);
    int rv = 0;
    const auto fail = [&](int code) {
        printk("%s: ERROR: %s\n", cmd, errtext(code));
        return CMD_FAIL;
    };
    const auto cname = [](int c) { return c >= 0 && c <= 2 ? diag_parse_color[c] : "?"; };
    if (is_set) {
        if (prio >= 0 && cfi >= 0) return CMD_USAGE;  // one of the two, not both
        if (prio >= 0) {
            if (prio > 7) {
                printk("%s: ERROR: Priority %d exceeds maximum\n", cmd, prio);
                return CMD_FAIL;
            }
            rv = dsw_port_priority_color_set(unit, port, prio, color);
        } else if (cfi >= 0) {
            rv = dsw_port_cfi_color_set(unit, port, cfi, color);
        } else {
            printk("%s: ERROR: No parameter to assign color\n", cmd);
            return CMD_FAIL;
        }
        return rv < 0 ? fail(rv) : CMD_OK;
    }
    if (is_show) {
        printk("Color settings for port %s\n", pname);
        for (int p = 0; p < 8; ++p) {
            int c = 0;
            if ((rv = dsw_port_priority_color_get(unit, port, p, &c)) < 0) return fail(rv);
            printk("Priority %d\t%s\n", p, cname(c));
        }
        int c = 0;
        if ((rv = dsw_port_cfi_color_get(unit, port, 0, &c)) < 0) return fail(rv);
        printk("No CFI     \t%s\n", cname(c));
        if ((rv = dsw_port_cfi_color_get(unit, port, 1, &c)) < 0) return fail(rv);
        printk("CFI        \t%s\n", cname(c));
        return CMD_OK;
    }
    const bool all = pkt_prio >= 0 && cfi >= 0 && int_prio >= 0;
    if (is_map) {
        if (all) {
            rv = dsw_port_vlan_priority_map_set(unit, port, pkt_prio, cfi, int_prio, color);
            return rv < 0 ? fail(rv) : CMD_OK;
        }
        printk("Color map settings for port %s\n", pname);
        for (int p = 0; p < 8; ++p) {
            for (int c = 0; c < 2; ++c) {
                int ip = 0, col = 0;
                if ((rv = dsw_port_vlan_priority_map_get(unit, port, p, c, &ip, &col)) < 0)
                    return fail(rv);
                printk("Packet Prio=%d, CFI=%d, Internal Prio=%d, Color=%s\n", p, c, ip, cname(col));
            }
        }
        return CMD_OK;
    }
    if (all) {
        rv = dsw_port_vlan_priority_unmap_set(unit, port, int_prio, color, pkt_prio, cfi);
        return rv < 0 ? fail(rv) : CMD_OK;
    }
    printk("Color unmap settings for port %s\n", pname);
    for (int ip = 0; ip < 8; ++ip) {
        for (int col = 0; col < 3; ++col) {
            int p = 0, c = 0;
            if ((rv = dsw_port_vlan_priority_unmap_get(unit, port, ip, col, &p, &c)) < 0)
                return fail(rv);
            printk("Internal Prio=%d, Color=%s, Packet Prio=%d, CFI=%d\n", ip, cname(col), p, c);
        }
    }
    return CMD_OK;
}
