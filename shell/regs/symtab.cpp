// Register symbols and references, block and table names (see symtab.h).
#include "shell/regs/symtab.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/pci.h"
#include "soc/mem.h"
#include "soc/reg.h"

namespace {

// One node of the symbol hash: a register number under one spelling, chained through next within
// its bucket. A register with an alias gets two nodes, so both spellings lead to the same number.
// The nodes sit in one array and the name pointers refer to the register name tables, so no text
// is copied.
struct symtab_sym {
    soc_reg_t reg;
    const char *name;
    symtab_sym *next;
};

// Non-null means the hash is built: init_symtab() returns at once then, and lookup_symbol() builds
// it on first use.
symtab_sym *symtab_table = nullptr;
symtab_sym *symtab_buckets[SYMTAB_BUCKETS];

// Reference text is worked on in this many characters, the terminator included.
constexpr int REF_MAX = 80;
// A table reference longer than 63 characters, block part included, is cut to that length before
// it is searched for.
constexpr int MEM_NAME_MAX = 64;

// The array ends at an entry with a negative type. An index into it is the block number used
// throughout, and it also indexes block_valid, block_bitmap and block_port.
const soc_block_info_t *blocks(int unit) {
    return SOC_CONTROL(unit)->chip_driver->block_info;
}

const char *chip_name(int unit) {
    const int type = SOC_CONTROL(unit)->chip_driver->type;
    return (type >= 0 && type < SOC_CHIP_TYPES_COUNT) ? soc_chip_type_names[type] : "?";
}

// Letters are folded to upper case so that spellings differing in case share a bucket, which the
// strcasecmp search of one chain relies on. "ab" and "AB" both give 65 after the first letter,
// then 520 ^ 65 ^ 0 ^ 66 = 523, bucket 523.
unsigned symbol_hash(const char *name) {
    uint32_t h = 0;
    for (const char *p = name; *p != 0; p++)
        h = (h << 3) ^ h ^ (h >> 7) ^
            static_cast<uint32_t>(toupper(static_cast<unsigned char>(*p)));
    return h % SYMTAB_BUCKETS;
}

// Number of symbols pushed so far, and the statistics of the start-up line.
int add_symbol(symtab_sym *sym, soc_reg_t reg, const char *name) {
    // Returns 1 when the bucket was already in use. Pushing at the head puts the newest symbol
    // first, so of equal names the one added last is met first.
    symtab_sym **head = &symtab_buckets[symbol_hash(name)];
    const int chained = *head != nullptr;
    sym->reg = reg;
    sym->name = name;
    sym->next = *head;
    *head = sym;
    return chained;
}

// Several registers can share a name or alias, so the walk goes on past a match that is not valid
// on the unit and prefers one that is.
const symtab_sym *lookup_symbol(int unit, const char *name) {
    if (symtab_table == nullptr) init_symtab();
    // Still null after a failed allocation; the next lookup tries to build the table again.
    if (symtab_table == nullptr) return nullptr;
    const symtab_sym *first = nullptr;
    for (const symtab_sym *s = symtab_buckets[symbol_hash(name)]; s != nullptr; s = s->next) {
        if (strcasecmp(s->name, name) != 0) continue;
        if (SOC_REG_IS_VALID(unit, s->reg)) return s;
        if (first == nullptr) first = s;
    }
    // No match is valid on this unit. The first one is returned all the same, so that the caller
    // can tell an unknown name from a register the chip lacks.
    return first;
}

// Cuts the index part ("[lo-hi]" or "(lo-hi)") off part; returns 1 when there was one.
int cut_index(char *part, char **low, char **high) {
    // Square brackets win over round ones. "X[2-5]" leaves part as "X" with low "2" and high "5";
    // "X[3]" leaves high as the caller set it.
    char *open = strchr(part, '[');
    char close = ']';
    if (open == nullptr) {
        open = strchr(part, '(');
        close = ')';
    }
    if (open == nullptr) return 0;
    *open++ = 0;
    char *end = strchr(open, close);
    // A missing closing bracket draws a warning and no more: "X[3" still yields low "3".
    if (end == nullptr)
        debugk(DK_WARN, "Could not parse index in %s.\n", open);
    else
        *end = 0;
    *low = open;
    char *dash = strchr(open, '-');
    if (dash != nullptr) {
        *dash = 0;
        *high = dash + 1;
    }
    return 1;
}

// Appends the instances of one block/port/COS over the index range; -1 when the list is full.
int add_regaddr(int unit, soc_regaddrlist_t *list, soc_reg_t reg, int block, int cos, int port,
                int lo, int hi) {
    debugk(DK_SYMTAB, "symtab: lookup reg %d blk %d cos %d port %d index %d:%d\n", reg, block, cos,
           port, lo, hi);
    // A port that is not valid adds nothing but counts as success, so a caller walking many blocks
    // carries on. REG_ANY_PORT marks a register without a port and skips the test.
    if (port != REG_ANY_PORT && !SOC_PORT_VALID(unit, port)) return 0;
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    // A register that is no array comes with -1 for both ends, so the body runs once with idx -1.
    for (int idx = lo; idx <= hi; idx++) {
        // Registers with this flag have no instance whose index equals the port: range 0 to 3 on
        // port 2 yields 0, 1 and 3.
        if ((ri->flags & SOC_REG_FLAG_NO_DGNL) != 0 && idx == port) continue;
        // Tested before the slot is taken, so count stays within ainfo. Records added earlier
        // remain in the list.
        if (list->count >= SOC_REGADDRLIST_SIZE) {
            debugk(DK_WARN, "Register %s: too many instances\n", soc_reg_name[reg]);
            return -1;
        }
        soc_regaddrinfo_t *a = &list->ainfo[list->count++];
        a->valid = 1;
        a->reg = reg;
        a->idx = idx;
        a->block = block;
        a->port = port;
        a->cos = cos;
        a->field = INVALIDf;
        // The last address argument depends on the register type: the array index for most, the
        // COS for COS registers.
        switch (ri->regtype) {
            case soc_genreg:
            case soc_portreg:
            case soc_cpureg:
            case soc_phy_reg:
                a->addr = soc_reg_addr(unit, reg, port, idx);
                break;
            case soc_cosreg:
                a->addr = soc_reg_addr(unit, reg, port, cos);
                break;
            default:
                _sal_assert("0", __FILE__, __LINE__);
                a->addr = 0;
                break;
        }
    }
    return 0;
}

// The block range of FIRST narrowed by its type mask; -1 when nothing is left or out of range.
int block_range(int unit, uint32_t *regmask, const char *text, int *min, int *max) {
    uint32_t mask = 0;
    // The mask is narrowed in place, so the caller's block loop afterwards selects by the reduced
    // mask.
    if (parse_block_range(unit, *regmask, text, min, max, &mask) < 0) return -1;
    if (mask != 0) {
        *regmask &= mask;
        // The text named a block type in which this register does not exist.
        if (*regmask == 0) return -1;
    }
    // The default range ends at block_num itself, so that value has to pass here.
    if (*min < 0 || *max > SOC_INFO(unit).block_num) return -1;
    return 0;
}

// Port registers: one set of records per port of FIRST (or of every block carrying it).
int add_port_regs(int unit, soc_regaddrlist_t *list, soc_reg_t reg, uint32_t mask,
                  const char *first, int lo, int hi) {
    const soc_info_t &si = SOC_INFO(unit);
    pbmp_t pbmp = {};
    // The ports come from the text if given, else from the bitmaps of the valid blocks whose type
    // is in the mask, else, for a register outside the port blocks, from the bitmap of all ports.
    if (first != nullptr) {
        if (parse_pbmp(unit, first, &pbmp) < 0) return -1;
    } else if ((mask & SOC_BLK_PORT) != 0) {
        for (int b = 0; blocks(unit)[b].type >= 0; b++) {
            if (!si.block_valid[b] || (static_cast<uint32_t>(blocks(unit)[b].type) & mask) == 0)
                continue;
            for (int w = 0; w < SHR_PBMP_WORD_MAX; w++)
                pbmp.pbits[w] |= si.block_bitmap[b].pbits[w];
        }
    } else {
        pbmp = si.all.bitmap;
    }
    if (debugk_check(DK_SYMTAB | DK_VERBOSE)) {
        char buf[SHR_PBMP_FMT_LEN];
        debugk(DK_SYMTAB | DK_VERBOSE, "symtab: port bitmap %s\n", _shr_pbmp_format(pbmp, buf));
    }
    // A result of -1 or more is used as the block for each port; a lower one sends the loop below
    // to search for the first valid block of a matching type.
    const int single = soc_block_of_type(SOC_INFO(unit), mask);
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        // Port 37, for example, is bit 5 of word 1.
        if (((pbmp.pbits[port / 32] >> (port % 32)) & 1u) == 0) continue;
        int block;
        if ((mask & SOC_BLK_PORT) != 0) {
            // A selected port of the wrong type fails the whole reference instead of being
            // skipped.
            if ((SOC_PORT_TYPE(unit, port) & mask) == 0) return -1;
            block = SOC_CONTROL(unit)->chip_driver->port_info[port].blk;
        } else if (single >= 0 || single == -1) {
            block = single;
            // For these two block types a port counts only if the block found carries it; the
            // others are passed over.
            if ((mask == SOC_BLK_IPIPE_HI || mask == SOC_BLK_EPIPE_HI) &&
                (block < 0 || ((si.block_bitmap[block].pbits[port / 32] >> (port % 32)) & 1u) == 0))
                continue;
        } else {
            block = -1;
            for (int b = 0; blocks(unit)[b].type >= 0; b++)
                if (si.block_valid[b] &&
                    (static_cast<uint32_t>(blocks(unit)[b].type) & mask) != 0) {
                    block = b;
                    break;
                }
        }
        if (add_regaddr(unit, list, reg, block, -1, port, lo, hi) < 0) return -1;
    }
    return 0;
}

}  // namespace

