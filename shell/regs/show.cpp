// The chip shell's SHOW and CLEAR commands (see show.h).
#include "shell/regs/show.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/core/thread.h"
#include "sal/shared/avl.h"
#include "sal/shared/error.h"
#include "shell/packet/counter.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/misc.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"
#include "soc/property.h"
#include "soc/reg.h"

int (*show_counters_display)(int unit, soc_reg_t ctr_reg, pbmp_t pbmp,
                             int flags) = do_show_counters;

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

bool unit_has_record(int unit) {
    return unit >= 0 && unit < soc_ndev && unit < SOC_MAX_NUM_DEVICES &&
           SOC_CONTROL(unit) != nullptr;
}

// The forms that read the unit's record refuse a unit without one.
bool record_or_fail(const char *cmd, int unit) {
    if (unit_has_record(unit)) return true;
    printk("%s: Error: Unit %d not attached\n", cmd, unit);
    return false;
}

const char *const (&stat_names)[104] = dsw_stat_names;
constexpr int STAT_COUNT = sizeof stat_names / sizeof stat_names[0];

struct keyword_t {
    const char *name;
    int id;
};
enum { KW_PCI, KW_COUNTERS, KW_ERRORS, KW_INTERRUPTS, KW_CHIPS, KW_STATS };
const keyword_t show_keywords[] = {
    {"Pci", KW_PCI},       {"Counters", KW_COUNTERS},
    {"Errors", KW_ERRORS}, {"Interrupts", KW_INTERRUPTS},
    {"Chips", KW_CHIPS},   {"Statistics", KW_STATS},
    {"MIB", KW_STATS},
};

const keyword_t counter_options[] = {
    {"Changed", 0x1}, {"Same", 0x2}, {"Zero", 0x4}, {"NonZero", 0x8},
    {"Hex", 0x10},    {"Raw", 0x20}, {"All", 0xf},  {"ErDisc", 0x40},
};

template <size_t N>
const keyword_t *lookup(const char *word, const keyword_t (&rows)[N]) {
    return static_cast<const keyword_t *>(
        parse_lookup(word, rows, sizeof(keyword_t), static_cast<int>(N)));
}

// Counters and statistics cover the front-panel ports, or every port on a chip whose statistics
// DMA includes the CPU port.
pbmp_t stat_ports(int unit) {
    return soc_feature(unit, soc_feature_cpuport_stat_dma) ? SOC_INFO(unit).all.bitmap
                                                           : SOC_INFO(unit).port.bitmap;
}

pbmp_t pbmp_and(pbmp_t x, pbmp_t y) {
    for (int i = 0; i < SHR_PBMP_WORD_MAX; i++) x.pbits[i] &= y.pbits[i];
    return x;
}

bool pbmp_member(const pbmp_t &p, int port) {
    return (p.pbits[port / 32] >> (port % 32)) & 1u;
}

cmd_result_t show_counters(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    int flags = 0;
    const char *w;
    while ((w = args_next(a)) != nullptr) {
        const keyword_t *opt = lookup(w, counter_options);
        if (opt == nullptr) break;
        flags |= opt->id;
    }
    if ((flags & 0x3) == 0) flags |= 0x1;
    if ((flags & 0xc) == 0) flags |= 0x8;
    soc_reg_t reg = -1;
    pbmp_t ports = SOC_INFO(unit).all.bitmap;
    if (w != nullptr && parse_pbmp(unit, w, &ports) < 0) {
        soc_regaddrlist_t list;
        if (soc_regaddrlist_alloc(&list) < 0) {
            printk("Could not allocate address list.  Memory error.\n");
            return CMD_FAIL;
        }
        if (parse_symbolic_reference(unit, &list, w) < 0) {
            printk("Syntax error parsing \"%s\"\n", w);
            soc_regaddrlist_free(&list);
            return CMD_FAIL;
        }
        reg = list.ainfo[0].reg;
        const soc_reg_info_t *ri = soc_reg_info(unit, reg);
        if (reg < 0 || (ri->flags & SOC_REG_FLAG_COUNTER) == 0 || ri->regtype == soc_cpureg) {
            printk("%s: Register is not a counter: %s\n", cmd, w);
            soc_regaddrlist_free(&list);
            return CMD_FAIL;
        }
        ports = pbmp_t{};
        for (int i = 0; i < list.count; i++) {
            const int p = list.ainfo[i].port;
            if (p >= 0 && p < 64) ports.pbits[p / 32] |= 1u << (p % 32);
        }
        soc_regaddrlist_free(&list);
    }
    ports = pbmp_and(ports, stat_ports(unit));
    show_counters_display(unit, reg, ports, flags);
    return CMD_OK;
}

