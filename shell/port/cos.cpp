// The chip shell's COS command: the unit's class-of-service queues through the queue API: the
// number of queues, the priority-to-queue map (unit-wide or per port), the scheduling discipline
// with its weights and delay, the discard (WRED) profiles and the per-queue bandwidth.
#include <cstdint>
#include <cstring>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/appl/appl.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"

extern const char cmd_esw_cos_usage[] =
    "Usages:\n"
    "\tcos clear                  - Reset COS configuration to default\n"
    "\tcos config [Numcos=#]      - Set number of active COS queues\n"
    "\tcos map [Pri=#] [Queue=#]  - Map a priority 0-7 to a COS queue\n"
    "\tcos strict                 - Set strict queue scheduling mode\n"
    "\tcos simple                 - Set round robin queue scheduling mode\n"
    "\tcos weight [W0=#] [W1=#] ... - Set weighted queue scheduling mode\n"
    "\t                             with the specified weights per queue\n"
    "\tcos fair [W0=#] [W1=#] ... - Set weighted fair queue scheduling mode\n"
    "\t                             with the specified weights per queue\n"
    "\tcos bounded [W0=#] [W1=#] ... [Delay=<usec>]\n"
    "\t                           - Set bounded queue scheduling with delay\n"
    "\tcos drr [W0=#] [W1=#] ...  - Set Deficit Round Robin scheduling mode\n"
    "\t                             with the specified weights per queue\n"
    "\tcos discard [Enable=true|false] [CapAvg=true|false]\n"
    "\t                           - Set discard (WRED) config\n"
    "\tcos discard_port [PortBitMap=<pbmp>] [Queue=#] [Color=green|yellow|red]\n"
    "\t                 [DropSTart=#] [DropSLope=#] [AvgTime=#]\n"
    "\t                           - Set port discard (WRED) config\n"
    "\tcos discard_show           - Show current discard (WRED) config\n"
    "\tcos bandwidth [PortBitMap=<pbmp>] [Queue=#] [KbpsMIn=#]\n"
    "\t              [KbpsMAx=#] [Flags=#]\n"
    "\t                           - Set cos bandwidth\n"
    "\tcos bandwidth_show         - Show current COS bandwidth config\n"
    "\tcos show                   - Show current COS config\n";

namespace {

// Kept for the life of the system and shared by every shell thread, without a lock.
int cos_weights[8];
int cos_map_prio;

constexpr int kStrict = 1, kSimple = 2, kWeighted = 3, kFair = 4, kDrr = 5, kBounded = 6;
constexpr uint32_t kGreen = 0x100, kYellow = 0x200, kRed = 0x400;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

const char *mode_name(int mode) {
    static const char *const names[] = {nullptr,
                                        "strict",
                                        "simple round-robin",
                                        "weighted round-robin",
                                        "weighted fair queuing",
                                        "deficit round-robin",
                                        "weighted round-robin with bounded delay"};
    return mode >= 1 && mode <= 6 ? names[mode] : nullptr;
}

cmd_result_t api_fail(const char *cmd, int rv) {
    printk("%s: ERROR: %s\n", cmd, errtext(rv));
    return CMD_FAIL;
}

bool pbmp_empty(const pbmp_t &p) {
    for (uint32_t w : p.pbits)
        if (w != 0) return false;
    return true;
}

void add_weights(parse_table_t *pt) {
    static const char *const keys[] = {"W0", "W1", "W2", "W3", "W4", "W5", "W6", "W7"};
    for (int q = 0; q < 8; ++q)
        parse_table_add(pt, keys[q], PARSE_INT | PARSE_F_KEEP, nullptr, &cos_weights[q], nullptr);
}

cmd_result_t cos_show(int unit, const char *cmd, int numq, int mode, int delay) {
    const char *name = mode_name(mode);
    const char *weight_unit = mode == kDrr ? "Kbytes" : "packets";
    int weight_max = 0;
    if (mode >= 0) {
        const int rv = dsw_cosq_sched_weight_max_get(unit, mode, &weight_max);
        if (rv < 0) return api_fail(cmd, rv);
    }
    printk("COS configuration:\n");
    printk("  Config (max queues): %d\n", numq);
    if (name != nullptr) printk("  Schedule mode: %s\n", name);
    if (mode >= 0 && mode != kStrict) {
        printk("  Weighting (in %s):\n", weight_unit);
        const int chip_queues = SOC_CONTROL(unit)->chip_driver->num_cos;
        for (int q = 0; q < chip_queues && q < 8; ++q) {
            if (weight_max == -1)
                printk("    COSQ %d = %u %s\n", q, static_cast<unsigned>(cos_weights[q]),
                       weight_unit);
            else
                printk("    COSQ %d = %d %s\n", q, cos_weights[q], weight_unit);
        }
    }
    printk("  Priority to queue mappings:\n");
    for (int prio = 0; prio < 16; ++prio) {
        int queue = 0;
        const int rv = dsw_cosq_mapping_get(unit, prio, &queue);
        if (rv < 0) {
            if (prio < 8) return api_fail(cmd, rv);
            break;
        }
        printk("    PRIO %d ==> COSQ %d\n", prio, queue);
    }
    if (mode == kBounded) printk("  Bounded delay: %d usec\n", delay);
    return CMD_OK;
}

cmd_result_t cos_discard_port(int unit, args_t *a, const char *cmd) {
    pbmp_t pbm = {};
    int queue = 0, start = 0, slope = 0, avg = 0;
    char *color = nullptr;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbm, nullptr);
    parse_table_add(&pt, "Queue", PARSE_INT, nullptr, &queue, nullptr);
    parse_table_add(&pt, "Color", PARSE_STRING, const_cast<char *>("green"), &color, nullptr);
    parse_table_add(&pt, "DropSTart", PARSE_INT, nullptr, &start, nullptr);
    parse_table_add(&pt, "DropSLope", PARSE_INT, nullptr, &slope, nullptr);
    parse_table_add(&pt, "AvgTime", PARSE_INT, nullptr, &avg, nullptr);
    if (!parseArgsOk(a, &pt, cmd, "%s: Error: Invalid option or malformed expression: %s\n"))
        return CMD_FAIL;
    uint32_t flag = 0;
    if (color != nullptr && color[0] == 'r')
        flag = kRed;
    else if (color != nullptr && color[0] == 'y')
        flag = kYellow;
    else if (color != nullptr && color[0] == 'g')
        flag = kGreen;
    parse_arg_eq_done(&pt);
    if (flag == 0) {
        printk("%s ERROR: Invalid color value\n", cmd);
        return CMD_FAIL;
    }
    if (pbmp_empty(pbm)) {
        printk("%s ERROR: empty port bitmap\n", cmd);
        return CMD_FAIL;
    }
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int rv = dsw_cosq_discard_port_set(unit, port, queue, flag, start, slope, avg);
        if (rv < 0) return api_fail(cmd, rv);
    }
    return CMD_OK;
}

