// The chip shell's rate and colour commands: RATE (the unit-wide packet rate limit of broadcast,
// multicast and DLF flooding), RateBw (the per-port bandwidth meters of the same kinds), COLOR
// (how a port colours frames by priority and CFI, and its priority maps) and XAUI (the lanes'
// bit-error-rate sweep between two 10-gigabit or VaDur ports).
#include <cstdint>
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/init.h"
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
#include "soc/feature.h"
#include "soc/mac/xaui.h"
#include "sal/core/time.h"

// Runs shell commands that show or change packet rate limits, bandwidth meters, frame colours and
// the lane tuning of a port pair. Each handler checks that the unit is attached before it touches
// the driver, then takes its words from the argument list and turns the outcome into a
// cmd_result_t. The rate and colour handlers keep no state between calls; what they show is read
// from the driver each time. The XAUI sweep carries one xaui_test_state through save, the pair
// runs and restore, in that order, because the runs overwrite the speed and lane settings of both
// ports.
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

// One bit for each kind of traffic. RATE combines them in the unit's flags word, while RateBw
// passes exactly one of them as the kind of meter.
constexpr int kBcast = 0x4, kMcast = 0x2, kDlf = 0x1;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

}  // namespace

// The colour names, in colour order (0 green, 1 yellow, 2 red).
const char *const diag_parse_color[] = {"Green", "Yellow", "Red", nullptr};