cmd_result_t show_statistics(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    pbmp_t ports = SOC_INFO(unit).port.bitmap;
    bool all = false;
    const char *w = args_next(a);
    if (w != nullptr) {
        if (parse_pbmp(unit, w, &ports) < 0) {
            printk("%s: Invalid ports: %s\n", cmd, w);
            return CMD_FAIL;
        }
        const char *more = args_peek(a);
        if (more != nullptr && strcasecmp(more, "all") == 0) {
            args_next(a);
            all = true;
        }
    }
    for (int port = 0; port < 64; port++) {
        if (!pbmp_member(ports, port)) continue;
        printk("%s: Statistics for Unit %d port %s\n", cmd, unit,
               port < SOC_MAX_NUM_PORTS ? SOC_PORT_NAME(unit, port) : "?");
        dsw_stat_sync(unit);
        for (int k = 0; k < STAT_COUNT; k++) {
            uint64_t value = 0;
            const int rv = dsw_stat_get(unit, port, k, &value);
            if (rv < 0) {
                printk("%8s\t%s (stat %d): %s\n", "-", stat_names[k], k, errtext(rv));
                continue;
            }
            if (value == 0 && !all) continue;
            if ((value >> 32) == 0)
                printk("%8u\t%s (stat %d)\n", static_cast<unsigned>(value), stat_names[k], k);
            else
                printk("0x%08x%08x\t%s (stat %d)\n", static_cast<unsigned>(value >> 32),
                       static_cast<unsigned>(value), stat_names[k], k);
        }
    }
    return CMD_OK;
}

void show_errors(int unit, const char *cmd) {
    const soc_stat_t &s = SOC_CONTROL(unit)->stats;
    printk("%s: Errors: SDRAM(%d) CFAP(%d) first-CELL(%d) MMU-SR(%d)\n", cmd, s.err_sdram_count,
           s.err_cfap_count, s.err_first_cell_count, s.err_mmu_soft_reset_count);
    printk("%s          Timeout-Schan(%d),MII(%d)\n", cmd, s.schan_timeout_count,
           s.miim_timeout_count);
}

void show_interrupts(int unit, const char *cmd) {
    const soc_stat_t &s = SOC_CONTROL(unit)->stats;
    printk("%s: Interrupts: Total(%d) Schan-total(%d),error(%d) Link(%d)\n", cmd, s.intr_count,
           s.intr_schan_done_count, s.intr_schan_error_count, s.intr_link_stat_count);
    printk("%s:             GBP-full(%d) PCI-fatal(%d),parity(%d)\n", cmd, s.intr_gbp_full_count,
           s.intr_pci_fatal_count, s.intr_pci_parity_count);
    const bool sorted = soc_feature(unit, soc_feature_arl_sorted);
    if (sorted)
        printk("%s:             ARL-dropped(%d),mbuf(%d),xfer(%d),cnt0(%d)\n", cmd,
               s.intr_arl_drop_count, s.intr_arl_mbuf_count, s.intr_arl_xfer_count,
               s.intr_arl_cnt0_count);
    if (soc_feature(unit, soc_feature_tslam_dma))
        printk("%s:             Table-DMA(%d),TSLAM DMA(%d)\n", cmd, s.intr_table_dma_count,
               s.intr_tslam_dma_count);
    printk("%s:             I2C(%d),MII(%d),Stats(%d),Desc(%d),Chain(%d)\n", cmd, s.intr_i2c_count,
           s.intr_miim_count, s.intr_stat_dma_count, s.intr_desc_done_count,
           s.intr_chain_done_count);
    if (sorted)
        printk("%s: ARL Msgs:   Ins(%d),Del(%d),Bad(%d),Tot(%d)\n", cmd, s.arl_msg_insert_count,
               s.arl_msg_delete_count, s.arl_msg_bad_count, s.arl_msg_total_count);
}