cmd_result_t cos_discard_show(int unit, const char *cmd, int numq) {
    uint32_t flags = 0;
    int rv = dsw_cosq_discard_get(unit, &flags);
    if (rv == SOC_E_UNAVAIL)
        flags = 0;
    else if (rv < 0)
        return api_fail(cmd, rv);
    printk("  Discard (WRED): discard %s, cap-average %s\n", (flags & 1) ? "enabled" : "disabled",
           (flags & 2) ? "enabled" : "disabled");
    printk("  Discard (WRED) port configuration:\n");
    printk("         |   | gr   | gr | gr    | ye   | ye | ye    | re   | re | re\n");
    printk("    port | q | strt | sl | time  | strt | sl | time  | strt | sl | time\n");
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int i = 0; i < front.num; ++i) {
        const int port = front.port[i];
        printk("    -----+---+------+----+-------+------+----+-------+------+----+-------\n");
        for (int q = 0; q < numq; ++q) {
            int start = 0, slope = 0, time = 0;
            if ((rv = dsw_cosq_discard_port_get(unit, port, q, kGreen, &start, &slope, &time)) < 0)
                return api_fail(cmd, rv);
            printk("    %4s | %d | %4d | %2d | %5d ", SOC_PORT_NAME(unit, port), q, start, slope,
                   time);
            if (dsw_cosq_discard_port_get(unit, port, q, kYellow, &start, &slope, &time) < 0)
                printk("| ---- | -- | ----- ");
            else
                printk("| %4d | %2d | %5d ", start, slope, time);
            if ((rv = dsw_cosq_discard_port_get(unit, port, q, kRed, &start, &slope, &time)) < 0)
                return api_fail(cmd, rv);
            printk("| %4d | %2d | %5d\n", start, slope, time);
        }
    }
    return CMD_OK;
}