// Two passes over the registers: the first counts symbols to size a single allocation, the second
// fills it. Both must apply the same alias test, or the second would write past the array.
int init_symtab() {
    if (symtab_table != nullptr) return 0;
    int nsyms = 0;
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++) {
        nsyms++;
        if (soc_reg_alias[r] != nullptr && soc_reg_alias[r][0] != 0) nsyms++;
    }
    symtab_table = static_cast<symtab_sym *>(
        sal_alloc(static_cast<unsigned>(nsyms) * sizeof(symtab_sym), "symtab_table"));
    if (symtab_table == nullptr) return 0;
    // The chains must be empty before the first push, since add_symbol() links each node to the
    // old head.
    memset(symtab_buckets, 0, sizeof symtab_buckets);
    int n = 0, chained = 0;
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++) {
        chained += add_symbol(&symtab_table[n++], r, soc_reg_name[r]);
        if (soc_reg_alias[r] != nullptr && soc_reg_alias[r][0] != 0)
            chained += add_symbol(&symtab_table[n++], r, soc_reg_alias[r]);
    }
    int empty = 0, longest = 0;
    for (const symtab_sym *head : symtab_buckets) {
        int len = 0;
        for (const symtab_sym *s = head; s != nullptr; s = s->next) len++;
        if (len == 0) empty++;
        if (len > longest) longest = len;
    }
    debugk(DK_SYMTAB,
           "symtab: init %d regs, %d symbols, %d linear, %d chained,\n\t\t%d empty, %d longest "
           "chain\n",
           SYMTAB_BUCKETS, n + 1, n - chained, chained + 1, empty, longest);
    return 0;
}