cmd_result_t show_params(int unit, args_t *a, const char *cmd) {
    const char *w = args_next(a);
    if (w == nullptr) {
        if (!record_or_fail(cmd, unit)) return CMD_FAIL;
        soc_chip_dump(unit, SOC_CONTROL(unit)->chip_driver);
        return CMD_OK;
    }
    const int n = sal_ctoi(w, nullptr);
    if (n >= 0x5600 && n <= 0x56ff) {
        for (int i = 0; i < SOC_CHIP_TYPES_COUNT; i++) {
            const soc_driver_t *d = soc_base_driver_table[i];
            if (d != nullptr && d->block_info != nullptr && d->pci_device == n) {
                soc_chip_dump(-1, d);
                return CMD_OK;
            }
        }
        printk("Chip device %x not found\n", n);
        return CMD_FAIL;
    }
    // A negative number is no chip: the bad-chip line, as for one past the table.
    if (n < 0 || n >= SOC_CHIP_TYPES_COUNT) {
        printk("Bad chip parameter:  %d.  Max is %d\n", n, SOC_CHIP_TYPES_COUNT);
        return CMD_OK;
    }
    const soc_driver_t *d = soc_base_driver_table[n];
    if (d == nullptr || d->block_info == nullptr) {
        printk("Chip %d is not supported.\n", n);
        return CMD_OK;
    }
    soc_chip_dump(-1, d);
    return CMD_OK;
}

cmd_result_t show_units(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) {
        for (int u = 0; u < soc_ndev; u++) {
            if (!unit_has_record(u)) continue;
            printk("Unit %d chip %s%s\n", u, soc_cm_get_name(u), u == unit ? " (current)" : "");
        }
        return CMD_OK;
    }
    const int n = parse_integer(w);
    if (!unit_has_record(n)) {
        printk("Unit %d is not valid\n", n);
        return CMD_FAIL;
    }
    if (!soc_attached(n)) {
        printk("Unit %d (detached)\n", n);
        return CMD_OK;
    }
    printk("Unit %d chip %s%s\n", n, soc_cm_get_name(n), n == unit ? " (current)" : "");
    soc_chip_dump(n, SOC_CONTROL(n)->chip_driver);
    return CMD_OK;
}

bool attached(int unit) {
    return unit >= 0 && unit < soc_ndev && soc_attached(unit);
}

}  // namespace

cmd_result_t do_show_memory(int unit, soc_mem_t mem, int copyno) {
    const uint32_t f = SOC_MEM_INFO(unit, mem).flags;
    if ((f & (SOC_MEM_FLAG_SORTED | SOC_MEM_FLAG_HASHED)) == 0 && mem != VLAN_TABm) {
        printk("ERROR: %s table is not sorted or hashed\n", soc_mem_ufname[mem]);
        return CMD_FAIL;
    }
    cmd_result_t result = CMD_OK;
    soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        const int n = soc_mem_entries(unit, mem, blk);
        if (n < 0) {
            printk("Error reading number of entries: %s\n", errtext(n));
            result = CMD_FAIL;
            return -1;
        }
        printk("%s.%s contains %d entries\n", soc_mem_ufname[mem], soc_mem_copy_name(unit, blk), n);
        return 0;
    });
    return result;
}

