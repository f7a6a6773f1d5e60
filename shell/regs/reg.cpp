// Register spaces, access by number, decoded printing and field lists (see reg.h).
#include "shell/regs/reg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"

namespace {

// Reads, writes, prints and edits chip registers and other address spaces for the shell's register
// commands. Space words are looked up in the table below, whose type selects a case in
// _reg_get_by_type or _reg_set_by_type; symbolic names are instead expanded into a list of
// instances that the commands walk. Field lists are joined by collect_comma_args and applied by
// modify_reg_fields, which also supplies the mask for comparisons. Decoded output goes through
// reg_print, while the listing command describes registers from the chip tables. Helpers print
// their own error message and return a negative value, so callers just turn that into a command
// result.
const regtype_t regtypes[] = {
    {"PCIC", soc_pci_cfg_reg, "PCI Configuration space"},
    {"PCIM", soc_cpureg, "PCI Memory space (CMIC)"},
    {"SOC", soc_schan_reg, "SOC internal registers"},
    {"SCHAN", soc_schan_reg, "SOC internal registers"},
    {"PHY", soc_phy_reg, "PHY registers via MII (phyID<<8|phyADDR)"},
    {"MW", soc_mem_word_reg, "Host Memory 32-bit"},
    {"MH", soc_mem_hword_reg, "Host Memory 16-bit"},
    {"MB", soc_mem_byte_reg, "Host Memory 8-bit"},
    {"MEM", soc_mem_word_reg, "Host Memory 32-bit"},
};

// Text of the value as the shell prints numbers: "%d" below 10, else hexadecimal.
struct ValueText {
    // The longest hexadecimal text of 64 bits, "0x" with 16 digits and the terminator, takes 19
    // characters. Each object owns its buffer, so one printk call can show two values, and a
    // temporary lives until that call has returned.
    char buf[40];
    explicit ValueText(uint64_t v) { format_uint64(buf, v); }
};

// Host memory of 32 or 16 bits must be aligned to its width: the target takes an address error
// otherwise, which resets the board.
int host_aligned(uint32_t addr, int type) {
    // The message is printed here, so callers only return -1. Address 0x1002 passes as a 16-bit
    // access (remainder 0 by 2) but is refused as a 32-bit one (remainder 2 by 4). Bytes have
    // width 1 and are never refused.
    const int width = type == soc_mem_word_reg ? 4 : type == soc_mem_hword_reg ? 2 : 1;
    if ((addr % static_cast<uint32_t>(width)) == 0) return 1;
    printk("ERROR: memory addr must be multiple of %d\n", width);
    return 0;
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. Halves
// hi 0x1 and lo 0x2 give 0x100000002.
uint64_t reset_value(const soc_reg_info_t *ri) {
    return (static_cast<uint64_t>(ri->rst_val_hi) << 32) | ri->rst_val_lo;
}

// Running output column of reg_print with its wrap rule.
struct Wrapper {
    // Counts characters since the last line break made by check; put does not look for newlines in
    // its text.
    int col = 0;
    // Column after which check breaks the line; zero or less switches wrapping off.
    int wrap;
    // Breaks only once the column has already passed the limit, so a line may overrun it by the
    // last item. Call it just before an item that may start a new line; the column restarts at 3
    // for the three blanks of the indent.
    void check() {
        if (wrap > 0 && col > wrap) {
            printk("\n   ");
            col = 3;
        }
    }
    // Never breaks the line itself, so texts put one after another without a check between them
    // stay together, as a field name and its value must.
    void put(const char *text) {
        printk("%s", text);
        col += static_cast<int>(strlen(text));
    }
};

}  // namespace

// Case is ignored. Null for an unknown name is an ordinary answer, not an error:
// space_and_register uses it to tell that the word is a register and not a space.
const regtype_t *regtype_lookup_name(const char *name) {
    if (name == nullptr) return nullptr;
    for (const regtype_t &r : regtypes)
        if (strcasecmp(r.name, name) == 0) return &r;
    return nullptr;
}

// Returns 0 in every case, so the result carries no information about the output.
int regtype_print_all() {
    printk("Register types supported by setreg, getreg, and dump:\n");
    for (const regtype_t &r : regtypes) printk("\t%-10s -%s\n", r.name, r.help);
    return 0;
}

// Reads one address of the given space into value, which must not be null even if the caller only
// wants the printout. Without REG_PRINT_DO_PRINT the read is silent unless it fails, which is how
// Modreg fetches the old contents. Returns 0, or -1 after a message.
int _reg_get_by_type(int unit, uint32_t addr, int type, uint64_t *value, uint32_t flags) {
    soc_regaddrinfo_t ainfo{};
    bool is64 = false;
    switch (type) {
        case soc_schan_reg:
        case soc_genreg:
        case soc_portreg:
        case soc_cosreg: {
            soc_regaddrinfo_get(unit, &ainfo, addr);
            // An address that matches no register has a negative number, which must not be used as
            // an index into the register tables; it then counts as 32 bits wide.
            if (ainfo.reg >= 0) is64 = SOC_REG_IS_64(unit, ainfo.reg);
            const int rv = soc_anyreg_read(unit, &ainfo, value);
            if (rv < 0) {
                printk("ERROR: soc_reg32_read failed: %s\n", _shr_errmsg_text(rv));
                return -1;
            }
            // Clears the upper half for a 32-bit register, so that later comparisons and printing
            // don't depend on what the read left there.
            if (!is64) *value &= 0xffffffffu;
            break;
        }
        case soc_cpureg:
            // Offsets step by whole 32-bit words, so 0x104 is accepted and 0x106 is refused before
            // the chip is touched.
            if ((addr & 3) != 0) {
                printk("ERROR: PCI memory addr must be multiple of 4\n");
                return -1;
            }
            *value = soc_cmic_read(unit, addr);
            break;
        case soc_pci_cfg_reg: {
            if ((addr & 3) != 0) {
                printk("ERROR: PCI config addr must be multiple of 4\n");
                return -1;
            }
            // The device may come without a configuration space reader; the value is then 0 and
            // the call still succeeds.
            soc_cm_device_t *dev = &soc_cm_device[unit];
            *value =
                dev->vectors.pci_conf_read != nullptr ? dev->vectors.pci_conf_read(dev, addr) : 0;
            break;
        }
        case soc_phy_reg: {
            uint16_t data = 0;
            // The address packs two bytes: 0x1203 passes 0x12 as the first number and 0x03 as the
            // second. Bits above 15 are dropped by the casts.
            const int rv = soc_miim_read(unit, static_cast<uint8_t>(addr >> 8),
                                         static_cast<uint8_t>(addr & 0xff), &data);
            if (rv < 0) {
                printk("ERROR: soc_miim_read failed: %s\n", _shr_errmsg_text(rv));
                return -1;
            }
            *value = data;
            break;
        }
        case soc_mem_word_reg:
            if (!host_aligned(addr, type)) return -1;
            *value = pci_dma_getw(nullptr, addr);
            break;
        case soc_mem_hword_reg:
            if (!host_aligned(addr, type)) return -1;
            *value = pci_dma_geth(nullptr, addr);
            break;
        case soc_mem_byte_reg:
            *value = pci_dma_getb(nullptr, addr);
            break;
        default:
            // Reached only with a type that has no case above, which is a mistake of the calling
            // code and not of the user. The -1 still matters if the assertion returns.
            _sal_assert("register space", __FILE__, __LINE__);
            return -1;
    }
    if ((flags & REG_PRINT_DO_PRINT) == 0) return 0;
    if (type == soc_schan_reg) {
        // The decoded form needs the address record, which the chip register case above has filled
        // for this type.
        reg_print(unit, &ainfo, *value, 0, ",", 62);
    } else if ((flags & REG_PRINT_HEX) != 0) {
        if (is64)
            printk("%08x%08x\n", static_cast<uint32_t>(*value >> 32),
                   static_cast<uint32_t>(*value));
        else
            printk("%08x\n", static_cast<uint32_t>(*value));
    } else {
        // The other spaces have no fields to decode, so one line with space name, address and
        // value is enough.
        printk("%s[0x%x] = %s\n", soc_regtypenames[type], addr, ValueText(*value).buf);
    }
    return 0;
}

// Counterpart of _reg_get_by_type with the same address rules. The value is cut to the width of
// the target: 32 bits for CMIC and configuration space, 16 for PHY registers, and the access width
// for host memory. Returns 0, or -1 after a message.
int _reg_set_by_type(int unit, uint32_t addr, int type, uint64_t value) {
    const uint32_t lo = static_cast<uint32_t>(value);
    switch (type) {
        case soc_schan_reg:
        case soc_genreg:
        case soc_portreg:
        case soc_cosreg: {
            soc_regaddrinfo_t ainfo{};
            soc_regaddrinfo_get(unit, &ainfo, addr);
            // Upper bits survive only for a register known to be 64 bits wide. The test for a
            // negative number must come first, since the width lookup uses it as an index.
            if (ainfo.reg < 0 || !SOC_REG_IS_64(unit, ainfo.reg)) value = lo;
            const int rv = soc_anyreg_write(unit, &ainfo, value);
            if (rv < 0) {
                printk("ERROR: write reg failed: %s\n", _shr_errmsg_text(rv));
                return -1;
            }
            return 0;
        }
        case soc_cpureg:
            // The core writes the word below an unaligned offset: another register.
            if ((addr & 3) != 0) {
                printk("ERROR: PCI memory addr must be multiple of 4\n");
                return -1;
            }
            soc_cmic_write(unit, addr, lo);
            return 0;
        case soc_pci_cfg_reg: {
            soc_cm_device_t *dev = &soc_cm_device[unit];
            if (dev->vectors.pci_conf_write != nullptr) dev->vectors.pci_conf_write(dev, addr, lo);
            return 0;
        }
        case soc_phy_reg: {
            const int rv =
                soc_miim_write(unit, static_cast<uint8_t>(addr >> 8),
                               static_cast<uint8_t>(addr & 0xff), static_cast<uint16_t>(lo));
            if (rv < 0) {
                printk("ERROR: write miim failed: %s\n", _shr_errmsg_text(rv));
                return -1;
            }
            return 0;
        }
        case soc_mem_word_reg:
            if (!host_aligned(addr, type)) return -1;
            // The alignment test has to stand before the access, because the misaligned store
            // itself is what takes the address error.
            pci_dma_putw(nullptr, addr, lo);
            return 0;
        case soc_mem_hword_reg:
            if (!host_aligned(addr, type)) return -1;
            pci_dma_puth(nullptr, addr, static_cast<uint16_t>(lo));
            return 0;
        case soc_mem_byte_reg:
            pci_dma_putb(nullptr, addr, static_cast<uint8_t>(lo));
            return 0;
        default:
            _sal_assert("register space", __FILE__, __LINE__);
            return -1;
    }
}

// Prints one register value: as bare digits for REG_PRINT_HEX, without fields for REG_PRINT_RAW,
// else with its fields. sep goes between fields and wrap is the limit given to Wrapper. The value
// is taken as given and nothing is read from the chip, so callers can print values from any
// source.
void reg_print(int unit, soc_regaddrinfo_t *ainfo, uint64_t value, uint32_t flags, const char *sep,
               int wrap) {
    // Stays null both for an address without a register and for a register the chip does not have.
    // Each later use of ri depends on one of the null tests below.
    const soc_reg_info_t *ri = ainfo->reg >= 0 && SOC_REG_IS_VALID(unit, ainfo->reg)
                                   ? soc_reg_info(unit, ainfo->reg)
                                   : nullptr;
    const bool is64 = ri != nullptr && (ri->flags & SOC_REG_FLAG_64_BITS) != 0;
    // Handled before the REG_PRINT_CHG test, so hexadecimal output appears even for a value equal
    // to its reset value. The digit count, 16 or 8, follows the register width.
    if ((flags & REG_PRINT_HEX) != 0) {
        if (is64)
            printk("%08x%08x\n", static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
        else
            printk("%08x\n", static_cast<uint32_t>(value));
        return;
    }
    // In changed-only mode a register at its reset value prints nothing at all, not even its name.
    if ((flags & REG_PRINT_CHG) != 0 && ri != nullptr && value == reset_value(ri)) return;
    Wrapper w;
    w.wrap = wrap;
    char name[SOC_REG_ADDR_TEXT_SIZE];
    soc_reg_sprint_addr(unit, name, ainfo);
    // The 16 extra characters hold "[0x", up to eight digits, "]=" and the terminator, which is 14
    // in all.
    char head[SOC_REG_ADDR_TEXT_SIZE + 16];
    snprintf(head, sizeof head, "%s[0x%x]=", name, ainfo->addr);
    w.check();
    w.put(head);
    w.put(ValueText(value).buf);
    // A record that names no register has no fields to decode.
    if ((flags & REG_PRINT_RAW) != 0 || ri == nullptr) {
        printk("\n");
        return;
    }
    w.check();
    w.put(": <");
    // Counts the fields really shown, since the loop index can't tell whether a separator is due
    // once REG_PRINT_CHG has skipped some. If the value differs from reset only in bits outside
    // the fields, none is shown and the output is an empty "<>".
    int printed = 0;
    // Runs from the last table entry to the first, the same order as reg_detail_print.
    for (int f = ri->nFields - 1; f >= 0; f--) {
        const soc_field_t fid = ri->fields[f].field;
        const uint64_t fv = soc_reg64_field_get(unit, ainfo->reg, value, fid);
        if ((flags & REG_PRINT_CHG) != 0 &&
            fv == soc_reg64_field_get(unit, ainfo->reg, reset_value(ri), fid))
            continue;
        // The separator goes out before the check, so that it stays at the end of the old line
        // when the next field wraps.
        if (printed++ > 0) w.put(sep);
        char fname[80];
        snprintf(fname, sizeof fname, "%s=", soc_fieldnames[fid]);
        w.check();
        w.put(fname);
        w.put(ValueText(fv).buf);
    }
    printk(">\n");
}

// Reads and prints every instance of the list. A failed read is reported and the loop goes on, but
// the failure is kept in result, so one bad instance among many still makes the command fail. An
// empty list gives 0.
int reg_print_all(int unit, soc_regaddrlist_t *list, uint32_t flags) {
    if (list == nullptr) {
        _sal_assert("list", __FILE__, __LINE__);
        return -1;
    }
    int result = 0;
    for (int i = 0; i < list->count; i++) {
        soc_regaddrinfo_t *a = &list->ainfo[i];
        uint64_t value = 0;
        const int rv = soc_anyreg_read(unit, a, &value);
        if (rv < 0) {
            char name[SOC_REG_ADDR_TEXT_SIZE];
            soc_reg_sprint_addr(unit, name, a);
            printk("ERROR: read from register %s failed: %s\n", name, _shr_errmsg_text(rv));
            result = -1;
            continue;
        }
        reg_print(unit, a, value, flags, ",", 62);
    }
    return result;
}

// Applies "NAME=VALUE,..." to value in memory; the chip is not accessed. On -1 the assignments
// before the bad one have already changed value, so the caller must not write it. When mask is
// given it collects the bits of the named fields. Empty text changes nothing and returns 0.
int modify_reg_fields(int unit, soc_reg_t reg, uint64_t *value, uint64_t *mask, const char *text) {
    if (strlen(text) > static_cast<size_t>(REG_FIELD_LIST_MAX)) {
        printk("Syntax error: value list too long\n");
        return -1;
    }
    char copy[REG_FIELD_LIST_MAX + 1];
    // strtok_r and the split at "=" write terminators into the string, so the work is done on a
    // copy and callers can apply the same text to the next instance.
    strcpy(copy, text);
    if (mask != nullptr) *mask = 0;
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    const bool is64 = (ri->flags & SOC_REG_FLAG_64_BITS) != 0;
    char *save = nullptr;
    for (char *item = strtok_r(copy, ",", &save); item != nullptr;
         item = strtok_r(nullptr, ",", &save)) {
        char *val = strchr(item, '=');
        if (val != nullptr) *val++ = 0;
        // Catches an item such as "=5". Empty items between two commas never get here, as strtok_r
        // skips them.
        if (*item == 0) {
            printk("Null field name\n");
            return -1;
        }
        // Clears whatever stood before it in the list too: "A=1,clear,B=2" leaves only B set. The
        // mask becomes all ones, since every bit now has a stated value.
        if (strcasecmp(item, "clear") == 0) {
            *value = 0;
            if (mask != nullptr) *mask = ~0ull;
            continue;
        }
        const soc_field_info_t *fi = nullptr;
        for (int f = 0; f < ri->nFields; f++)
            if (strcasecmp(soc_fieldnames[ri->fields[f].field], item) == 0) {
                fi = &ri->fields[f];
                break;
            }
        if (fi == nullptr) {
            printk("No such field \"%s\" in register \"%s\".\n", item, soc_reg_name[reg]);
            return -1;
        }
        if (val == nullptr) {
            printk("Missing %d-bit value to assign to \"%s\" field \"%s\".\n", fi->len,
                   soc_reg_name[reg], soc_fieldnames[fi->field]);
            return -1;
        }
        const uint64_t fv = parse_uint64(val);
        // With a 4-bit field, 0x1f is refused (0x1f >> 4 is 1) and 0xf passes. A 64-bit field
        // skips the test, because any value fits and a shift by 64 is undefined.
        if (fi->len < 64 && (fv >> fi->len) != 0) {
            printk("Value \"%s\" too large for %d-bit field \"%s\".\n", val, fi->len,
                   soc_fieldnames[fi->field]);
            return -1;
        }
        if (is64) {
            soc_reg64_field_set(unit, reg, value, fi->field, fv);
        } else {
            // The narrow setter works on a 32-bit word, so the value passes through a temporary;
            // storing it back clears the upper half.
            uint32_t lo = static_cast<uint32_t>(*value);
            soc_reg_field_set(unit, reg, &lo, fi->field, static_cast<uint32_t>(fv));
            *value = lo;
        }
        if (mask != nullptr) {
            // A 4-bit field at bit 8 gives bits 0xf and adds 0xf00 to the mask. The full width is
            // a case of its own, since 1 << 64 is undefined.
            const uint64_t bits = fi->len >= 64 ? ~0ull : (1ull << fi->len) - 1;
            *mask |= fi->bp >= 64 ? 0 : bits << fi->bp;
        }
    }
    return 0;
}

// Joins first and all remaining words with commas: "A=1", "B=2" and "C=3" become "A=1,B=2,C=3".
// buf must hold REG_FIELD_LIST_MAX + 1 characters. On -1 it is an empty string.
int collect_comma_args(args_t *args, char *buf, const char *first) {
    size_t len = strlen(first);
    bool too_long = len > static_cast<size_t>(REG_FIELD_LIST_MAX);
    if (!too_long) strcpy(buf, first);
    for (const char *w = args_next(args); w != nullptr; w = args_next(args)) {
        const size_t wl = strlen(w);
        // The 1 stands for the comma. Once the list is too long nothing more is copied, but the
        // loop keeps taking words so that none is left over in args.
        if (too_long || len + 1 + wl > static_cast<size_t>(REG_FIELD_LIST_MAX)) {
            too_long = true;
            continue;
        }
        buf[len++] = ',';
        // Copies the terminator as well, which keeps buf a complete string after each word; the
        // next comma overwrites it.
        memcpy(buf + len, w, wl + 1);
        len += wl;
    }
    if (too_long) {
        buf[0] = 0;
        printk("Syntax error: value list too long\n");
        return -1;
    }
    return 0;
}

// The register commands: Getreg, Setreg/PUTREG, Modreg, RegCMp and EditReg.

namespace {

const char alloc_failed[] = "Could not allocate address list.  Memory error.\n";

// An address list freed at the end of the scope.
struct AddrList {
    soc_regaddrlist_t list{};
    // Must be tested before the list is used; the message has been printed by then. It also tells
    // the destructor whether there is something to free.
    int ok = 0;
    AddrList() {
        ok = soc_regaddrlist_alloc(&list) >= 0;
        if (!ok) printk(alloc_failed);
    }
    // A task deleted meanwhile ends at the free (a kernel call): let that pass.
    ~AddrList() noexcept(false) {
        if (ok) soc_regaddrlist_free(&list);
    }
    // A copy would hold the same allocation and free it a second time.
    AddrList(const AddrList &) = delete;
    AddrList &operator=(const AddrList &) = delete;
};

// Register names may be written as "$NAME" or "NAME". One leading dollar is dropped; the result
// points into the word, so it lives just as long.
const char *drop_dollar(const char *word) {
    return *word == '$' ? word + 1 : word;
}

// The space and register words: "[SPACE] REGISTER"; null when the register word is missing.
const char *space_and_register(args_t *a, const char *word, const regtype_t **space) {
    *space = regtype_lookup_name(word);
    // "PCIM X" selects PCIM and returns X, while "X" alone falls back to the SCHAN space and is
    // returned itself. A lone "PCIM" yields null from args_next, which callers answer with the
    // usage text.
    if (*space == nullptr) {
        *space = regtype_lookup_name("schan");
        return word;
    }
    return args_next(a);
}

// The CMIC offset of a PCIM register word; -1 after a message naming the command.
int cmic_offset(int unit, const char *reg, const char *cmd, uint32_t *off) {
    if (parse_cmic_regname(unit, reg, off) == 0) return 0;
    printk("ERROR: bad argument to %s PCIM: %s\n", cmd, reg);
    return -1;
}

// Common body of Setreg (modify 0) and Modreg (modify 1). Both accept a field list, but Setreg
// starts each value from 0, so fields not named are written as zero, while Modreg starts from the
// current contents. Instances are written one by one; after a failure the earlier ones keep their
// new value.
cmd_result_t do_reg_set(int unit, args_t *a, int modify) {
    if (sh_check_attached(a->arg_command, unit) < 0) return CMD_FAIL;
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    const regtype_t *space = regtype_lookup_name("schan");
    // Modreg takes no space word; its first word is always the register, in the SCHAN space.
    const char *reg = modify ? word : space_and_register(a, word, &space);
    if (reg == nullptr) return CMD_USAGE;
    const char *first = args_next(a);
    if (first == nullptr) {
        printk("Syntax error: missing value\n");
        return CMD_USAGE;
    }
    char text[REG_FIELD_LIST_MAX + 1];
    if (collect_comma_args(a, text, first) < 0) return CMD_FAIL;
    const bool numeric_value = isint(text) != 0;
    // A plain number names no field to change, so Modreg rejects it; replacing the whole value is
    // Setreg's job.
    if (modify && numeric_value) return CMD_USAGE;
    AddrList al;
    if (!al.ok) return CMD_FAIL;
    // A numeric register is one address in the chosen space and needs no name lookup.
    if (isint(reg)) {
        const uint32_t addr = static_cast<uint32_t>(parse_integer(reg));
        return _reg_set_by_type(unit, addr, space->type, parse_uint64(text)) < 0 ? CMD_FAIL
                                                                                 : CMD_OK;
    }
    reg = drop_dollar(reg);
    // CMIC names are resolved by their own parser into one offset, so this must come before the
    // symbolic lookup, which fills the instance list.
    if (space->type == soc_cpureg) {
        uint32_t off = 0;
        if (cmic_offset(unit, reg, "SETREG", &off) < 0) return CMD_FAIL;
        return _reg_set_by_type(unit, off, soc_cpureg, parse_uint64(text)) < 0 ? CMD_FAIL : CMD_OK;
    }
    if (parse_symbolic_reference(unit, &al.list, reg) < 0) {
        printk("Syntax error parsing \"%s\"\n", reg);
        return CMD_FAIL;
    }
    const uint64_t number = numeric_value ? parse_uint64(text) : 0;
    // For Modreg the read sits inside the loop because every instance may hold other contents;
    // reading just the first would copy its unnamed fields over the rest.
    for (int i = 0; i < al.list.count; i++) {
        soc_regaddrinfo_t *ai = &al.list.ainfo[i];
        uint64_t value = number;
        if (!numeric_value) {
            value = 0;
            if (modify && _reg_get_by_type(unit, ai->addr, space->type, &value, 0) < 0)
                return CMD_FAIL;
            if (modify_reg_fields(unit, ai->reg, &value, nullptr, text) < 0) {
                printk("Syntax error, aborted\n");
                return CMD_FAIL;
            }
        }
        if (_reg_set_by_type(unit, ai->addr, space->type, value) < 0) return CMD_FAIL;
    }
    return CMD_OK;
}

// A compare value: a number (mask all ones) or a field list (mask of the fields named).
int cmp_value(int unit, soc_reg_t reg, const char *text, uint64_t *value, uint64_t *mask) {
    // With a field list, value starts at 0 and just the bits of named fields enter the mask, so
    // the other bits play no part in the comparison. mask may be null when the caller needs the
    // value alone.
    if (isint(text)) {
        *value = parse_uint64(text);
        if (mask != nullptr) *mask = ~0ull;
        return 0;
    }
    *value = 0;
    return modify_reg_fields(unit, reg, value, mask, text);
}

// The 64-bit field value of a register value, and its store.
uint64_t field_get(int unit, soc_reg_t reg, uint64_t value, soc_field_t f) {
    return soc_reg64_field_get(unit, reg, value, f);
}

// The passes of RegCMp over the instances of `list`: 1 at the first failed compare, CMD_FAIL
// after a failed access, else 0 once `loops` passes ran (-1: no limit; 0 runs one).
struct CmpSpec {
    // Set when a left-hand value was given; lval is then written to each instance before it is
    // read back.
    bool write;
    uint64_t lval, rval, mask;
    // eq tells which outcome passes: true for "==", false for "!=". quiet suppresses the mismatch
    // line but not the messages of failed accesses.
    bool eq, quiet;
};

int cmp_passes(int unit, const char *cmd, soc_regaddrlist_t *list, const CmpSpec &c, int loops) {
    // Taken from the first instance, so the list must not be empty.
    const char *rname = soc_reg_name[list->ainfo[0].reg];
    do {
        for (int i = 0; i < list->count; i++) {
            soc_regaddrinfo_t *ai = &list->ainfo[i];
            int rv;
            if (c.write && (rv = soc_anyreg_write(unit, ai, c.lval)) < 0) {
                printk("%s: ERROR: Write register %s.%d failed: %s\n", cmd, rname, i,
                       _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            uint64_t got = 0;
            if ((rv = soc_anyreg_read(unit, ai, &got)) < 0) {
                printk("%s: ERROR: Read register %s.%d failed: %s\n", cmd, rname, i,
                       _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            // Only differences under the mask count. With got 0x1234, rval 0x0200 and mask 0x0f00
            // the exclusive or is 0x1034, which leaves 0 under the mask: a match.
            const bool match = ((got ^ c.rval) & c.mask) == 0;
            // One test serves both operators: it fails on a difference under "==" and on a match
            // under "!=".
            if (match != c.eq) {
                if (!c.quiet) {
                    printk("%s: %s.%d ", cmd, rname, i);
                    printk("%s %s %s\n", ValueText(c.rval).buf,
                           c.eq ? "!=" : "==", ValueText(got).buf);
                }
                return 1;
            }
        }
        // Only a positive count goes down. A count of 1 drops to 0 and ends, 0 ends after its
        // single pass, and -1 stays as it is, so the loop runs until a failure or an interrupt.
        if (loops > 0) loops--;
    } while (loops != 0);
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_esw_reg_get(int unit, args_t *a) {
    if (sh_check_attached(a->arg_command, unit) < 0) return CMD_FAIL;
    uint32_t flags = REG_PRINT_DO_PRINT;
    const char *word = args_next(a);
    // Options may come in any order and number, but must precede the space and register words: the
    // first word that is no option ends the loop. If only options were given, word is null and the
    // usage text follows.
    for (; word != nullptr; word = args_next(a)) {
        if (strcasecmp(word, "raw") == 0)
            flags |= REG_PRINT_RAW;
        else if (strcasecmp(word, "hex") == 0)
            flags |= REG_PRINT_HEX;
        else if (strcasecmp(word, "chg") == 0)
            flags |= REG_PRINT_CHG;
        else
            break;
    }
    if (word == nullptr) return CMD_USAGE;
    const regtype_t *space = nullptr;
    const char *reg = space_and_register(a, word, &space);
    if (reg == nullptr) return CMD_USAGE;
    AddrList al;
    if (!al.ok) return CMD_FAIL;
    uint64_t value = 0;
    // An address is read through its space and printed by _reg_get_by_type; only symbolic names go
    // on to the instance list.
    if (isint(reg))
        return _reg_get_by_type(unit, static_cast<uint32_t>(parse_integer(reg)), space->type,
                                &value, flags) < 0
                   ? CMD_FAIL
                   : CMD_OK;
    reg = drop_dollar(reg);
    if (space->type == soc_cpureg) {
        uint32_t off = 0;
        if (cmic_offset(unit, reg, "GETREG", &off) < 0) return CMD_FAIL;
        return _reg_get_by_type(unit, off, soc_cpureg, &value, flags) < 0 ? CMD_FAIL : CMD_OK;
    }
    if (parse_symbolic_reference(unit, &al.list, reg) < 0) {
        printk("Syntax error parsing \"%s\"\n", reg);
        return CMD_FAIL;
    }
    // Reads all instances even if one fails, and reports failure at the end.
    return reg_print_all(unit, &al.list, flags) < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t cmd_esw_reg_set(int unit, args_t *a) {
    return do_reg_set(unit, a, 0);
}

cmd_result_t cmd_esw_reg_mod(int unit, args_t *a) {
    return do_reg_set(unit, a, 1);
}

// Accepts "[-q] [COUNT|*] REGISTER [LEFT] OP RIGHT". With LEFT the value is written before each
// read, without it the register is only read. All words are parsed before the first access, so a
// syntax error leaves the chip untouched.
cmd_result_t reg_cmp(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    const bool quiet = strcmp(word, "-q") == 0;
    if (quiet && (word = args_next(a)) == nullptr) return CMD_USAGE;
    int loops = 1;
    // A number in this position is taken as the loop count, never as a register address.
    if (strcmp(word, "*") == 0 || isint(word)) {
        if (strcmp(word, "*") == 0) {
            loops = -1;
        } else {
            loops = parse_integer(word);
            if (loops < 0) {
                printk("%s: Invalid loop count: %s\n", cmd, word);
                return CMD_FAIL;
            }
        }
        if ((word = args_next(a)) == nullptr) return CMD_USAGE;
    }
    const char *reg = word;
    // Always tries for three words; how many came back decides the form. With three the operator
    // is in the middle, with two it comes first and there is nothing to write.
    const char *w1 = args_next(a), *w2 = args_next(a), *w3 = args_next(a);
    const char *left = nullptr, *op, *right;
    if (w3 != nullptr) {
        if (args_left(a) > 0) return CMD_USAGE;
        left = w1;
        op = w2;
        right = w3;
    } else if (w2 != nullptr) {
        op = w1;
        right = w2;
    } else {
        return CMD_USAGE;
    }
    const bool eq = strcmp(op, "==") == 0;
    if (!eq && strcmp(op, "!=") != 0) return CMD_USAGE;
    reg = drop_dollar(reg);
    AddrList al;
    if (!al.ok) return CMD_FAIL;
    if (parse_symbolic_reference(unit, &al.list, reg) < 0) {
        printk("%s: Syntax error parsing \"%s\"\n", cmd, reg);
        return CMD_FAIL;
    }
    // All instances of a symbolic reference are compared with values built from the field layout
    // of the first one.
    const soc_reg_t rid = al.list.ainfo[0].reg;
    uint64_t rval = 0, mask = 0, lval = 0;
    // The mask comes from the right-hand side alone. LEFT is what gets written, so no mask is
    // asked for it below.
    if (cmp_value(unit, rid, right, &rval, &mask) < 0) {
        printk("%s: Syntax error: %s\n", cmd, right);
        return CMD_USAGE;
    }
    if (left != nullptr && cmp_value(unit, rid, left, &lval, nullptr) < 0) {
        printk("%s: Syntax error: %s\n", cmd, left);
        return CMD_USAGE;
    }
    // An interrupt (the only end of an unlimited count) comes back here, so that the list is
    // freed on that way out too.
    volatile int rv = CMD_OK;
    jmp_buf ctrl_c;
    // The direct call returns 0 and starts the passes; a jump from the interrupt returns here a
    // second time with a nonzero value. The buffer must be filled before it is registered.
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        rv = cmp_passes(unit, cmd, &al.list, CmpSpec{left != nullptr, lval, rval, mask, eq, quiet},
                        loops);
    } else {
        rv = CMD_INTR;
    }
    // Reached on both ways out. The handler must be gone before the function returns, because
    // ctrl_c lies in this stack frame and a later jump to it would be undefined.
    sh_pop_ctrl_c();
    return rv;
}

// Asks for each field in turn and then writes the result to every instance. Nothing is written
// until all fields are answered, so aborting at a prompt leaves the register as it was.
cmd_result_t cmd_esw_reg_edit(int unit, args_t *a) {
    const char *reg = args_next(a);
    if (sh_check_attached(a->arg_command, unit) < 0) return CMD_FAIL;
    if (reg == nullptr) return CMD_USAGE;
    reg = drop_dollar(reg);
    AddrList al;
    if (!al.ok) return CMD_FAIL;
    if (parse_symbolic_reference(unit, &al.list, reg) < 0) {
        printk("Syntax error parsing \"%s\"\n", reg);
        return CMD_FAIL;
    }
    uint64_t value = 0;
    // Only the first instance is read; its value supplies the defaults for all of them.
    if (soc_anyreg_read(unit, &al.list.ainfo[0], &value) < 0) {
        printk("ERROR: read reg failed\n");
        return CMD_FAIL;
    }
    // A 64-bit register is edited whole, fields above bit 31 included.
    const soc_reg_t rid = al.list.ainfo[0].reg;
    const soc_reg_info_t *ri = soc_reg_info(unit, rid);
    if ((ri->flags & SOC_REG_FLAG_64_BITS) == 0) value &= 0xffffffffu;
    printk("Current value: 0x%llx\n", static_cast<unsigned long long>(value));
    for (int f = 0; f < ri->nFields; f++) {
        const soc_field_info_t &fi = ri->fields[f];
        char defl[40], prompt[120], answer[64];
        // The current contents are offered as the default answer. They come from value, which
        // already holds the answers given to earlier fields.
        snprintf(defl, sizeof defl, "0x%llx",
                 static_cast<unsigned long long>(field_get(unit, rid, value, fi.field)));
        // Shows the bit range: 4 bits at bit 8 print "NAME<11:8>? ", a single bit at 3 prints
        // "NAME<3>? ".
        int n = snprintf(prompt, sizeof prompt, "  %s<%d", soc_fieldnames[fi.field],
                         fi.bp + fi.len - 1);
        if (fi.len > 1) n += snprintf(prompt + n, sizeof prompt - n, ":%d", fi.bp);
        snprintf(prompt + n, sizeof prompt - n, ">? ");
        // Repeats the same prompt until the answer fits; only a null from sal_readline leaves the
        // command.
        for (;;) {
            if (sal_readline(prompt, answer, sizeof answer, defl) == nullptr) {
                printk("Aborted\n");
                return CMD_FAIL;
            }
            const uint64_t v =
                fi.len > 32 ? parse_uint64(answer) : static_cast<uint32_t>(parse_integer(answer));
            // A negative answer to a field of up to 32 bits was cast to a large unsigned number:
            // -1 becomes 0xffffffff and is refused for anything narrower than 32 bits.
            if (fi.len < 64 && (v >> fi.len) != 0) {
                printk("Value too big for %d-bit field, try again.\n", fi.len);
                continue;
            }
            soc_reg64_field_set(unit, rid, &value, fi.field, v);
            break;
        }
    }
    printk("Writing new value: 0x%llx\n", static_cast<unsigned long long>(value));
    // Every instance gets the same full value, so differences between them are lost. A failed
    // write stops the loop with the earlier instances already changed.
    for (int i = 0; i < al.list.count; i++) {
        const int rv = soc_anyreg_write(unit, &al.list.ainfo[i], value);
        if (rv < 0) {
            printk("ERROR: write reg 0x%x failed: %s\n", al.list.ainfo[i].addr,
                   _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

// Listreg: what the chip description knows about registers.

namespace {

// These bits are for reg_list_entry and its callers, and are separate from the REG_PRINT flags.
// The summary layout shows no alias, so LIST_ALIAS has no effect together with LIST_SUMMARY.
constexpr uint32_t LIST_ALIAS = 0x1;
constexpr uint32_t LIST_SUMMARY = 0x2;

// Case matters: "p" is a port register and "P" is PCI configuration space. The three widths of
// host memory share "m".
char type_letter(int type) {
    switch (type) {
        case soc_schan_reg:
            return 's';
        case soc_genreg:
            return 'g';
        case soc_portreg:
            return 'p';
        case soc_cosreg:
            return 'o';
        case soc_cpureg:
            return 'c';
        case soc_pci_cfg_reg:
            return 'P';
        case soc_phy_reg:
            return 'f';
        case soc_mem_word_reg:
        case soc_mem_hword_reg:
        case soc_mem_byte_reg:
            return 'm';
        default:
            return '?';
    }
}

// The table ends at the first entry with a negative type; loops over it rely on that instead of a
// count.
const soc_block_info_t *block_table(int unit) {
    return SOC_CONTROL(unit)->chip_driver->block_info;
}

// Prints one register, either as a name in running text or, with LIST_SUMMARY, as a line of its
// own. col carries the output column from one call to the next and must be negative before the
// first.
void reg_list_entry(int unit, soc_reg_t reg, int *col, uint32_t flags) {
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    const char *name = soc_reg_name[reg];
    const bool array = (ri->flags & SOC_REG_FLAG_ARRAY) != 0;
    if ((flags & LIST_SUMMARY) == 0) {
        if (*col < 0) {
            printk("  ");
            *col = 2;
        }
        int width = static_cast<int>(strlen(name)) + 1;
        // The break comes before the name is printed. Without aliases a 10-letter name has width
        // 11, so at column 61 it stays (72) and at column 62 it moves to the next line (73).
        if (*col + width >= ((flags & LIST_ALIAS) != 0 ? 66 : 73)) {
            printk("\n  ");
            *col = 2;
        }
        printk("%s%s ", name, array ? "[]" : "");
        const char *alias = soc_reg_alias[reg];
        if ((flags & LIST_ALIAS) != 0 && alias != nullptr && alias[0] != 0) {
            printk("(aka %s) ", alias);
            width += static_cast<int>(strlen(alias)) + 8;
        }
        *col += width;
        return;
    }
    char shown[80];
    if (array)
        snprintf(shown, sizeof shown, "%s[%d]", name, ri->numels);
    else
        snprintf(shown, sizeof shown, "%s", name);
    // count is the number of block instances whose type bit the register carries, and first is the
    // earliest of them. Three matches print as "3/" and the first block's name, one as the bare
    // name, zero as "none".
    int count = 0, first = -1;
    for (int b = 0; block_table(unit)[b].type >= 0; b++)
        if ((static_cast<uint32_t>(block_table(unit)[b].type) & ri->block) != 0) {
            if (count++ == 0) first = b;
        }
    char blocks[40];
    if (count >= 2)
        snprintf(blocks, sizeof blocks, "%d/%s", count, SOC_INFO(unit).block_name[first]);
    else
        snprintf(blocks, sizeof blocks, "%s",
                 count == 1 ? SOC_INFO(unit).block_name[first] : "none");
    const char *desc = soc_reg_desc[reg] != nullptr ? soc_reg_desc[reg] : "";
    const char *nl = strchr(desc, '\n');
    // Only the first line of the description is used, up to the newline if there is one.
    int len = nl != nullptr ? static_cast<int>(nl - desc) : static_cast<int>(strlen(desc));
    // A text of 30 characters is printed whole; from 31 on it is cut to 30 and followed by "...".
    const bool cut = len >= 31;
    if (cut) len = 30;
    const uint32_t f = ri->flags;
    // The five letters are space, width (6 or 3), counter, error/discard counter and access. A
    // register flagged both read-only and write-only shows "r", since that test comes first.
    printk(" %c%c%c%c%c  %-26s %-8.8s  %*.*s%s\n", type_letter(ri->regtype),
           (f & SOC_REG_FLAG_64_BITS) != 0 ? '6' : '3', (f & SOC_REG_FLAG_COUNTER) != 0 ? 'c' : '-',
           (f & SOC_REG_FLAG_ED_CNTR) != 0 ? 'e' : '-',
           (f & SOC_REG_FLAG_RO) != 0   ? 'r'
           : (f & SOC_REG_FLAG_WO) != 0 ? 'w'
                                        : '-',
           shown, blocks, len, len, desc, cut ? "..." : "");
}

// type is a bit mask, so a register that lives in several block types shows up in the list of
// each. The column is reset first because the caller has just printed a heading line.
void reg_list_block_type(int unit, uint32_t type, int *col, uint32_t flags) {
    *col = -1;
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++)
        if (SOC_REG_IS_VALID(unit, r) && (soc_reg_info(unit, r)->block & type) != 0)
            reg_list_entry(unit, r, col, flags);
    printk("\n");
}

const char *chip_type_name(int unit) {
    const int type = SOC_CONTROL(unit)->chip_driver->type;
    // The range is checked first because the driver's type serves as an index into the name table.
    return (type >= 0 && type < SOC_CHIP_TYPES_COUNT) ? soc_chip_type_names[type] : "?";
}

// Describes one register in full from the chip tables, without reading the chip. With reset set,
// the value argument is ignored and the reset value is decoded instead.
void reg_detail_print(int unit, soc_regaddrinfo_t *ainfo, bool reset, uint64_t value) {
    const soc_reg_t reg = ainfo->reg;
    if (!SOC_REG_IS_VALID(unit, reg)) {
        printk("Register %s is not valid for chip %s\n", soc_reg_name[reg], chip_type_name(unit));
        return;
    }
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    const uint64_t rst = reset_value(ri);
    const uint64_t rmask = (static_cast<uint64_t>(ri->rst_mask_hi) << 32) | ri->rst_mask_lo;
    if (reset) value = rst;
    char text[SOC_REG_ADDR_TEXT_SIZE];
    soc_reg_sprint_addr(unit, text, ainfo);
    printk("Register: %s", text);
    if (soc_reg_alias[reg] != nullptr && soc_reg_alias[reg][0] != 0)
        printk(" alias %s", soc_reg_alias[reg]);
    printk(" %s register address 0x%08x\n", soc_regtypenames[ri->regtype], ainfo->addr);

    static const struct {
        uint32_t flag;
        const char *word;
    } words[] = {
        {SOC_REG_FLAG_COUNTER, " counter"},      {SOC_REG_FLAG_ARRAY, nullptr},
        {SOC_REG_FLAG_NO_DGNL, " no-diagonals"}, {SOC_REG_FLAG_RO, " read-only"},
        {SOC_REG_FLAG_WO, " write-only"},        {SOC_REG_FLAG_ED_CNTR, " error/discard-counter"},
        {SOC_REG_FLAG_SPECIAL, " special"},      {SOC_REG_FLAG_EMULATION, " emulation"},
        {SOC_REG_FLAG_VARIANT1, " variant1"},    {SOC_REG_FLAG_VARIANT2, " variant2"},
        {SOC_REG_FLAG_VARIANT3, " variant3"},    {SOC_REG_FLAG_VARIANT4, " variant4"}};
    printk("Flags:%s", (ri->flags & SOC_REG_FLAG_64_BITS) != 0 ? " 64-bits" : " 32-bits");
    // The array entry has no word because its text depends on the register: numels of 8 prints "
    // array[0-7]".
    for (const auto &w : words) {
        if ((ri->flags & w.flag) == 0) continue;
        if (w.word != nullptr)
            printk("%s", w.word);
        else
            printk(" array[%d-%d]", 0, ri->numels - 1);
    }
    printk("\n");

    printk("Blocks:");
    int copies = 0, disabled = 0;
    // Every block instance that carries the register counts as a copy. Those not valid on this
    // unit appear in brackets and are counted again as disabled, so the ending may read "(4
    // copies, 1 disabled)".
    for (int b = 0; block_table(unit)[b].type >= 0; b++) {
        if ((static_cast<uint32_t>(block_table(unit)[b].type) & ri->block) == 0) continue;
        copies++;
        if (SOC_INFO(unit).block_valid[b]) {
            printk(" %s", SOC_INFO(unit).block_name[b]);
        } else {
            printk(" [%s]", SOC_INFO(unit).block_name[b]);
            disabled++;
        }
    }
    printk(" (%d cop%s", copies, copies == 1 ? "y" : "ies");
    if (disabled > 0) printk(", %d disabled", disabled);
    printk(")\n");
    if (soc_reg_desc[reg] != nullptr && soc_reg_desc[reg][0] != 0)
        printk("Description: %s\n", soc_reg_desc[reg]);
    printk("Displaying:");
    if (reset)
        printk(" reset defaults");
    else
        printk(" value %s", ValueText(value).buf);
    printk(", reset value %s mask %s\n", ValueText(rst).buf, ValueText(rmask).buf);
    for (int f = ri->nFields - 1; f >= 0; f--) {
        const soc_field_info_t &fi = ri->fields[f];
        printk("  %s<%d", soc_fieldnames[fi.field], fi.bp + fi.len - 1);
        if (fi.len > 1) printk(":%d", fi.bp);
        // The reset mask is read through the same field layout. A field with no mask bit has no
        // stated reset value and shows "x"; one with at least some bits shows its number. A value
        // given by the user is always shown.
        const uint64_t fmask = soc_reg64_field_get(unit, reg, rmask, fi.field);
        if (reset && fmask == 0)
            printk("> = x");
        else
            printk("> = %s", ValueText(soc_reg64_field_get(unit, reg, value, fi.field)).buf);
        if ((fi.flags & (SOCF_RO | SOCF_WO)) != 0) {
            printk(" [");
            if ((fi.flags & SOCF_RO) != 0) printk("%sRO", "");
            // The comma is needed only when "RO" was printed just before, giving "RO,WO".
            if ((fi.flags & SOCF_WO) != 0) printk("%sWO", (fi.flags & SOCF_RO) != 0 ? "," : "");
            printk("]");
        }
        printk("\n");
    }
}

// Lists every valid register that has one of the flags (a counter listing leaves CMIC out).
void list_flagged(int unit, uint32_t flag, bool skip_cmic, int *col, uint32_t flags) {
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++) {
        if (!SOC_REG_IS_VALID(unit, r)) continue;
        const soc_reg_info_t *ri = soc_reg_info(unit, r);
        // Leaves out registers without the flag, and CMIC registers too when the caller asks for
        // that.
        if ((ri->flags & flag) == 0 || (skip_cmic && ri->regtype == soc_cpureg)) continue;
        reg_list_entry(unit, r, col, flags);
    }
    printk("\n\n");
}

}  // namespace

// Either lists groups of registers by option, or describes one register by name or address. When
// the name is not recognized it lists the registers whose names contain the word.
cmd_result_t cmd_esw_reg_list(int unit, args_t *a) {
    if (sh_check_attached(a->arg_command, unit) < 0) return CMD_FAIL;
    uint32_t flags = 0;
    int col = -1;
    const char *word = args_next(a);
    // Options act in the order given. The counter, error/discard and type listings run at once and
    // return, so -alias or -summary has effect only when it stands before them.
    for (; word != nullptr && word[0] == '-'; word = args_next(a)) {
        const char *opt = word;
        while (*opt == '-') opt++;
        if (strcasecmp(opt, "alias") == 0 || strcasecmp(opt, "a") == 0) {
            flags |= LIST_ALIAS;
        } else if (strcasecmp(opt, "summary") == 0 || strcasecmp(opt, "s") == 0) {
            flags |= LIST_SUMMARY;
        } else if (strcasecmp(opt, "counters") == 0 || strcasecmp(opt, "c") == 0) {
            printk("unit %d counters\n", unit);
            list_flagged(unit, SOC_REG_FLAG_COUNTER, true, &col, flags);
            return CMD_OK;
        } else if (strcasecmp(opt, "ed") == 0 || strcasecmp(opt, "e") == 0) {
            printk("unit %d error/discard counters\n", unit);
            list_flagged(unit, SOC_REG_FLAG_ED_CNTR, false, &col, flags);
            return CMD_OK;
        } else if (strcasecmp(opt, "type") == 0 || strcasecmp(opt, "t") == 0) {
            // The table ends at type 0. Alias names are skipped so that the same block type is not
            // listed twice, and so are types this unit lacks.
            for (int i = 0; soc_block_names[i].type != 0; i++) {
                if (soc_block_names[i].isalias ||
                    (SOC_INFO(unit).has_block & soc_block_names[i].type) == 0)
                    continue;
                printk("unit %d %s registers\n", unit, soc_block_names[i].name);
                reg_list_block_type(unit, soc_block_names[i].type, &col, flags);
            }
            printk("\n");
            return CMD_OK;
        } else {
            printk("ERROR: unrecognized option: %s\n", opt);
            return CMD_FAIL;
        }
    }
    if (word == nullptr) return CMD_USAGE;
    // An optional second word is a value to decode; without it the reset defaults are shown.
    const char *vword = args_next(a);
    const bool reset = vword == nullptr;
    const uint64_t value = reset ? 0 : parse_uint64(vword);
    cmd_result_t rv = CMD_OK;
    soc_regaddrinfo_t chosen{};
    bool have = false;
    if (isint(word)) {
        soc_regaddrinfo_get(unit, &chosen, static_cast<uint32_t>(parse_integer(word)));
        // Both tests are needed before the detail print, which uses the register number as an
        // index.
        if (chosen.valid && chosen.reg >= 0) {
            char text[SOC_REG_ADDR_TEXT_SIZE];
            soc_reg_sprint_addr(unit, text, &chosen);
            printk("Address %s\n", text);
            have = true;
        } else {
            printk("Unknown register address: 0x%x\n", chosen.addr);
            rv = CMD_FAIL;
        }
    } else {
        AddrList al;
        if (!al.ok) return CMD_FAIL;
        const char *name = drop_dollar(word);
        // A leading "*" asks for the substring search directly. Without it the search runs only as
        // a fallback, when the word does not parse as a register.
        const bool star = *name == '*';
        if (star) name++;
        if (star || parse_symbolic_reference(unit, &al.list, name) < 0) {
            int found = 0;
            for (soc_reg_t r = 0; r < NUM_SOC_REG; r++) {
                if (!SOC_REG_IS_VALID(unit, r) || strcaseindex(soc_reg_name[r], name) == nullptr)
                    continue;
                // The heading appears once, before the first match, and only for the fallback;
                // after "*" the list was asked for.
                if (found++ == 0 && !star) printk("Unknown register; possible matches are:\n");
                reg_list_entry(unit, r, &col, flags);
            }
            if (found == 0) printk("No matching register found");
            printk("\n");
            // Ends in failure even when matches were listed, as no single register was chosen to
            // describe.
            return CMD_FAIL;
        }
        // The first instance stands for all. It is copied out because the list is freed at the end
        // of this block, before the details are printed.
        chosen = al.list.ainfo[0];
        have = true;
    }
    if (have) reg_detail_print(unit, &chosen, reset, value);
    return rv;
}
