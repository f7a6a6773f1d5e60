// The chip shell's driver control commands (SOC, SOCRES, the three time-outs, SCHan, INTR) and
// BIST, PBMP and HASH.
#include "shell/regs/chipctl.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/bist.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/drv/intr.h"
#include "soc/drv/misc.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/schan.h"

namespace {

// Each command here checks the unit, takes its words from the argument list and then reads or
// changes the unit's control record, its CMIC registers or the chip through the driver. Most of
// them require an attached unit, while the port set display asks only for a control record. The
// time-out commands write into that record, and the memory test later takes its limit from there.
// Interrupt names and hash selections come from tables whose row order carries meaning, so a row
// cannot be moved freely. Driver errors are turned into text and end the command with CMD_FAIL.
const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// A unit that has a control record.
bool unit_has_record(int unit) {
    // The range tests come first, so SOC_CONTROL is evaluated only for a unit number within both
    // limits.
    return unit >= 0 && unit < soc_ndev && unit < SOC_MAX_NUM_DEVICES &&
           SOC_CONTROL(unit) != nullptr;
}

}  // namespace

// ---- SOC and SOCRES ----------------------------------------------------------------------------

cmd_result_t cmd_esw_soc(int unit, args_t *a) {
    // The current unit must be attached even when the arguments name other units.
    if (!sh_check_attached("soc", unit)) return CMD_FAIL;
    if (args_left(a) == 0) return soc_dump(unit, "  ") == 0 ? CMD_OK : CMD_FAIL;
    const char *w;
    while ((w = args_next(a)) != nullptr) {
        // Only a unit with a control record can be dumped: a missing one has nothing to read.
        const int u = isint(w) ? parse_integer(w) : -1;
        // Units are dumped as they are read, so a bad word ends the command after the ones before
        // it were printed. With the words 0, x and 1, unit 0 is dumped and unit 1 is never
        // reached.
        if (!isint(w) || !unit_has_record(u)) {
            printk("%s: Invalid unit identifier: %s\n", a->arg_command, w);
            return CMD_FAIL;
        }
        if (soc_dump(u, "  ") != 0) return CMD_FAIL;
    }
    return CMD_OK;
}

// A failed reset is reported only through CMD_FAIL; no error text is printed here.
cmd_result_t cmd_socres(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    return soc_reset(unit) < 0 ? CMD_FAIL : CMD_OK;
}

// ---- time-outs ---------------------------------------------------------------------------------