cmd_result_t cmd_esw_show(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    static const struct {
        const char *word;
        void (*show)();
    } net[] = {
        {"ip", [] { ipstatShow(0); }}, {"icmp", icmpstatShow}, {"arp", arpShow},
        {"udp", udpstatShow},          {"tcp", tcpstatShow},   {"mux", [] { muxShow(nullptr, 0); }},
        {"routes", routeShow},         {"hosts", hostShow},
    };
    for (const auto &n : net) {
        if (strcasecmp(w, n.word) == 0) {
            n.show();
            return CMD_OK;
        }
    }
    if (strcasecmp(w, "feature") == 0 || strcasecmp(w, "features") == 0) {
        if (!record_or_fail(cmd, unit)) return CMD_FAIL;
        const bool all = args_next(a) != nullptr;
        printk("Unit %d features:\n", unit);
        for (int f = 0; f < soc_feature_count; f++) {
            if (soc_feature(unit, static_cast<soc_feature_t>(f)))
                printk("\t%s\n", soc_feature_name[f]);
            else if (all)
                printk("\t[%s]\n", soc_feature_name[f]);
        }
        return CMD_OK;
    }
    if (strcasecmp(w, "param") == 0 || strcasecmp(w, "params") == 0)
        return show_params(unit, a, cmd);
    if (strcasecmp(w, "unit") == 0 || strcasecmp(w, "units") == 0) return show_units(unit, a);
    if ((strcasecmp(w, "sa") == 0 || strcasecmp(w, "sarl") == 0) && attached(unit)) {
        soc_control_t *soc = SOC_CONTROL(unit);
        printk("Software ARL table: ");
        if (soc->arlShadow == nullptr)
            printk("none\n");
        else
            printk("%d entries\n", shr_avl_count(soc->arlShadow));
        return CMD_OK;
    }
    soc_mem_t mem;
    int copy = -1;
    if (attached(unit) && parse_memory_name(unit, &mem, w, &copy) == 0)
        return do_show_memory(unit, mem, copy);
    const keyword_t *kw = lookup(w, show_keywords);
    if (kw == nullptr) {
        printk("%s: Error: Invalid option %s\n", cmd, w);
        return CMD_FAIL;
    }
    switch (kw->id) {
        case KW_PCI:
            return CMD_FAIL;
        case KW_CHIPS:
            printk("Known chips:\n");
            soc_cm_display_known_devices();
            return CMD_OK;
        default:
            break;
    }
    if (!record_or_fail(cmd, unit)) return CMD_FAIL;
    switch (kw->id) {
        case KW_COUNTERS:
            return show_counters(unit, a);
        case KW_ERRORS:
            show_errors(unit, cmd);
            return CMD_OK;
        case KW_INTERRUPTS:
            show_interrupts(unit, cmd);
            return CMD_OK;
        default:
            return show_statistics(unit, a);
    }
}

cmd_result_t cmd_esw_clear(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *w = args_next(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (w == nullptr) return CMD_USAGE;
    bool all = false;
    if (strcasecmp(w, "all") == 0) {
        all = true;
        if ((w = args_next(a)) == nullptr) return CMD_USAGE;
    }
    if (strcasecmp(w, "counters") == 0 || strcasecmp(w, "c") == 0 || strcasecmp(w, "stats") == 0) {
        const bool stats = strcasecmp(w, "stats") == 0;
        pbmp_t ports = stat_ports(unit);
        const char *p = args_next(a);
        if (p != nullptr && parse_pbmp(unit, p, &ports) < 0) {
            printk("%s: Invalid port bitmap: %s\n", cmd, p);
            return CMD_FAIL;
        }
        if (stats) {
            for (int port = 0; port < 64; port++) {
                if (!pbmp_member(ports, port)) continue;
                const int rv = dsw_stat_clear(unit, port);
                if (rv < 0)
                    printk("%s: Unit %d Port %d failed to clear stats: %s\n", cmd, unit, port,
                           errtext(rv));
            }
            return CMD_OK;
        }
        const int rv = soc_counter_set32_by_port(unit, ports, 0);
        if (rv < 0) {
            printk("ERROR: Clear counters failed: %s\n", errtext(rv));
            return CMD_FAIL;
        }
        counter_val_set_by_port(unit, ports, 0);
        return CMD_OK;
    }
    if (strcasecmp(w, "dev") == 0) {
        const int rv = dsw_clear(unit);
        if (rv < 0) {
            printk("%s ERROR: Unit %d.  dsw_clear returned %d: %s\n", cmd, unit, rv, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (strcasecmp(w, "sa") == 0 || strcasecmp(w, "sarl") == 0) {
        soc_control_t *soc = SOC_CONTROL(unit);
        if (soc->arlShadow != nullptr) {
            sal_mutex_take(soc->arlShadowMutex, -1);
            shr_avl_delete_all(soc->arlShadow);
            sal_mutex_give(soc->arlShadowMutex);
        }
        return CMD_OK;
    }
    for (; w != nullptr; w = args_next(a)) {
        soc_mem_t mem;
        int copy = -1;
        if (parse_memory_name(unit, &mem, w, &copy) < 0) {
            printk("ERROR: unknown table \"%s\"\n", w);
            return CMD_FAIL;
        }
        const int rv = soc_mem_clear(unit, mem, copy, all ? 1 : 0);
        if (rv < 0) {
            printk("ERROR: clear table %s failed: %s\n", soc_mem_ufname[mem], errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}
