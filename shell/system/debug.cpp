// DeBug and DeBugMod, and the shell's diagnostic debug mask.
#include "shell/system/debug.h"

#include <cstring>

#include "dsw/debug.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "soc/debug.h"
#include "soc/drv/cm.h"

uint32_t diag_debug_level = DIAG_DBG_ERR | DIAG_DBG_WARN;

const char *const diag_debug_names[DIAG_DEBUG_NAMES_COUNT] = {
    "NORmal", "ERRor", "WARN",  "VERbose", "VVERbose", "CounTeR",          "L3", "RCLOAD", "SOCMEM",
    "SYMTAB", "DMA",   "TEsts", "TX",      "RX",       "AcessControlList",
};

namespace {

constexpr int kDkRows = 35;
parse_pm_t dk_map[kDkRows];

// The class table of DeBug: every named bit, then "@ALL" and "@*", then the end row.
const parse_pm_t *dk_table() {
    if (dk_map[0].name != nullptr) return dk_map;
    int p = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (soc_cm_debug_names[bit] == nullptr) continue;
        dk_map[p++] = {soc_cm_debug_names[bit], 1u << bit};
    }
    dk_map[p++] = {"@ALL", 0xffffffffu};
    dk_map[p++] = {"@*", 0xffffffffu};
    if (!(p < kDkRows)) _sal_assert("p < COUNTOF(dk_map)", __FILE__, __LINE__);
    dk_map[p < kDkRows ? p : kDkRows - 1] = {nullptr, 0};
    return dk_map;
}

struct debug_module_t {
    const char *name;
    uint32_t *level;
    const char *const *names;
    int count;
};

const debug_module_t debug_modules[] = {
    {"soc", &soc_debug_level, soc_debug_names, SOC_DEBUG_NAMES_COUNT},
    {"dsw", &dsw_debug_level, dsw_debug_names, DSW_DEBUG_NAMES_COUNT},
    {"diag", &diag_debug_level, diag_debug_names, DIAG_DEBUG_NAMES_COUNT},
};

// The names of the module's bits that are set (on) or clear, four to a line.
void list_options(const debug_module_t *m, bool on) {
    int shown = 0;
    for (int i = 0; i < m->count; ++i) {
        if (((*m->level & (1u << i)) != 0) != on) continue;
        printk("%s ", m->names[i]);
        if (++shown % 4 == 0) printk("\n    ");
    }
    printk("\n");
}

}  // namespace

cmd_result_t sh_debug(int, args_t *a) {
    const parse_pm_t *table = dk_table();
    uint32_t mask = debugk_enable(0);
    if (args_left(a) == 0) {
        printk("Debugging is enabled for the following subsystems:\n\n");
        parse_mask_format(50, table, mask);
        printk("\nDebugging is disabled for the following subsystems:\n\n");
        parse_mask_format(50, table, ~mask);
        printk("\n");
        return CMD_OK;
    }
    while (const char *word = args_next(a)) {
        if (parse_mask(word, table, &mask) < 0) {
            printk("debug: unknown option: %s\n", word);
            return CMD_FAIL;
        }
    }
    debugk_select(mask);
    return CMD_OK;
}

cmd_result_t sh_debug_mod(int, args_t *a) {
    const char *name = args_next(a);
    if (name == nullptr) {
        printk("Module must be specified\n");
        return CMD_USAGE;
    }
    const debug_module_t *m = nullptr;
    for (const debug_module_t &each : debug_modules)
        if (sal_strcasecmp(each.name, name) == 0) m = &each;
    if (m == nullptr) {
        printk("Module not recognized: %s\n", name);
        return CMD_USAGE;
    }
    if (args_left(a) == 0) {
        if (*m->level == 0) {
            printk("No options enabled for %s\n", m->name);
        } else {
            printk("Enabled options for %s:\n    ", m->name);
            list_options(m, true);
        }
        printk("Disabled options for %s:\n    ", m->name);
        list_options(m, false);
        return CMD_OK;
    }
    bool changed = false;
    while (const char *word = args_next(a)) {
        bool clear = word[0] == '-';
        const char *option = word[0] == '-' || word[0] == '+' ? word + 1 : word;
        uint32_t bits = 0;
        if (sal_strcasecmp(option, "all") == 0) {
            *m->level = clear ? 0 : 0xffffffffu;
            changed = true;
            continue;
        } else {
            for (int i = 0; i < m->count && bits == 0; ++i)
                if (parse_cmp(m->names[i], option, 0)) bits = 1u << i;
        }
        if (bits == 0) {
            printk("Option %s not recognized for module %s\n", option, m->name);
            if (changed) printk("Warning:  Verbose options changed for module %s\n", m->name);
            return CMD_USAGE;
        }
        if (clear)
            *m->level &= ~bits;
        else
            *m->level |= bits;
        changed = true;
    }
    return CMD_OK;
}