// Reads the settings first and lets the keys overwrite them, so one set of variables serves both
// the display and a partial change. With no words left it prints the table and writes nothing.
cmd_result_t cmd_esw_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    // These start at the driver's values, not at defaults: a key left out of the command is
    // written back as it was read.
    int limit = 0, flags = 0;
    int rv = dsw_rate_get(unit, &limit, &flags);
    if (rv < 0) {
        printk("%s ERROR: could not get rate: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    // Each flag is unpacked to exactly 0 or 1, since the boolean keys work on an int of their own
    // and not on a bit of flags.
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
    if (!parseArgsOk(a, &pt, cmd, "%s: Error: Unknown option: %s\n")) return CMD_FAIL;
    parse_arg_eq_done(&pt);
    // Only the three known bits are replaced and other bits of flags pass through. With flags 0x5
    // and the words Bcast=false Mcast=true, clearing 0x4 leaves 0x1, adding 0x2 gives 0x3, and the
    // untouched dlf keeps 0x1 set, so 0x3 is written.
    flags = bcast ? (flags | kBcast) : (flags & ~kBcast);
    flags = mcast ? (flags | kMcast) : (flags & ~kMcast);
    flags = dlf ? (flags | kDlf) : (flags & ~kDlf);
    if ((rv = dsw_rate_set(unit, limit, flags)) < 0) {
        printk("%s ERROR: could not set rate: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// Takes its words by position: port bitmap, kind, then rate and burst. The number of words picks
// the mode: after the kind, no further word means display, while a rate requires a burst as well.
cmd_result_t cmd_bw_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    // A device without the meters is reported but still returns CMD_OK, unlike the uninitialized
    // port module below, which is a failure.
    if (!soc_feature(unit, soc_feature_storm_control)) {
        printk("%s: Error: bandwidth limit unavailable for this device\n", cmd);
        return CMD_OK;
    }
    const int init = dsw_init_check(unit);
    // A negative result is an error code, so it is ruled out before its bits are read as a set of
    // modules.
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
    // Ports outside the ether bitmap are dropped without a message. Only when nothing remains does
    // the command say so, and it then ends with CMD_OK before looking at the kind.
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
        // Any leading part of a name matches, in any case: "M" has n = 1 and selects mcast. The
        // length test rejects longer words such as "dlfx", which would otherwise be compared
        // beyond the name. The first match wins, which is unambiguous for b, m and d.
        if (n <= std::strlen(k.name) && sal_strncasecmp(kind_word, k.name, int(n)) == 0) {
            kind = k.flag;
            break;
        }
    }
    // Zero is free to mean no match because every kind has a nonzero bit.
    if (kind == 0) {
        printk("%s: Error: unrecognized rate type: %s\n", cmd, kind_word);
        return CMD_FAIL;
    }
    w = args_next(a);
    // No rate word: show the meters of the chosen ports in ascending order. The first port that
    // cannot be read ends the listing.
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
            // A rate of 0 prints no line, so a port absent from the output has no rate set for
            // this kind.
            if (rate == 0) continue;
            printk("%4s:", SOC_PORT_NAME(unit, port));
            // Rates from 1 to 63 are shown as "?" for both numbers; 64 is the first value printed
            // as it was read.
            if (rate < 64)
                printk("\tBandwidth meter: ? kbps ? kbits max burst.\n");
            else
                printk("\tBandwidth meter: %8d kbps %8d kbits max burst.\n", int(rate), int(burst));
        }
        return CMD_OK;
    }
    const uint32_t rate = uint32_t(parse_integer(w));
    w = args_next(a);
    // The burst is required before any port is written, so a command that lacks it changes
    // nothing.
    if (w == nullptr) {
        printk("%s: Error: missing port burst size\n", cmd);
        return CMD_FAIL;
    }
    const uint32_t burst = uint32_t(parse_integer(w));
    // Ports are written one by one, ascending. A failure stops the loop, and the ports before it
    // keep their new rate and burst.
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

// The subcommand is recognized first because it decides which keys the table accepts. After the
// shared port check each form has its own block; unmap needs no test because it is the only one
// left at the end.
cmd_result_t cmd_color(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    // For the priorities and CFI, -1 means not given, which is how set picks its target and how
    // map and unmap tell a write from a listing. The colour has no such mark: left out, it is 2,
    // Red.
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
    // Keys are added only for the subcommand that uses them. Show gets Port alone, as it neither
    // selects a priority nor takes a colour.
    if (is_set) {
        parse_table_add(&pt, "PRio", PARSE_INT | PARSE_F_KEEP, nullptr, &prio, nullptr);
        parse_table_add(&pt, "CFI", PARSE_INT | PARSE_F_KEEP, nullptr, &cfi, nullptr);
    } else if (is_map || is_unmap) {
        parse_table_add(&pt, "PktPrio", PARSE_INT | PARSE_F_KEEP, nullptr, &pkt_prio, nullptr);
        parse_table_add(&pt, "CFI", PARSE_INT | PARSE_F_KEEP, nullptr, &cfi, nullptr);
        parse_table_add(&pt, "IntPrio", PARSE_INT | PARSE_F_KEEP, nullptr, &int_prio, nullptr);
    }
    if (!is_show)
        parse_table_add(&pt, "Color", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &color,
                        diag_parse_color);
    cmd_result_t result = CMD_OK;
    // When parsing does not succeed, result already holds the code to hand back to the shell.
    if (!parseEndOk(a, &pt, &result)) return result;
    // The number range is tested first, so SOC_PORT_VALID is evaluated only for ports 0 to 53.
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
    // The colour comes back from the driver, so it is bounded before it indexes the name table;
    // anything outside 0 to 2 prints as "?".
    const auto cname = [](int c) { return c >= 0 && c <= 2 ? diag_parse_color[c] : "?"; };
    if (is_set) {
        // A colour is attached either to a priority or to a CFI value, through different driver
        // calls, so giving both is a usage error and giving neither is reported below.
        if (prio >= 0 && cfi >= 0) return CMD_USAGE;  // one of the two, not both
        if (prio >= 0) {
            // Priorities are three bits wide, 0 to 7; negative ones never get here because they
            // count as not given.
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
    // Prints eight priority lines followed by one line each for CFI 0 and CFI 1. A failed read
    // ends the output where it stands.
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
    // Map and unmap write only when both priorities and the CFI are given. With PktPrio=3 alone,
    // cfi and int_prio are still -1, so all is false and the whole map is listed instead.
    const bool all = pkt_prio >= 0 && cfi >= 0 && int_prio >= 0;
    if (is_map) {
        if (all) {
            rv = dsw_port_vlan_priority_map_set(unit, port, pkt_prio, cfi, int_prio, color);
            return rv < 0 ? fail(rv) : CMD_OK;
        }
        printk("Color map settings for port %s\n", pname);
        // Lists 8 packet priorities times 2 CFI values, 16 lines, each with the internal priority
        // and colour it leads to.
        for (int p = 0; p < 8; ++p) {
            for (int c = 0; c < 2; ++c) {
                int ip = 0, col = 0;
                if ((rv = dsw_port_vlan_priority_map_get(unit, port, p, c, &ip, &col)) < 0)
                    return fail(rv);
                printk("Packet Prio=%d, CFI=%d, Internal Prio=%d, Color=%s\n", p, c, ip,
                       cname(col));
            }
        }
        return CMD_OK;
    }
    // The reverse direction: here internal priority and colour are the key, and packet priority
    // and CFI are the result, hence the different argument order from the map call.
    if (all) {
        rv = dsw_port_vlan_priority_unmap_set(unit, port, int_prio, color, pkt_prio, cfi);
        return rv < 0 ? fail(rv) : CMD_OK;
    }
    printk("Color unmap settings for port %s\n", pname);
    // Lists 8 internal priorities times 3 colours, 24 lines.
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

// ---- XAUI: the bit-error-rate sweep between two 10-gigabit or VaDur ports ----------------------

extern const char cmd_xaui_usage[] =
    "Run XAUI BERT.\n"
    "Usages:\n"
    "\t  xaui bert SrcPort=<port> DestPort=<port> Duration=<usec> Verb=0/1\n";

// One sweep's state: the ports, what the test changes of them (saved), the setting under test.
struct xaui_test_state {
    int src_port;
    int dest_port;
    soc_xaui_config_t src_saved;
    soc_xaui_config_t dest_saved;
    // Applied to both ports at every step. It starts as a copy of the source port's settings, and
    // the sweep changes only three of its fields.
    soc_xaui_config_t test_config;
    dsw_port_info_t src_info;
    dsw_port_info_t dest_info;
    int duration;  // microseconds
    int linkscan;  // the saved link-scan interval, microseconds
    int verbose;
};

// Link scan is stopped before anything is read, so that it does not act on the ports while they
// are saved and tested. The interval kept in linkscan is both the value to restore and the sign
// that the scan was running.
static int xaui_test_save(int unit, xaui_test_state *t) {
    int rv = dsw_linkscan_enable_get(unit, &t->linkscan);
    if (rv < 0) return rv;
    if (t->linkscan != 0) {
        if ((rv = dsw_linkscan_enable_set(unit, 0)) < 0) return rv;
        // Gives a scan already under way time to finish. An interval of 250000 microseconds waits
        // 1.25 seconds.
        sal_usleep(5 * t->linkscan);
    }
    if ((rv = soc_xaui_config_get(unit, t->src_port, &t->src_saved)) < 0) return rv;
    if ((rv = soc_xaui_config_get(unit, t->dest_port, &t->dest_saved)) < 0) return rv;
    if ((rv = dsw_port_info_save(unit, t->src_port, &t->src_info)) < 0) return rv;
    return dsw_port_info_save(unit, t->dest_port, &t->dest_info);
}

// Puts back the port attributes, then the lane settings, and turns link scan on last, so that
// scanning resumes only when both ports are as they were.
static int xaui_test_restore(int unit, xaui_test_state *t) {
    int rv = dsw_port_info_restore(unit, t->src_port, &t->src_info);
    if (rv < 0) return rv;
    if ((rv = dsw_port_info_restore(unit, t->dest_port, &t->dest_info)) < 0) return rv;
    if ((rv = soc_xaui_config_set(unit, t->src_port, &t->src_saved)) < 0) return rv;
    if ((rv = soc_xaui_config_set(unit, t->dest_port, &t->dest_saved)) < 0) return rv;
    // Zero means the scan was off at the time of the save, so it stays off.
    if (t->linkscan != 0) return dsw_linkscan_enable_set(unit, t->linkscan);
    return 0;
}

// Judges one direction, from tx to rx, after the traffic has stopped. SOC_E_FAIL stands for a bad
// test result; other negative codes come from the register reads and are passed on unchanged.
static int xaui_pair_check(int unit, xaui_test_state *t, int tx, int rx) {
    uint32_t tx_pkts = 0, tx_bytes = 0, rx_pkts = 0, rx_bytes = 0, bit_err = 0, byte_err = 0,
             pkt_err = 0, lock = 0, locked = 1;
    int rv = soc_xaui_txbert_pkt_count_get(unit, tx, &tx_pkts);
    if (rv < 0) return rv;
    if ((rv = soc_xaui_txbert_byte_count_get(unit, tx, &tx_bytes)) < 0) return rv;
    if ((rv = soc_xaui_rxbert_pkt_count_get(unit, rx, &rx_pkts, &lock)) < 0) return rv;
    // Every receive counter read reports the lock again, and one read without it clears locked for
    // good.
    locked &= lock;
    if ((rv = soc_xaui_rxbert_byte_count_get(unit, rx, &rx_bytes, &lock)) < 0) return rv;
    locked &= lock;
    if ((rv = soc_xaui_rxbert_bit_err_count_get(unit, rx, &bit_err, &lock)) < 0) return rv;
    locked &= lock;
    if ((rv = soc_xaui_rxbert_byte_err_count_get(unit, rx, &byte_err, &lock)) < 0) return rv;
    locked &= lock;
    if ((rv = soc_xaui_rxbert_pkt_err_count_get(unit, rx, &pkt_err, &lock)) < 0) return rv;
    locked &= lock;
    if (t->verbose)
        printk(" %4s->%4s, 0x%08x, 0x%08x, 0x%08x, %s, ", SOC_PORT_NAME(unit, tx),
               SOC_PORT_NAME(unit, rx), tx_bytes, rx_bytes, bit_err,
               locked ? "       OK" : "      !OK");
    // Zero transmit counts are a failure of their own: with no traffic, 0 received would equal 0
    // sent and the setting would seem to pass.
    if (tx_bytes == 0 || tx_pkts == 0 || rx_bytes != tx_bytes || rx_pkts != tx_pkts || !locked)
        return SOC_E_FAIL;
    // The OR is zero only when all three error counters are zero.
    return (bit_err | byte_err | pkt_err) == 0 ? 0 : SOC_E_FAIL;
}

// Tests one setting in both directions and prints its verdict. A failed bit-error test still
// returns 0, so the sweep goes on to the next setting; a negative return means that the driver
// itself failed.
static int xaui_pair_run(int unit, xaui_test_state *t) {
    const int s = t->src_port, d = t->dest_port;
    // Source and destination may be the same port. The second enable or disable is then skipped,
    // as it would repeat the first on the same port.
    const bool two = s != d;
    int rv = dsw_port_speed_set(unit, s, 10000);
    if (rv < 0) return rv;
    if ((rv = dsw_port_speed_set(unit, d, 10000)) < 0) return rv;
    if ((rv = soc_xaui_config_set(unit, s, &t->test_config)) < 0) return rv;
    if ((rv = soc_xaui_config_set(unit, d, &t->test_config)) < 0) return rv;
    // Lets the lanes settle for 100 milliseconds under the new settings before errors are counted.
    sal_usleep(100000);
    // Receivers start before transmitters. The check requires equal packet and byte counts, so
    // traffic sent before the receiver listens would be counted as lost.
    if ((rv = soc_xaui_rxbert_enable(unit, d, 1)) < 0) return rv;
    if (two && (rv = soc_xaui_rxbert_enable(unit, s, 1)) < 0) return rv;
    if ((rv = soc_xaui_txbert_enable(unit, s, 1)) < 0) return rv;
    if (two && (rv = soc_xaui_txbert_enable(unit, d, 1)) < 0) return rv;
    sal_usleep(t->duration);
    if ((rv = soc_xaui_txbert_enable(unit, s, 0)) < 0) return rv;
    if (two && (rv = soc_xaui_txbert_enable(unit, d, 0)) < 0) return rv;
    // The transmitters are off but the receivers still run, so the last packets can arrive and be
    // counted before the counters are read.
    sal_usleep(500);
    // Both directions are read before the verdict is printed, which in verbose mode also fills the
    // Src->Des columns and then the Des->Src ones.
    const int there = xaui_pair_check(unit, t, s, d);
    const int back = xaui_pair_check(unit, t, d, s);
    printk(there < 0 || back < 0 ? " ( F ) " : " ( P ) ");
    if (t->verbose) printk("\n");
    if ((rv = soc_xaui_rxbert_enable(unit, s, 0)) < 0) return rv;
    if (two && (rv = soc_xaui_rxbert_enable(unit, d, 0)) < 0) return rv;
    // SOC_E_FAIL has already been shown as F and is not an error of the run. Any other code is
    // returned, after the receivers have been turned off.
    if (there < 0 && there != SOC_E_FAIL) return there;
    if (back < 0 && back != SOC_E_FAIL) return back;
    return 0;
}

// Sweeps 16 preemphasis, 16 driver current and 8 equalizer values, 2048 settings. The fixed waits
// alone take 100500 microseconds for each, so with the default duration of 10 a full sweep lasts
// at least 205 seconds.
cmd_result_t cmd_xaui(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (sal_strcasecmp(sub, "bert") != 0) {
        printk("%s: ERROR: Unknown xaui subcommand: %s\n", cmd, sub);
        return CMD_USAGE;
    }
    // Zeroed because the keys keep what they find: a port not given is port 0, and output is the
    // compact table unless Verbose is set.
    xaui_test_state t = {};
    t.duration = 10;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "SrcPort", PARSE_PORT | PARSE_F_KEEP, nullptr, &t.src_port, nullptr);
    parse_table_add(&pt, "DestPort", PARSE_PORT | PARSE_F_KEEP, nullptr, &t.dest_port, nullptr);
    parse_table_add(&pt, "Duration", PARSE_INT | PARSE_F_KEEP, nullptr, &t.duration, nullptr);
    parse_table_add(&pt, "Verbose", PARSE_BOOL | PARSE_F_KEEP, nullptr, &t.verbose, nullptr);
    cmd_result_t result = CMD_OK;
    if (!parseEndOk(a, &pt, &result)) return result;
    const soc_info_t &si = SOC_INFO(unit);
    const auto tenG = [&](int p) {
        return soc_pbmp_member(si.xe.bitmap, p) || soc_pbmp_member(si.hg.bitmap, p);
    };
    // Both ports must be in the xe or hg bitmap. This comes before the save, so a wrong port
    // leaves link scan and the port settings untouched.
    if (!tenG(t.src_port) || !tenG(t.dest_port)) {
        printk("%s: ERROR: Invalid port selection %d, %d\n", cmd, t.src_port, t.dest_port);
        return CMD_FAIL;
    }
    int rv = xaui_test_save(unit, &t);
    if (rv < 0) {
        printk("%s: ERROR: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    // Fields outside the sweep keep the source port's values, and the destination is tested with
    // them too.
    t.test_config = t.src_saved;
    for (int pre = 0; pre < 16; ++pre) {
        if (!t.verbose)
            printk(
                "\nPreemphasis = %d\n"
                "                                   Equalizer\n"
                "I_Driver     0      1      2      3      4      5      6      7\n",
                pre);
        else
            printk(
                "\n Preemph, I_Driver, Equalizer,   Src->Des,    tx_byte,    rx_byte,    "
                "bit_err, PRBS Lock,    Des->Src,    tx_byte,    rx_byte,    bit_err, PRBS "
                "Lock\n");
        // In the compact form each driver current is one row of eight P or F cells, one per
        // equalizer value; the verbose form gives every setting its own line.
        for (int drv = 0; drv < 16; ++drv) {
            if (!t.verbose) printk("%8d  ", drv);
            for (int eq = 0; eq < 8; ++eq) {
                if (t.verbose) printk("%8d, %8d, %9d,", pre, drv, eq);
                t.test_config.preemphasis = uint8_t(pre);
                t.test_config.driver_current = uint8_t(drv);
                t.test_config.equalizer = uint8_t(eq);
                if ((rv = xaui_pair_run(unit, &t)) < 0) {
                    // The ports are restored before the message is printed, and rv still holds the
                    // error of the run because the result of the restore is not stored.
                    xaui_test_restore(unit, &t);
                    printk("%s: ERROR: %s\n", cmd, errtext(rv));
                    return CMD_FAIL;
                }
            }
            printk("\n");
        }
    }
    if ((rv = xaui_test_restore(unit, &t)) < 0) {
        printk("%s: ERROR: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