cmd_result_t cos_bandwidth_show(int unit, const char *cmd, int numq) {
    printk("  COSQ bandwith configuration:\n");
    printk("    port | q | KbpsMin  | KbpsMax  | Flags\n");
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int i = 0; i < front.num; ++i) {
        const int port = front.port[i];
        printk("    -----+---+----------+----------+-------\n");
        for (int q = 0; q < numq; ++q) {
            uint32_t lo = 0, hi = 0, flags = 0;
            const int rv = dsw_cosq_port_bandwidth_get(unit, port, q, &lo, &hi, &flags);
            if (rv < 0) return api_fail(cmd, rv);
            printk("    %4s | %d | %8d | %8d | %6d\n", SOC_PORT_NAME(unit, port), q,
                   static_cast<int>(lo), static_cast<int>(hi), static_cast<int>(flags));
        }
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_esw_cos(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *s = args_next(a);
    if (s == nullptr) return CMD_USAGE;
    const char *next = args_peek(a);
    int rv = 0;
    if (next == nullptr) {
        if (sal_strcasecmp(s, "clear") == 0)
            rv = dsw_cosq_init(unit);
        else if (sal_strcasecmp(s, "strict") == 0)
            rv = dsw_cosq_sched_set(unit, kStrict, cos_weights, 0);
        else if (sal_strcasecmp(s, "simple") == 0)
            rv = dsw_cosq_sched_set(unit, kSimple, cos_weights, 0);
        else
            goto general;
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
general:
    int numq = 0, mode = 0, delay = 0;
    if ((rv = dsw_cosq_config_get(unit, &numq)) < 0) return api_fail(cmd, rv);
    rv = dsw_cosq_sched_get(unit, &mode, cos_weights, &delay);
    if (rv == SOC_E_UNAVAIL)
        mode = -1;
    else if (rv < 0)
        return api_fail(cmd, rv);

    const auto bare = [&](cmd_result_t (*fn)(int, const char *, int)) {
        return next != nullptr ? CMD_USAGE : fn(unit, cmd, numq);
    };
    parse_table_t pt;
    cmd_result_t result = CMD_OK;
    if (sal_strcasecmp(s, "show") == 0) {
        return next != nullptr ? CMD_USAGE : cos_show(unit, cmd, numq, mode, delay);
    }
    if (sal_strcasecmp(s, "config") == 0) {
        int count = numq;
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "Numcos", PARSE_INT | PARSE_F_KEEP, nullptr, &count, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        rv = dsw_cosq_config_set(unit, count);
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (sal_strcasecmp(s, "map") == 0) {
        pbmp_t pbm = {};
        int prio = cos_map_prio, queue = 0;
        if ((rv = dsw_cosq_mapping_get(unit, cos_map_prio, &queue)) < 0) return api_fail(cmd, rv);
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbm, nullptr);
        parse_table_add(&pt, "Pri", PARSE_INT | PARSE_F_KEEP, nullptr, &prio, nullptr);
        parse_table_add(&pt, "Queue", PARSE_INT | PARSE_F_KEEP, nullptr, &queue, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        if (pbmp_empty(pbm)) {
            if ((rv = dsw_cosq_mapping_set(unit, prio, queue)) < 0) return api_fail(cmd, rv);
        } else {
            for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
                if (!soc_pbmp_member(pbm, port)) continue;
                if ((rv = dsw_cosq_port_mapping_set(unit, port, prio, queue)) < 0) {
                    printk("%s: ERROR: port %s: %s\n", cmd, SOC_PORT_NAME(unit, port), errtext(rv));
                    return CMD_FAIL;
                }
            }
        }
        // Kept only once the map took it: a refused priority must not break later maps.
        cos_map_prio = prio;
        return CMD_OK;
    }
    const struct {
        const char *word;
        int mode;
    } weighted[] = {{"weight", kWeighted},
                    {"fair", kFair},
                    {"drr", kDrr},
                    {"bounded", kBounded},
                    {"delay", kBounded}};
    for (const auto &w : weighted) {
        if (sal_strcasecmp(s, w.word) != 0) continue;
        parse_table_init(unit, &pt);
        add_weights(&pt);
        if (w.mode == kBounded)
            parse_table_add(&pt, "Delay", PARSE_INT | PARSE_F_KEEP, nullptr, &delay, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        rv = dsw_cosq_sched_set(unit, w.mode, cos_weights, w.mode == kBounded ? delay : 0);
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (sal_strcasecmp(s, "discard") == 0) {
        int enable = 0, capavg = 0;
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "Enable", PARSE_BOOL, nullptr, &enable, nullptr);
        parse_table_add(&pt, "CapAvg", PARSE_BOOL, nullptr, &capavg, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        rv = dsw_cosq_discard_set(unit, (enable ? 1u : 0u) | (capavg ? 2u : 0u));
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (sal_strcasecmp(s, "discard_port") == 0) return cos_discard_port(unit, a, cmd);
    if (sal_strcasecmp(s, "discard_show") == 0) return bare(cos_discard_show);
    if (sal_strcasecmp(s, "bandwidth") == 0) {
        pbmp_t pbm = {};
        int queue = 0, lo = 0, hi = 0, flags = 0;
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbm, nullptr);
        parse_table_add(&pt, "Queue", PARSE_INT, nullptr, &queue, nullptr);
        parse_table_add(&pt, "KbpsMIn", PARSE_INT, nullptr, &lo, nullptr);
        parse_table_add(&pt, "KbpsMAx", PARSE_INT, nullptr, &hi, nullptr);
        parse_table_add(&pt, "Flags", PARSE_INT, nullptr, &flags, nullptr);
        if (!parseEndOk(a, &pt, &result)) return result;
        if (pbmp_empty(pbm)) {
            printk("%s ERROR: empty port bitmap\n", cmd);
            return CMD_FAIL;
        }
        for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
            if (!soc_pbmp_member(pbm, port)) continue;
            rv = dsw_cosq_port_bandwidth_set(unit, port, queue, uint32_t(lo), uint32_t(hi),
                                             uint32_t(flags));
            if (rv < 0) return api_fail(cmd, rv);
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(s, "bandwidth_show") == 0) return bare(cos_bandwidth_show);
    return CMD_USAGE;
}