// The result may be a register that is not valid on the unit, because the lookup falls back to
// such a match. A caller that needs a usable register checks SOC_REG_IS_VALID, as
// parse_symbolic_reference() does.
soc_reg_t symtab_lookup(int unit, const char *name) {
    const symtab_sym *s = lookup_symbol(unit, name);
    return s == nullptr ? -1 : s->reg;
}

// Splits a copy of the text, finds the register, then lets its type decide what the parts mean.
// "R.A.B[2-3]" becomes name "R", first "A", second "B", low "2" and high "3". An error can leave
// records in the list, so its contents count only when the result is 0.
int parse_symbolic_reference(int unit, soc_regaddrlist_t *list, const char *ref) {
    list->count = 0;
    debugk(DK_SYMTAB, "parsing: %s\n", ref);
    if (*ref == '$') ref++;
    char copy[REF_MAX];
    strncpy(copy, ref, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;

    char *name = copy, *first = nullptr, *second = nullptr, *low = nullptr, *high = nullptr;
    char *rest = strchr(copy, '.');
    int have_index = 0;
    if (rest != nullptr) {
        *rest++ = 0;
        // The index is cut off before the second dot is looked for, so neither part keeps a
        // bracket.
        have_index = cut_index(rest, &low, &high);
        first = rest;
        char *dot = strchr(rest, '.');
        if (dot != nullptr) {
            *dot++ = 0;
            second = dot;
        }
        // An empty part counts as not given: "R." equals "R", and "R..B" has a second part alone.
        if (*first == 0) first = nullptr;
        if (second != nullptr && *second == 0) second = nullptr;
    }
    // The index may follow the name instead, as in "R[3].A". With an index in both places the name
    // keeps its bracket and the lookup finds nothing.
    if (!have_index) cut_index(name, &low, &high);

    const symtab_sym *sym = lookup_symbol(unit, name);
    if (sym == nullptr) return -1;
    const soc_reg_t reg = sym->reg;
    if (!SOC_REG_IS_VALID(unit, reg)) {
        debugk(DK_WARN, "Register %s %d is not valid for chip %s\n", sym->name, reg,
               chip_name(unit));
        return -1;
    }
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    // Refuses registers that carry a flag switched off for this unit.
    if ((ri->flags & SOC_CONTROL(unit)->disabled_reg_flags) != 0) {
        debugk(DK_WARN, "Register %s is not enabled for this configuration\n", soc_reg_name[reg]);
        return -1;
    }
    const bool array = (ri->flags & SOC_REG_FLAG_ARRAY) != 0;
    int lo, hi;
    // An array of 4 elements accepts 0 to 3. For other registers both limits are -1, so leaving
    // the index out works while "[0]" is refused.
    if (diag_parse_range(low, high, &lo, &hi, array ? 0 : -1, array ? ri->numels - 1 : -1) < 0) {
        debugk(DK_WARN, "Register %s: bad index specification\n", ref);
        return -1;
    }
    uint32_t mask = ri->block;
    debugk(DK_SYMTAB, "symtab: index %d:%d type %d regblktype %#x\n", lo, hi, ri->regtype, mask);

    const soc_info_t &si = SOC_INFO(unit);
    // FIRST selects ports for a port register, a COS range for a COS register and blocks for the
    // others. Only COS registers accept a SECOND part, which selects blocks.
    switch (ri->regtype) {
        case soc_portreg:
            if (second != nullptr) return -1;
            if (add_port_regs(unit, list, reg, mask, first, lo, hi) < 0) return -1;
            break;
        case soc_cosreg: {
            int cmin, cmax, bmin, bmax;
            if (parse_cos_range(unit, first, &cmin, &cmax) < 0) return -1;
            if (block_range(unit, &mask, second, &bmin, &bmax) < 0) return -1;
            for (int cos = cmin; cos <= cmax; cos++)
                for (int b = 0; blocks(unit)[b].type >= 0; b++) {
                    if (!si.block_valid[b] || b < bmin || b > bmax ||
                        (static_cast<uint32_t>(blocks(unit)[b].type) & mask) == 0)
                        continue;
                    // The index ends are -1 so that add_regaddr() makes one record per COS and
                    // block; the COS takes the place of the index in the address.
                    if (add_regaddr(unit, list, reg, b, cos, si.block_port[b], -1, -1) < 0)
                        return -1;
                }
            break;
        }
        case soc_cpureg: {
            int bmin, bmax;
            if (second != nullptr || block_range(unit, &mask, first, &bmin, &bmax) < 0) return -1;
            // These registers live in the CMIC block alone, so a block range that leaves it out
            // names nothing.
            if (si.cmic_block < bmin || si.cmic_block > bmax) return -1;
            if (add_regaddr(unit, list, reg, si.cmic_block, -1, REG_ANY_PORT, lo, hi) < 0)
                return -1;
            break;
        }
        case soc_genreg:
        case soc_phy_reg: {
            int bmin, bmax;
            if (second != nullptr || block_range(unit, &mask, first, &bmin, &bmax) < 0) return -1;
            // When the text named a block type, bmin to bmax spans every block and the narrowed
            // mask does the selecting.
            for (int b = 0; blocks(unit)[b].type >= 0; b++) {
                if (!si.block_valid[b] || b < bmin || b > bmax ||
                    (static_cast<uint32_t>(blocks(unit)[b].type) & mask) == 0)
                    continue;
                if (add_regaddr(unit, list, reg, b, -1, si.block_port[b], lo, hi) < 0) return -1;
            }
            break;
        }
        default:
            _sal_assert("0", __FILE__, __LINE__);
            return -1;
    }
    if (debugk_check(DK_SYMTAB)) {
        for (int i = 0; i < list->count; i++) {
            char buf[SOC_REG_ADDR_TEXT_SIZE];
            soc_reg_sprint_addr(unit, buf, &list->ainfo[i]);
            debugk(DK_SYMTAB, "symtab:  %d: %s %x\n", i, buf, list->ainfo[i].addr);
        }
    }
    // Parsing can succeed and still select nothing, for instance when no matching block has a
    // valid port; that is reported as failure.
    return list->count > 0 ? 0 : -1;
}

namespace {

// An index word converted whole (strtoul, automatic base): false for text after its digits or none,
// so a mistyped index names no element rather than element 0.
bool index_word(const char *text, int *value) {
    char *end = nullptr;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8.
    const unsigned long v = strtoul(text, &end, 0);
    if (end == text || *end != 0) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

int diag_parse_range(const char *low, const char *high, int *min, int *max, int dmin, int dmax) {
    // An empty or "all" low text takes the whole range, and high is then ignored.
    if (low == nullptr || *low == 0 || strcasecmp(low, "all") == 0) {
        *min = dmin;
        *max = dmax;
        return 0;
    }
    // *min is written before it is checked, so the outputs mean nothing after -1. With limits 0
    // and 7, "2" and "5" give 2 to 5, while "5" and "2" fail.
    if (!index_word(low, min) || *min < dmin || *min > dmax) return -1;
    // A dash with nothing after it, as in "3-", means the single element 3.
    if (high == nullptr || *high == 0) {
        *max = *min;
        return 0;
    }
    if (!index_word(high, max) || *max < *min || *max > dmax) return -1;
    return 0;
}

int parse_cos_range(int unit, const char *text, int *min, int *max) {
    const int ncos = SOC_CONTROL(unit)->chip_driver->num_cos;
    if (text == nullptr || *text == 0 || strcasecmp(text, "all") == 0) {
        *min = 0;
        *max = ncos - 1;
        return 0;
    }
    // COS numbers are single digits. With 8 of them "2-5" gives 2 to 5, "8" is too high, and "10"
    // fails below because a dash must follow the first digit.
    if (!isdigit(static_cast<unsigned char>(text[0])) || text[0] - '0' >= ncos) return -1;
    *min = *max = text[0] - '0';
    if (text[1] == 0) return 0;
    // The tests run left to right and stop at the first mismatch, so no character past the
    // terminator is read.
    if (text[1] != '-' || !isdigit(static_cast<unsigned char>(text[2])) || text[3] != 0) return -1;
    const int hi = text[2] - '0';
    if (hi >= ncos || hi < *min) return -1;
    *max = hi;
    return 0;
}

int _parse_block(int unit, const char **cursor, int *number) {
    const char *text = *cursor;
    const char *p = text;
    while (*p != 0 && !isdigit(static_cast<unsigned char>(*p))) p++;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p))) p++;
    // Covers the letters and the digits together, since a port name includes its number. The
    // cursor moves past both even when nothing matches.
    const size_t len = static_cast<size_t>(p - text);
    *cursor = p;
    const soc_info_t &si = SOC_INFO(unit);
    if (len > 0) {
        for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
            if (!SOC_PORT_VALID(unit, port)) continue;
            // Compares len characters, so the text may be a prefix; the lowest valid port whose
            // name begins with it decides the block.
            if (strncasecmp(SOC_PORT_NAME(unit, port), text, len) == 0)
                return SOC_CONTROL(unit)->chip_driver->port_info[port].blk;
        }
    }
    // A block name without digits means number 0 of that type.
    const int value = digits < p ? atoi(digits) : 0;
    const size_t namelen = static_cast<size_t>(digits - text);
    // Bare digits cannot be turned into a block here. The 0 returned looks like block 0, so a
    // caller presets number to -1 and sees from it which case it got.
    if (namelen == 0) {
        if (digits == p) return -1;
        if (number != nullptr) *number = value;
        return 0;
    }
    for (int i = 0; soc_block_names[i].type != 0; i++) {
        const char *bn = soc_block_names[i].name;
        // Unlike a port name, a block name must match in full length.
        if (strlen(bn) != namelen || strncasecmp(bn, text, namelen) != 0) continue;
        for (int b = 0; blocks(unit)[b].type >= 0; b++)
            if (si.block_valid[b] &&
                static_cast<uint32_t>(blocks(unit)[b].type) == soc_block_names[i].type &&
                blocks(unit)[b].number == value)
                return b;
        return -1;
    }
    return -1;
}