namespace {

// One scheme for the three time-outs. A word that is no integer is refused: storing 0 would make
// every later operation of that kind time out.
cmd_result_t timeout_cmd(int unit, args_t *a, int soc_control_t::*field, const char *fmt) {
    const char *w = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    soc_control_t *soc = SOC_CONTROL(unit);
    if (w == nullptr) {
        // The pointer to member picks the field, so one body serves three settings. The format
        // must hold exactly one %d and names the time unit, which differs between callers.
        printk(fmt, soc->*field);
        return CMD_OK;
    }
    // A word that is no number (or one too wide for 32 bits) is refused rather than stored as
    // its conversion: "abc" would store 0, and a time-out of 0 fails every later operation.
    if (!isint(w) || !int_fits(w)) return CMD_USAGE;
    // The value goes straight into the unit's record, where cmd_bist, for one, picks it up on its
    // next run. No driver call is needed.
    soc->*field = parse_integer(w);
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_stimeout(int unit, args_t *a) {
    return timeout_cmd(unit, a, &soc_control_t::schan_timeout, "S-Channel timeout is %d usec\n");
}

cmd_result_t cmd_mtimeout(int unit, args_t *a) {
    return timeout_cmd(unit, a, &soc_control_t::miim_timeout, "MIIM timeout is %d usec\n");
}

// This limit is in milliseconds, while the other two are in microseconds: 5000 means five seconds
// here but five milliseconds there.
cmd_result_t cmd_btimeout(int unit, args_t *a) {
    return timeout_cmd(unit, a, &soc_control_t::bist_timeout, "BIST timeout is %d msec\n");
}

// ---- SCHan -------------------------------------------------------------------------------------

cmd_result_t cmd_schan(int unit, args_t *a) {
    const char *w = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    if (w == nullptr) return CMD_USAGE;
    // The first word is already taken, hence the + 1. The check keeps the fill loop below inside
    // msg.dwords.
    if (args_left(a) + 1 > CMIC_SCHAN_WORDS_ALLOC) {
        printk("%s: Too many words (at most %d)\n", a->arg_command, CMIC_SCHAN_WORDS_ALLOC);
        return CMD_FAIL;
    }
    schan_msg_t msg;
    // The operation is given a fixed length however few words were typed, so the words not typed
    // must be zero and not stack contents.
    std::memset(&msg, 0, sizeof msg);
    for (int i = 0; w != nullptr; i++, w = args_next(a))
        msg.dwords[i] = static_cast<uint32_t>(parse_integer(w));
    // The same length is used for both directions and for the printout: 22 words with the
    // schmsg_alias feature, 20 without.
    const int len = soc_feature(unit, soc_feature_schmsg_alias) ? 22 : 20;
    const int rv = soc_schan_op(unit, &msg, len, len, 1);
    if (rv < 0) {
        printk("S-Channel operation failed: %s\n", errtext(rv));
        return CMD_FAIL;
    }
    // Prints the message buffer as the operation left it, not a saved copy of the typed words.
    for (int i = 0; i < len; i++) printk("0x%x ", msg.dwords[i]);
    printk("\n");
    return CMD_OK;
}

// ---- INTR --------------------------------------------------------------------------------------

namespace {

// One interrupt source, or a named group of them, with its bits in the CMIC interrupt registers.
struct intr_name_t {
    const char *name;
    uint32_t mask;
};

// The rows from SchMsgDone to ArlVlanPar stand in bit order, so row i has the mask 1 << i, and
// intr_show_bits depends on that. This is why bit 23 has a placeholder row. ALL must stay last:
// its mask 0x1f7fffff covers bits 0 to 28 without bit 23.
const intr_name_t intr_names[] = {
    {"SchMsgDone", 0x1},        {"ArlMbuf", 0x2},           {"ArlMbufDrop", 0x4},
    {"GbpFull", 0x8},           {"LinkStatMod", 0x10},      {"ArlDmaXfer", 0x20},
    {"ArlDmaCnt0", 0x40},       {"DescDone0", 0x80},        {"ChainDone0", 0x100},
    {"DescDone1", 0x200},       {"ChainDone1", 0x400},      {"DescDone2", 0x800},
    {"ChainDone2", 0x1000},     {"DescDone3", 0x2000},      {"ChainDone3", 0x4000},
    {"PciParityErr", 0x8000},   {"PciFatalErr", 0x10000},   {"SchanErr", 0x20000},
    {"I2Cintr", 0x40000},       {"MiimOpDone", 0x80000},    {"StatIterDone", 0x100000},
    {"MmuStat", 0x200000},      {"IgbpFull", 0x400000},     {"(unused)", 0x800000},
    {"ArlLpmLoPar", 0x1000000}, {"ArlLpmHiPar", 0x2000000}, {"ArlL3Par", 0x4000000},
    {"ArlL2Par", 0x8000000},    {"ArlVlanPar", 0x10000000}, {"ALL", 0x1f7fffff},
};
constexpr int INTR_NAME_COUNT = sizeof intr_names / sizeof intr_names[0];

constexpr uint32_t CMIC_IRQ_STAT_OFFSET = 0x144;
constexpr uint32_t CMIC_IRQ_MASK_OFFSET = 0x148;

// Shared by the mask and pending displays, which differ only in the register value and the texts.
// The head text is a format that receives the register value; the other texts are printed as they
// are.
void intr_show_bits(uint32_t reg, const char *none, const char *head, const char *list,
                    const char *unknown) {
    if (reg == 0) {
        printk("%s", none);
        return;
    }
    printk(head, reg);
    printk("%s", list);
    uint32_t left = reg;
    // The bit number doubles as the row number: 0x9 prints SchMsgDone for bit 0 and GbpFull for
    // bit 3. Clearing each bit ends the loop early. Bits 30 and 31 have no row, so they remain in
    // left and bring up the warning.
    for (int i = 0; i < 30 && left != 0; i++) {
        if (left & (1u << i)) printk("%-30s\t\n", intr_names[i].name);
        left &= ~(1u << i);
    }
    if (left != 0) printk("%s", unknown);
}

}  // namespace

// Takes either one number or a list of names, and returns 0 on success or -1 for an empty list or
// an unknown name. After -1 the mask may hold the bits of earlier names, so the caller must not
// use it.
int intr_parse_mask(args_t *a, uint32_t *mask) {
    const char *w = args_next(a);
    if (w == nullptr) return -1;
    *mask = 0;
    // A non-zero number is the whole mask and later words are not read. The result 0 also stands
    // for a word that is no number, so a literal 0 goes on to the name search.
    const int n = sal_ctoi(w, nullptr);
    if (n != 0) {
        *mask = static_cast<uint32_t>(n);
        return 0;
    }
    for (; w != nullptr; w = args_next(a)) {
        // The first row that parse_cmp accepts wins, so row order decides if a word fits more than
        // one. Masks add up: SchMsgDone and GbpFull together give 0x9.
        int i = 0;
        while (i < INTR_NAME_COUNT && !parse_cmp(intr_names[i].name, w, '\0')) i++;
        if (i == INTR_NAME_COUNT) return -1;
        *mask |= intr_names[i].mask;
    }
    return 0;
}

cmd_result_t cmd_intr(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (parse_cmp("Enable", sub, '\0') || parse_cmp("Disable", sub, '\0')) {
        // The branch covers both words, so the word is matched once more to choose the direction.
        const bool enable = parse_cmp("Enable", sub, '\0');
        uint32_t mask = 0;
        if (intr_parse_mask(a, &mask) < 0) {
            printk("Could not parse list\n");
            return CMD_USAGE;
        }
        // Both calls return the mask that was in force before, which is printed so that the user
        // can restore it.
        const uint32_t was = enable ? soc_intr_enable(unit, mask) : soc_intr_disable(unit, mask);
        printk(enable ? "Enabled with mask 0x%08x.  Mask was 0x%08x\n"
                      : "Disabled with mask 0x%08x.  Mask was 0x%08x\n",
               mask, was);
        return CMD_OK;
    }
    if (parse_cmp("Mask", sub, '\0')) {
        intr_show_bits(soc_cmic_read(unit, CMIC_IRQ_MASK_OFFSET), "No interrupts enabled\n",
                       "Current interrupt control reg: 0x%08x\n",
                       "Interrupts enabled for the following:\n",
                       "Warning:  Unknown interrupts are enabled\n");
        return CMD_OK;
    }
    if (parse_cmp("Pending", sub, '\0')) {
        intr_show_bits(soc_cmic_read(unit, CMIC_IRQ_STAT_OFFSET), "No interrupts pending\n",
                       "Current interrupt status reg: 0x%08x\n",
                       "The following interrupts are pending:\n",
                       "Warning:  Unknown interrupts are pending\n");
        return CMD_OK;
    }
    if (parse_cmp("Names", sub, '\0')) {
        printk("%-30s   %s\n", "Name", "Mask");
        // Lists the table itself, including the placeholder and ALL, without reading a register.
        for (const auto &r : intr_names) printk("%-30s0x%08x\n", r.name, r.mask);
        return CMD_OK;
    }
    return CMD_USAGE;
}

// ---- BIST --------------------------------------------------------------------------------------

void bist_mem_add(soc_mem_t *mems, int *count, soc_mem_t mem) {
    // Keeps each memory once, in the order of first mention. The array has no bound check here: it
    // cannot outgrow NUM_SOC_MEM entries because no id is stored twice.
    for (int i = 0; i < *count; i++)
        if (mems[i] == mem) return;
    mems[(*count)++] = mem;
}

// Turns the words into a list of distinct memories. An unknown name does not stop the walk, so
// each bad word gets its own message, but the result is then -1 even if other names were good.
int bist_args_to_mems(int unit, args_t *a, soc_mem_t *mems, int *count) {
    constexpr uint32_t kinds = SOC_MEM_FLAG_BISTCBIT | SOC_MEM_FLAG_BISTEPIC | SOC_MEM_FLAG_BISTFFP;
    int rv = 0;
    *count = 0;
    const char *w;
    while ((w = args_next(a)) != nullptr) {
        if (strcasecmp(w, "all") == 0 || strcasecmp(w, "cbp") == 0) {
            // A memory qualifies if it has at least one of the wanted flags: "all" accepts three
            // BIST kinds, "cbp" only the CBP flag.
            const uint32_t want = strcasecmp(w, "all") == 0 ? kinds : SOC_MEM_FLAG_CBP;
            for (soc_mem_t m = 0; m < NUM_SOC_MEM; m++)
                if (SOC_MEM_IS_VALID(unit, m) && (SOC_MEM_INFO(unit, m).flags & want))
                    bist_mem_add(mems, count, m);
            continue;
        }
        soc_mem_t mem;
        int copy = -1;
        // A name with a copy attached is refused too, because soc_bist receives memory ids only
        // and could not honour the copy.
        if (parse_memory_name(unit, &mem, w, &copy) < 0 || copy != -1) {
            printk("BIST ERROR: Unknown memory name: %s\n", w);
            rv = -1;
            continue;
        }
        bist_mem_add(mems, count, mem);
    }
    // Also reached when each word was bad, in which case this message follows the ones for the
    // single names.
    if (*count == 0) {
        printk("BIST ERROR: No memories specified\n");
        rv = -1;
    }
    return rv;
}

cmd_result_t cmd_bist(int unit, args_t *a) {
    // Chip groups whose chips run no BIST through this command.
    if (unit_has_record(unit)) {
        // Reading the group needs a control record but no attached unit, so this refusal comes
        // before the attach check. It drops the arguments and returns CMD_OK.
        const int g = SOC_INFO(unit).driver_group;
        if ((g >= 11 && g <= 16) || g == 19 || g == 20) {
            debugk(DK_ERR, "%s: command unsupported on %s\n", a->arg_command,
                   soc_cm_get_name(unit));
            args_discard(a);
            return CMD_OK;
        }
    }
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    // Static keeps an array with room for each memory id off the stack. Contents from an earlier
    // call do not matter, since the count starts again at 0, but two calls must not use it at
    // once.
    static soc_mem_t mems[NUM_SOC_MEM];
    int count = 0;
    // One bad name cancels the whole run before a test has started.
    if (bist_args_to_mems(unit, a, mems, &count) < 0) return CMD_FAIL;
    const int rv = soc_bist(unit, mems, count, SOC_CONTROL(unit)->bist_timeout);
    if (rv < 0) {
        printk("BIST failed: %s\n", errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// ---- PBMP --------------------------------------------------------------------------------------

cmd_result_t cmd_esw_pbmp(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    // The port sets live in the unit's record: a unit without one has nothing to show.
    if (!unit_has_record(unit)) {
        printk("%s: Error: Unit %d not attached\n", cmd, unit);
        return CMD_FAIL;
    }
    const soc_info_t &si = SOC_INFO(unit);
    const char *w = args_next(a);
    // One buffer serves each formatted set in turn, so a line must be printed before the next set
    // is formatted.
    char hex[SHR_PBMP_FMT_LEN];
    if (w == nullptr) {
        // HL has no set in the unit's record that is used here, so its line shows an empty one.
        const pbmp_t none = {};
        const struct {
            const char *fmt;
            pbmp_t set;
        } sets[] = {
            {"     FE   ==> %s\n", si.fe.bitmap},   {"     GE   ==> %s\n", si.ge.bitmap},
            {"     XE   ==> %s\n", si.xe.bitmap},   {"     E    ==> %s\n", si.ether.bitmap},
            {"     HG   ==> %s\n", si.hg.bitmap},   {"     HL   ==> %s\n", none},
            {"     ST   ==> %s\n", si.st.bitmap},   {"     GX   ==> %s\n", si.gx.bitmap},
            {"     PORT ==> %s\n", si.port.bitmap}, {"     CMIC ==> %s\n", si.cmic_bitmap},
            {"     ALL  ==> %s\n", si.all.bitmap},
        };
        printk("Current bitmaps:\n");
        for (const auto &s : sets) printk(s.fmt, _shr_pbmp_format(s.set, hex));
        return CMD_OK;
    }
    // Handled before parse_pbmp, so as a first word "port" is always the subcommand and never
    // reaches the port set parser.
    if (strcasecmp(w, "port") == 0) {
        const char *p = args_next(a);
        if (p == nullptr) {
            printk("ERROR: missing port string\n");
            return CMD_FAIL;
        }
        int port = -1;
        if (parse_port(unit, p, &port) < 0) {
            printk("%s: Invalid port string: %s\n", cmd, p);
            return CMD_FAIL;
        }
        // Shows the string as typed, then the unit's own name for the port and its number, which
        // makes an alternative spelling easy to check.
        printk("    port %s ==> %s (%d)\n", p, SOC_PORT_NAME(unit, port), port);
        return CMD_OK;
    }
    pbmp_t pbmp;
    if (parse_pbmp(unit, w, &pbmp) < 0) {
        printk("%s: Invalid pbmp string (%s); use 'pbmp ?' for more info.\n", cmd, w);
        return CMD_FAIL;
    }
    char text[148];
    // The set is printed both ways, as a hex bitmap and as port names; the size passed along
    // limits the name text to the buffer.
    format_pbmp(unit, text, sizeof text, pbmp);
    printk("    %s ==> %s\n", _shr_pbmp_format(pbmp, hex), text);
    return CMD_OK;
}

// ---- HASH --------------------------------------------------------------------------------------

namespace {

// The position of a name is the value of the register field, so "lsb" stands for 3 and the order
// must not change. The null pointer ends the list for the parser.
const char *const hash_select_names[] = {"zero", "u32", "l32", "lsb", "l16", "u16", nullptr};
// Counts the names without the closing null, so that a null is never printed as a name.
constexpr int HASH_SELECT_NAMES = 6;

}  // namespace

cmd_result_t cmd_hash(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    // Both the feature and the register must be present before HASH_CONTROLr is touched below.
    if (!soc_feature(unit, soc_feature_arl_hashed) || !SOC_REG_IS_VALID(unit, HASH_CONTROLr)) {
        printk("%s: No hash features on this chip\n", cmd);
        return CMD_FAIL;
    }
    uint32_t regval = 0;
    // Read before the parse table is built, because select must hold the current setting both for
    // display and as the starting value for the parser.
    int rv = soc_reg32_read(unit, soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0), &regval);
    if (rv < 0) {
        printk("%s: Error getting hash select: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    int select = static_cast<int>(
        soc_reg_field_get(unit, HASH_CONTROLr, regval, L2_AND_VLAN_MAC_HASH_SELECTf));
    parse_table_t pt;
    parse_table_init(unit, &pt);
    // The parser works on select directly: after HashSelect=lsb it holds 3, the value written to
    // the field further down.
    parse_table_add(&pt, "HashSelect", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &select,
                    hash_select_names);
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        // A selection the six names do not cover is shown as its number.
        if (select >= 0 && select < HASH_SELECT_NAMES)
            printk("  HashSelect=%s\n", hash_select_names[select]);
        else
            printk("  HashSelect=%d\n", select);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    if (!parseArgsOk(a, &pt, cmd, "%s: Error: Unknown option: %s\n")) return CMD_FAIL;
    parse_arg_eq_done(&pt);
    const uint32_t addr = soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0);
    // A second read just before the write, so that the register's other fields go back with their
    // present values and only the hash selection changes.
    rv = soc_reg32_read(unit, addr, &regval);
    // A failed read skips the write, since regval could not be relied on. The error test below
    // then serves both operations.
    if (rv >= 0) {
        soc_reg_field_set(unit, HASH_CONTROLr, &regval, L2_AND_VLAN_MAC_HASH_SELECTf,
                          static_cast<uint32_t>(select));
        rv = soc_reg32_write(unit, addr, regval);
    }
    if (rv < 0) {
        printk("%s: Error setting hash select: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