namespace {

// Index of the (n+1)-th valid port block, -1 when there are fewer.
int nth_port_block(int unit, int n) {
    // The type and validity tests come before the countdown, so n falls for valid port blocks
    // alone. With those at 2, 5 and 7, n = 1 gives 5.
    for (int b = 0; blocks(unit)[b].type >= 0; b++) {
        if (!SOC_INFO(unit).block_valid[b] ||
            (static_cast<uint32_t>(blocks(unit)[b].type) & SOC_BLK_PORT) == 0)
            continue;
        if (n-- == 0) return b;
    }
    return -1;
}

// One item of a block range: a block index, and whether it was a bare number.
int block_item(int unit, const char **cursor, bool *numeric) {
    // Stays -1 unless bare digits were read, which separates a named block 0 from a number.
    int number = -1;
    const int b = _parse_block(unit, cursor, &number);
    *numeric = b == 0 && number >= 0;
    if (b < 0) return -1;
    return *numeric ? nth_port_block(unit, number) : b;
}

}  // namespace

int parse_block_range(int unit, uint32_t, const char *text, int *min, int *max, uint32_t *mask) {
    *mask = 0;
    *min = 0;
    *max = SOC_INFO(unit).block_num;
    // The full range with mask 0 means no narrowing at all.
    if (text == nullptr || *text == 0 || strcasecmp(text, "all") == 0 || strcmp(text, "*") == 0)
        return 0;
    // A type name leaves the range full and selects through the mask instead.
    for (int i = 0; soc_block_names[i].type != 0; i++)
        if (strcasecmp(soc_block_names[i].name, text) == 0) {
            *mask = soc_block_names[i].type;
            return 0;
        }
    // One port-name prefix can stand for several block types, so the matches are collected rather
    // than stopping at the first.
    for (int i = 0; soc_block_port_names[i].type != 0; i++)
        if (strcasecmp(soc_block_port_names[i].name, text) == 0)
            *mask |= soc_block_port_names[i].type;
    if (*mask != 0) return 0;

    const char *p = text;
    bool num1, num2;
    const int b1 = block_item(unit, &p, &num1);
    if (b1 < 0) return -1;
    int b2 = b1;
    if (*p == '-') {
        p++;
        b2 = block_item(unit, &p, &num2);
        // Both ends must be of the same kind, numbers or names, and in rising order. With port
        // blocks at 2, 5 and 7, "1-2" gives 5 to 7; what else lies between is left to the caller's
        // mask.
        if (b2 < 0 || num1 != num2 || b2 < b1) return -1;
    }
    if (*p != 0) return -1;
    *min = b1;
    *max = b2;
    return 0;
}

int parse_memory_name(int unit, soc_mem_t *mem, const char *text, int *block) {
    if (text == nullptr || *text == 0) return -1;
    char copy[MEM_NAME_MAX];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    char *dot = strchr(copy, '.');
    int blk = -1, number = -1;
    if (dot != nullptr) {
        *dot++ = 0;
        // A caller that passes no block pointer does not accept a block part.
        if (block == nullptr) return -1;
        const char *cursor = dot;
        blk = _parse_block(unit, &cursor, &number);
        if (blk < 0 || *cursor != 0) return -1;
        // The number counts within the blocks of the table, which is not known yet, so -2 marks it
        // as pending.
        if (blk == 0 && number >= 0) blk = -2;  // a bare number, resolved below
    }
    soc_mem_t m = 0;
    for (; m < NUM_SOC_MEM; m++) {
        if (!SOC_MEM_IS_VALID(unit, m)) continue;
        if ((SOC_MEM_INFO(unit, m).flags & SOC_MEM_FLAG_VALID) == 0) continue;
        if (strcasecmp(soc_mem_name[m], copy) == 0 || strcasecmp(soc_mem_ufname[m], copy) == 0 ||
            (soc_mem_ufalias[m] != nullptr && soc_mem_ufalias[m][0] != 0 &&
             strcasecmp(soc_mem_ufalias[m], copy) == 0))
            break;
    }
    if (m == NUM_SOC_MEM) return -1;
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, m);
    if (blk == -2) {
        blk = -1;
        int n = number;
        // Picks the set bit with that rank: blocks 0x34 has bits 2, 4 and 5, so number 1 gives
        // block 4.
        for (int b = 0; b < 32; b++)
            if (((mi.blocks >> b) & 1u) != 0 && n-- == 0) {
                blk = b;
                break;
            }
        if (blk < 0) {
            printk("ERROR: memory %s.%d is not valid (not enough blocks)\n", soc_mem_ufname[m],
                   number);
            return -1;
        }
    }
    *mem = m;
    // Written before the block is checked, so both outputs may have changed when the result is -1.
    if (block != nullptr) *block = blk;
    // Without a block part blk is -1, which must not reach the shift below.
    if (dot == nullptr) return 0;
    // The upper bound is tested first, so the shift and the block_valid lookup see 0 to 11.
    if (blk >= 12 || ((mi.blocks >> blk) & 1u) == 0 || !SOC_INFO(unit).block_valid[blk]) {
        printk("ERROR: memory %s.%s (block %d) is not valid\n", soc_mem_ufname[m],
               blk >= 0 && blk < SOC_MAX_NUM_BLKS ? SOC_INFO(unit).block_name[blk] : "*", blk);
        return -1;
    }
    return 0;
}

int parse_memory_index(int unit, soc_mem_t mem, const char *text) {
    const int imin = SOC_MEM_INFO(unit, mem).index_min;
    const int imax = SOC_MEM_INDEX_MAX(unit, mem);
    if (strcasecmp(text, "min") == 0) return imin;
    if (strcasecmp(text, "max") == 0) return imax;
    const int index = parse_integer(text);
    // An index out of range is warned about and still returned; refusing it is up to the caller.
    if (index < imin || index > imax)
        printk("WARNING: index %d out of range for memory %s\n", index, soc_mem_ufname[mem]);
    return index;
}

int parse_cmic_regname(int unit, const char *text, uint32_t *offset) {
    // A number is taken as the offset as it stands, with no check against the register names.
    if (isint(text)) {
        *offset = static_cast<uint32_t>(parse_integer(text));
        return 0;
    }
    for (uint32_t off = 0; off <= 65536; off += 4) {
        const char *name = soc_pci_off2name(unit, off);
        // The length test keeps name + 5 inside the string and stops an empty remainder from
        // matching. "CMIC_AB" is found as "cmic_ab" or "ab".
        if (strcasecmp(name, text) == 0 || (strlen(name) > 5 && strcasecmp(name + 5, text) == 0)) {
            *offset = off;
            return 0;
        }
    }
    return -1;
}
