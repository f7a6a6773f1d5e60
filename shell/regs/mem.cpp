// The chip shell's table commands (see mem.h).
#include "shell/regs/mem.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "sal/shared/avl.h"
#include "sal/shared/error.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/mem_cache.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_dma.h"
#include "soc/mem_search.h"
#include "soc/mem_test.h"

namespace {

// The commands keep entries in stack arrays of this size, while clears and copies inside run over
// SOC_MEM_WORDS words, so a table with entries wider than 12 words needs this raised first.
// `mem_search` also sizes its byte view from it, 12 * 4 = 48 bytes.
constexpr int ENTRY_WORDS = 12;  // the largest entry of the chip's tables
// Field values are parsed, compared and added at this full width, whatever the field's own length,
// so that excess bits are still there to be noticed before a value goes into an entry.
constexpr int VALUE_WORDS = 20;  // one field value or step, 640 bits
// Read only by the table listing, which prints " word-addressed" for a table whose flags hold this
// bit.
constexpr uint32_t MEM_FLAG_WORD_ADDR = 0x40000;

const char *ufname(soc_mem_t mem) {
    return soc_mem_ufname[mem];
}

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

int entry_words(int unit, soc_mem_t mem) {
    return SOC_MEM_WORDS(unit, mem);
}

const char *block_name(int unit, int copy) {
    return soc_mem_copy_name(unit, copy);
}

// The copy to use where a command needs one definite copy and the user named none: lookups,
// searches and the detailed listing replace a copy of -1 with it.
int default_copy(int unit, soc_mem_t mem) {
    return SOC_INFO(unit).mem_block_any[mem];
}

// The table's field of that whole name (any case), null for none.
const soc_field_info_t *find_field(int unit, soc_mem_t mem, const char *name) {
    // The names compared come from the chip's own field list for this table, so a field that
    // exists in another table or on another chip is not found here.
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    for (int f = 0; f < mi->nFields; f++)
        if (strcasecmp(soc_fieldnames[mi->fields[f].field], name) == 0) return &mi->fields[f];
    return nullptr;
}

// Clears bits from width up to the top of a 640-bit value.
void cut_to_width(uint32_t *v, int width) {
    // Bit b lives in word b / 32 at position b % 32, so a width of 40 leaves word 0 whole, keeps
    // the low 8 bits of word 1 and zeroes words 2 to 19. A width of 640 or more changes nothing.
    for (int b = width; b < VALUE_WORDS * 32; b++) v[b / 32] &= ~(1u << (b % 32));
}

// Tells whether a parsed value has a bit set at or above `width`; for a width of 4, 15 passes and
// 16 does not, as bit 4 is set. It must see the value before any cutting, since afterwards there
// is nothing left to find.
bool wider_than(const uint32_t *v, int width) {
    for (int b = width; b < VALUE_WORDS * 32; b++)
        if ((v[b / 32] >> (b % 32)) & 1u) return true;
    return false;
}

// The step mark in a value: a '+' anywhere after the first character, else the first '-' there.
char *step_mark(char *value) {
    // The search below starts at the second character, which in an empty string would lie beyond
    // the terminator.
    if (value[0] == '\0') return nullptr;
    // Skipping the first character keeps a leading sign as part of the value: "-1" has no step
    // mark, whereas "5-1" is the value 5 with a step of 1 downwards.
    char *m = std::strchr(value + 1, '+');
    if (m == nullptr) m = std::strchr(value + 1, '-');
    return m;
}

// Any table word: "sa" or "sarl" name the software ARL table.
bool is_sarl_word(const char *w) {
    return strcasecmp(w, "sa") == 0 || strcasecmp(w, "sarl") == 0;
}

// Orders two entries of the software ARL tree by their L2 key alone, so entries that differ only
// in other fields count as the same one. The tree's user datum must be the unit number carried in
// the pointer itself, not a pointer to it.
int sarl_compare(void *user_data, const void *a, const void *b) {
    const int unit = static_cast<int>(reinterpret_cast<intptr_t>(user_data));
    return soc_l2x_entry_compare_key(unit, static_cast<const uint32_t *>(a),
                                     static_cast<const uint32_t *>(b));
}

// Debug trace of the raw entry words, called by the commands before their loops, so it shows the
// entry of the first round and none of the stepped ones.
void dump_words(const char *what, const char *name, const char *suffix, const uint32_t *entry,
                int words) {
    printk("%s[%s%s], DATA:", what, name, suffix);
    for (int i = 0; i < words; i++) printk(" 0x%x", entry[i]);
    printk("\n");
}

}  // namespace

// Rebuilds one comma-separated list from the words the shell split, starting with `first`, which
// the caller has already taken: "A=1" "B=2" becomes "A=1,B=2". `text` must hold MEM_FIELD_LIST_MAX
// + 1 characters. When the list is too long it is left empty and -1 returned, so no cut-off list
// can be applied to an entry.
int mem_join_args(args_t *a, char *text, const char *first) {
    size_t len = std::strlen(first);
    bool over = len > static_cast<size_t>(MEM_FIELD_LIST_MAX);
    if (!over) std::memcpy(text, first, len + 1);
    const char *w;
    // The loop goes on after an overflow, so the remaining words are consumed in that case too;
    // `over` is never reset, which stops a later short word from being appended after a gap.
    while ((w = args_next(a)) != nullptr) {
        const size_t wl = std::strlen(w);
        // The 1 is for the comma. The limit excludes the terminator, for which the buffer has its
        // extra character, and the copy of wl + 1 bytes brings that terminator along.
        if (!over && len + 1 + wl <= static_cast<size_t>(MEM_FIELD_LIST_MAX)) {
            text[len] = ',';
            std::memcpy(text + len + 1, w, wl + 1);
        } else {
            over = true;
        }
        len += 1 + wl;
    }
    if (over) {
        text[0] = '\0';
        printk("Field list too long (more than %d characters)\n", MEM_FIELD_LIST_MAX);
        return -1;
    }
    return 0;
}

// Applies a field list to an entry in one of two passes. With `step_pass` 0 it stores the values
// and, if `mask` is given, marks the bits they cover; with `step_pass` 1 it only adds the steps to
// what the entry now holds. Callers run the first pass once and the second after each entry, so
// "A=5+2" over three entries gives 5, 7 and 9. Pieces are applied in order, and an error returns
// -1 with the earlier ones already in the entry.
int mem_modify_fields(int unit, soc_mem_t mem, uint32_t *entry, uint32_t *mask, const char *text,
                      int step_pass) {
    char buf[MEM_FIELD_LIST_MAX + 1];
    // `strtok_r` and the cuts at '=' and at the step mark write into the string, and the caller
    // needs its text intact for the later step passes.
    std::snprintf(buf, sizeof buf, "%s", text);
    const int words = entry_words(unit, mem);
    // This happens in either pass, so a caller that still needs its mask must pass null for the
    // step pass.
    if (mask != nullptr) std::memset(mask, 0, words * sizeof(uint32_t));
    char *save = nullptr;
    for (char *piece = strtok_r(buf, ",", &save); piece != nullptr;
         piece = strtok_r(nullptr, ",", &save)) {
        char *value = std::strchr(piece, '=');
        if (value != nullptr) *value++ = '\0';
        // `strtok_r` skips empty pieces, so "A=1,,B=2" is two assignments; this case comes from a
        // piece that starts with '=', such as "=5".
        if (piece[0] == '\0') {
            printk("Null field name\n");
            return -1;
        }
        // "clear" zeroes the entry and marks every bit as covered, so fields not named later in
        // the list count as set to 0. It also drops assignments before it: "A=1,clear,B=2" leaves
        // only B.
        if (strcasecmp(piece, "clear") == 0) {
            // Clearing again here would wipe the values that the steps are to be added to.
            if (step_pass) continue;
            std::memset(entry, 0, words * sizeof(uint32_t));
            if (mask != nullptr) std::memset(mask, 0xff, words * sizeof(uint32_t));
            continue;
        }
        const soc_field_info_t *fi = find_field(unit, mem, piece);
        if (fi == nullptr) {
            printk("No such field \"%s\" in memory \"%s\".\n", piece, ufname(mem));
            return -1;
        }
        const char *fname = soc_fieldnames[fi->field];
        if (value == nullptr) {
            printk("Missing %d-bit value to assign to \"%s\" field \"%s\".\n", fi->len, ufname(mem),
                   fname);
            return -1;
        }
        // The mark is overwritten with a terminator, so `value` ends before it and `step_text`
        // begins after it: "0x10+4" becomes "0x10" and "4".
        char *mark = step_mark(value);
        char sign = 0;
        const char *step_text = nullptr;
        if (mark != nullptr) {
            sign = *mark;
            *mark = '\0';
            step_text = mark + 1;
        }
        uint32_t v[VALUE_WORDS];
        parse_long_integer(v, VALUE_WORDS, value);
        // Storing a value that does not fit would lose its upper bits, so it is refused by name.
        // The test also runs in the step pass, where the same text has passed it before.
        if (wider_than(v, fi->len)) {
            printk("Value \"%s\" too large for %d-bit field \"%s\".\n", value, fi->len, fname);
            return -1;
        }
        if (!step_pass) {
            soc_mem_field_set(unit, mem, entry, fi->field, v);
            if (mask != nullptr) {
                // Writing all ones through the same field access marks exactly the bits that the
                // value occupies in the entry, however the field is laid out across words.
                uint32_t ones[VALUE_WORDS];
                std::memset(ones, 0xff, sizeof ones);
                cut_to_width(ones, fi->len);
                soc_mem_field_set(unit, mem, mask, fi->field, ones);
            }
        } else if (sign != 0) {
            uint32_t step[VALUE_WORDS];
            // A bare mark means a step of one: "A=5+" counts 5, 6, 7 and "A=5-" counts 5, 4, 3.
            if (step_text[0] == '\0') {
                std::memset(step, 0, sizeof step);
                step[0] = 1;
            } else {
                parse_long_integer(step, VALUE_WORDS, step_text);
            }
            // Subtraction is done by adding the negated step at the full 640 bits; the borrow that
            // runs into the upper words is removed by the cut below.
            if (sign == '-') neg_long_integer(step, VALUE_WORDS);
            uint32_t cur[VALUE_WORDS];
            std::memset(cur, 0, sizeof cur);
            soc_mem_field_get(unit, mem, entry, fi->field, cur);
            add_long_integer(cur, step, VALUE_WORDS);
            // Makes the field wrap at its own width: in an 8-bit field 0xff + 1 becomes 0, and 0 -
            // 1 becomes 0xff. Neighbouring fields are not touched by the carry.
            cut_to_width(cur, fi->len);
            soc_mem_field_set(unit, mem, entry, fi->field, cur);
        }
    }
    return 0;
}

// Fills the entry from raw words, the first one going to word 0. With too few it returns -1 and
// the entry is partly filled; surplus words only get a notice and do not fail the command.
int mem_parse_words(int nwords, uint32_t *entry, args_t *a) {
    for (int i = 0; i < nwords; i++) {
        const char *w = args_next(a);
        if (w == nullptr) {
            printk("Not enough data values (have %d, need %d)\n", i, nwords);
            return -1;
        }
        entry[i] = static_cast<uint32_t>(parse_integer(w));
    }
    if (args_left(a) > 0)
        printk("Ignoring extra data on command line (only %d words needed)\n", nwords);
    return 0;
}

namespace {

// An entry's data from the command line: field assignments (the words joined by commas into
// `text`, MEM_FIELD_LIST_MAX + 1 characters, for the caller's step pass), or raw words when the
// first word is a number. -1 after the message of what was wrong.
int mem_parse_entry(int unit, soc_mem_t mem, args_t *a, const char *first, int words,
                    uint32_t *entry, char *text, const char *syntax_error) {
    // Gives the caller a valid, empty list in the raw-word case too, where nothing else writes
    // `text`.
    text[0] = '\0';
    if (!isint(first)) {
        if (mem_join_args(a, text, first) < 0) return -1;
        if (mem_modify_fields(unit, mem, entry, nullptr, text, 0) < 0) {
            printk("%s\n", syntax_error);
            return -1;
        }
        return 0;
    }
    // `first` has already been taken from the argument list, yet it is data word 0, so it is put
    // back for `mem_parse_words` to read again.
    args_back(a);
    return mem_parse_words(words, entry, a);
}

}  // namespace

// Finds the lowest byte offset at which the pattern stands either as given or reversed, or -1.
// With data 01 02 03 04, both 02 03 and 03 02 give offset 1. A pattern longer than the data gives
// -1, and one of length 0 matches at offset 0, so callers must pass at least one byte.
int mem_pattern_find(const uint8_t *data, int data_len, const uint8_t *pattern, int pattern_len) {
    for (int i = 0; i + pattern_len <= data_len; i++) {
        bool fwd = true, back = true;
        // Both directions are tested in one pass, which ends as soon as each has failed.
        for (int j = 0; j < pattern_len && (fwd || back); j++) {
            if (data[i + j] != pattern[j]) fwd = false;
            if (data[i + j] != pattern[pattern_len - 1 - j]) back = false;
        }
        if (fwd || back) return i;
    }
    return -1;
}

// ---- Write and MODify --------------------------------------------------------------------------

cmd_result_t cmd_esw_mem_write(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *tab = args_next(a);
    bool nocache = false;
    if (tab != nullptr && strcasecmp(tab, "nocache") == 0) {
        nocache = true;
        tab = args_next(a);
    }
    // All four words are fetched before any is checked; `args_next` returns null once the list is
    // exhausted, and one test below covers every missing argument.
    const char *idx = args_next(a);
    const char *cnt = args_next(a);
    const char *first = args_next(a);
    if (tab == nullptr || idx == nullptr || cnt == nullptr || first == nullptr || !isint(cnt))
        return CMD_USAGE;
    soc_mem_t mem;
    int copy = -1;
    if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        printk("ERROR: unknown table \"%s\"\n", tab);
        return CMD_FAIL;
    }
    // Tested before the data is parsed, so a read-only table is refused whatever the rest of the
    // line says.
    if (SOC_MEM_INFO(unit, mem).flags & SOC_MEM_FLAG_READONLY) {
        debugk(DK_ERR, "ERROR: Table %s is read-only\n", ufname(mem));
        return CMD_FAIL;
    }
    const int index = parse_memory_index(unit, mem, idx);
    const int count = parse_integer(cnt);
    char suffix[16] = "";
    if (copy >= 0) std::snprintf(suffix, sizeof suffix, ".%d", copy);
    const int words = entry_words(unit, mem);
    uint32_t entry[ENTRY_WORDS];
    // Fields that the user does not name are written as 0; keeping what the table holds is what
    // `cmd_esw_mem_modify` is for.
    std::memset(entry, 0, sizeof entry);
    char text[MEM_FIELD_LIST_MAX + 1];
    const bool fields = !isint(first);
    if (mem_parse_entry(unit, mem, a, first, words, entry, text, "Syntax error: aborted") < 0)
        return CMD_FAIL;
    if (debugk_check(DK_SOCMEM)) dump_words("WRITE", ufname(mem), suffix, entry, words);
    // A count of 0 or less writes nothing and still succeeds. After a failed write the command
    // stops, and the entries before it stay written.
    for (int i = index; i < index + count; i++) {
        const int rv = soc_mem_write(unit, mem, copy, nocache ? -i : i, entry);
        if (rv < 0) {
            printk("Write ERROR: table %s.%s[%d]: %s\n", ufname(mem), suffix, i, errtext(rv));
            return CMD_FAIL;
        }
        // Prepares the entry for the next index. The result needs no check, because the same text
        // already passed the same tests in the first pass. Raw words have no steps, so each index
        // then gets the same data.
        if (fields) mem_modify_fields(unit, mem, entry, nullptr, text, 1);
    }
    return CMD_OK;
}

cmd_result_t cmd_esw_mem_modify(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *tab = args_next(a);
    const char *idx = args_next(a);
    const char *cnt = args_next(a);
    const char *first = args_next(a);
    if (tab == nullptr || idx == nullptr || cnt == nullptr || first == nullptr || !isint(cnt))
        return CMD_USAGE;
    char text[MEM_FIELD_LIST_MAX + 1];
    if (mem_join_args(a, text, first) < 0) return CMD_FAIL;
    soc_mem_t mem;
    int copy = -1;
    if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        printk("ERROR: unknown table \"%s\"\n", tab);
        return CMD_FAIL;
    }
    if (SOC_MEM_INFO(unit, mem).flags & SOC_MEM_FLAG_READONLY) {
        printk("ERROR: Table %s is read-only\n", ufname(mem));
        return CMD_FAIL;
    }
    const int words = entry_words(unit, mem);
    // `mask` has a 1 for each bit the list assigns, and `value` has bits only inside the mask. The
    // merge below relies on this, and the step pass keeps it by cutting each sum to its field's
    // width.
    uint32_t value[ENTRY_WORDS], mask[ENTRY_WORDS];
    std::memset(value, 0, sizeof value);
    std::memset(mask, 0, sizeof mask);
    if (mem_modify_fields(unit, mem, value, mask, text, 0) < 0) {
        printk("Syntax error: aborted\n");
        return CMD_FAIL;
    }
    const int index = parse_memory_index(unit, mem, idx);
    const int count = parse_integer(cnt);
    // Held from the first read to the last write, so that no other holder of the table's lock can
    // change an entry between its read and its write back. Syntax and name errors are dealt with
    // above, before the lock is taken.
    soc_mem_lock(unit, mem);
    cmd_result_t result = CMD_OK;
    // A failure is carried in `result` and ends this loop; returning from inside it would leave
    // the table locked.
    for (int i = index; i < index + count && result == CMD_OK; i++) {
        // Each copy is read and merged on its own, so bits outside the mask keep that copy's own
        // contents even where copies differ.
        soc_mem_for_each_copy(unit, mem, copy, [&](int blk) {
            uint32_t old[ENTRY_WORDS];
            std::memset(old, 0, sizeof old);
            int rv = soc_mem_read(unit, mem, blk, i, old);
            if (rv < 0) {
                printk("ERROR: read from %s table copy %d failed: %s\n", ufname(mem), blk,
                       errtext(rv));
                result = CMD_FAIL;
                return -1;
            }
            // Takes the masked bits from `value` and the others from the table: old 0xabcd with
            // mask 0x00f0 and value 0x0050 gives 0xab0d | 0x0050 = 0xab5d.
            for (int w = 0; w < words; w++) old[w] = (old[w] & ~mask[w]) | value[w];
            rv = soc_mem_write(unit, mem, blk, i, old);
            if (rv < 0) {
                printk("ERROR: write to %s table copy %d failed: %s\n", ufname(mem), blk,
                       errtext(rv));
                result = CMD_FAIL;
                return -1;
            }
            return 0;
        });
        // Runs once per index, after all its copies, so that they receive the same values. The
        // mask is passed as null because `mem_modify_fields` would otherwise zero it, and the next
        // index would be merged with no bits replaced.
        if (result == CMD_OK) mem_modify_fields(unit, mem, value, nullptr, text, 1);
    }
    soc_mem_unlock(unit, mem);
    return result;
}

// ---- keyed operations and SEArch ---------------------------------------------------------------

cmd_result_t mem_keyed_op(int unit, args_t *a, int operation) {
    // Both arrays are indexed by `operation`, so their order must stay insert, delete, lookup.
    static const char *const verbs[] = {"insert", "delete", "lookup"};
    static const char *const caps[] = {"INSERT", "DELETE", "LOOKUP"};
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    int repeat = 1;
    bool quiet = false;
    int bank = -1;
    const char *tab;
    // Options may come in any order before the table; the first word that is neither a number nor
    // a known option is taken as the table name. Of two repeat counts the later one holds.
    for (;;) {
        tab = args_next(a);
        if (tab == nullptr) return CMD_USAGE;
        if (isint(tab)) {
            repeat = parse_integer(tab);
        } else if (strcasecmp(tab, "quiet") == 0) {
            quiet = true;
        } else if (strcasecmp(tab, "bank0") == 0) {
            bank = 0;
        } else if (strcasecmp(tab, "bank1") == 0) {
            bank = 1;
        } else {
            break;
        }
    }
    // Decided before the name lookup, so these words select the software tree and are not looked
    // up as a hardware table.
    const bool sarl = is_sarl_word(tab);
    // For the software ARL table this stays the table in use: its entries have the L2X layout, and
    // L2X supplies the field names, word count and dump format.
    soc_mem_t mem = L2Xm;
    int copy = -1;
    soc_control_t *soc = SOC_CONTROL(unit);
    if (sarl) {
        if (soc->arlShadow == nullptr) {
            printk("ERROR: No software ARL table\n");
            return CMD_FAIL;
        }
        copy = default_copy(unit, mem);
    } else if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        printk("ERROR: unknown table \"%s\"\n", tab);
        return CMD_FAIL;
    }
    const char *name = sarl ? "SARL" : ufname(mem);
    const uint32_t flags = SOC_MEM_INFO(unit, mem).flags;
    // The operations find their entry by key, so a plain indexed table is refused. The software
    // tree passes whatever L2X's flags are, as it does its own ordering.
    if (!sarl && (flags & (SOC_MEM_FLAG_SORTED | SOC_MEM_FLAG_HASHED | SOC_MEM_FLAG_CAM |
                           SOC_MEM_FLAG_CMD)) == 0) {
        printk("ERROR: %s table is not sorted, hashed, CAM, or command\n", name);
        return CMD_FAIL;
    }
    if (bank >= 0 && soc_feature(unit, soc_feature_dual_hash) && mem != L2Xm &&
        mem != L3_ENTRY_IPV4_MULTICASTm && mem != L3_ENTRY_IPV4_UNICASTm &&
        mem != L3_ENTRY_IPV6_MULTICASTm && mem != L3_ENTRY_IPV6_UNICASTm) {
        printk("ERROR: %s table does not have multiple banks\n", name);
        return CMD_FAIL;
    }
    // A lookup reads from one copy and prints its block name, so it needs a definite one. Insert
    // and delete pass -1 on when the user named no copy.
    if (operation == 2 && copy < 0) copy = default_copy(unit, mem);
    const char *first = args_next(a);
    if (first == nullptr) {
        printk("ERROR: missing data for entry to %s\n", verbs[operation]);
        return CMD_FAIL;
    }
    const int words = entry_words(unit, mem);
    uint32_t entry[ENTRY_WORDS], result[ENTRY_WORDS];
    std::memset(entry, 0, sizeof entry);
    char text[MEM_FIELD_LIST_MAX + 1];
    const bool fields = !isint(first);
    if (mem_parse_entry(unit, mem, a, first, words, entry, text,
                        "Syntax error in field specification") < 0)
        return CMD_FAIL;
    if (debugk_check(DK_SOCMEM)) dump_words(caps[operation], name, "", entry, words);
    for (int r = 0; r < repeat; r++) {
        int rv;
        if (operation == 0) {
            if (sarl) {
                // The tree is shared through the unit's control structure, so each operation on it
                // runs under its mutex. It is taken per round, which lets other users of the tree
                // in between the rounds of a long repeat.
                sal_mutex_take(soc->arlShadowMutex, -1);
                rv = shr_avl_insert(soc->arlShadow, sarl_compare, entry) < 0 ? -6 : 0;
                sal_mutex_give(soc->arlShadowMutex);
            } else {
                rv = soc_mem_insert(unit, mem, copy, entry);
            }
            // With "quiet" this one result counts as success and the loop goes on with the next
            // stepped entry; any other error still stops the command.
            if (quiet && rv == -6) rv = 0;
            if (rv < 0) {
                printk("Insert ERROR: %s table insert failed: %s\n", name, errtext(rv));
                return CMD_FAIL;
            }
        } else if (operation == 1) {
            if (sarl) {
                sal_mutex_take(soc->arlShadowMutex, -1);
                // The tree reports 1 for an entry it removed; anything else becomes -7, the code
                // this function treats as not found, so "quiet" works alike for both kinds of
                // table.
                rv = shr_avl_delete(soc->arlShadow, sarl_compare, entry) == 1 ? 0 : -7;
                sal_mutex_give(soc->arlShadowMutex);
            } else {
                rv = soc_mem_delete(unit, mem, copy, entry);
            }
            if (quiet && rv == -7) rv = 0;
            if (rv < 0) {
                printk("Delete ERROR: %s table delete failed: %s\n", name, errtext(rv));
                return CMD_FAIL;
            }
        } else {
            // The software tree has no table index, so for it this stays -1 and the message below
            // leaves the index out.
            int index = -1;
            std::memset(result, 0, sizeof result);
            if (sarl) {
                // The tree is handed the key in `result`, the buffer that is dumped afterwards, so
                // `entry` remains as the user gave it for the step pass.
                std::memcpy(result, entry, sizeof result);
                sal_mutex_take(soc->arlShadowMutex, -1);
                rv = shr_avl_lookup(soc->arlShadow, sarl_compare, result) == 1 ? 0 : -7;
                sal_mutex_give(soc->arlShadowMutex);
            } else {
                rv = soc_mem_search(unit, mem, copy, &index, entry, result, 0);
            }
            // A miss is an ordinary answer to a lookup: it is reported, the remaining rounds run,
            // and the command succeeds.
            if (rv == -7) {
                printk("Lookup: No matching entry found\n");
            } else if (rv < 0) {
                printk("Lookup ERROR: read error during search: %s\n", errtext(rv));
            } else {
                if (index < 0)
                    printk("Found in %s.%s: ", name, block_name(unit, copy));
                else
                    printk("Found %s.%s[%d]: ", name, block_name(unit, copy), index);
                soc_mem_entry_dump(unit, mem, result);
                printk("\n");
            }
        }
        // Also reached after a lookup that found nothing and after an error excused by "quiet", so
        // round r uses the start value plus r steps whatever the earlier rounds met.
        if (fields) mem_modify_fields(unit, mem, entry, nullptr, text, 1);
    }
    return CMD_OK;
}

cmd_result_t mem_insert(int unit, args_t *a) {
    return mem_keyed_op(unit, a, 0);
}
cmd_result_t mem_delete(int unit, args_t *a) {
    return mem_keyed_op(unit, a, 1);
}
cmd_result_t mem_lookup(int unit, args_t *a) {
    return mem_keyed_op(unit, a, 2);
}

// Deletes by position where `mem_delete` deletes by key: the entry's contents need not be known,
// only its index. The count is optional and defaults to 1.
cmd_result_t mem_remove(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *tab = args_next(a);
    const char *idx = args_next(a);
    const char *cnt = args_next(a);
    if (tab == nullptr || idx == nullptr) return CMD_USAGE;
    soc_mem_t mem;
    int copy = -1;
    if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        printk("ERROR: unknown table \"%s\"\n", tab);
        return CMD_FAIL;
    }
    if ((SOC_MEM_INFO(unit, mem).flags &
         (SOC_MEM_FLAG_SORTED | SOC_MEM_FLAG_HASHED | SOC_MEM_FLAG_CAM)) == 0) {
        printk("ERROR: %s table is not sorted, hashed, or CAM\n", ufname(mem));
        return CMD_FAIL;
    }
    const int count = cnt != nullptr ? parse_integer(cnt) : 1;
    const int index = parse_memory_index(unit, mem, idx);
    // The index is the same in each round, so a count above 1 deletes whatever stands at that
    // index when the round comes, not a run of neighbouring indexes.
    for (int i = 0; i < count; i++) {
        const int rv = soc_mem_delete_index(unit, mem, copy, index);
        if (rv < 0) {
            printk("ERROR: delete %s table index 0x%x failed: %s\n", ufname(mem), index,
                   errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

namespace {

// Whether an entry holds data by the valid fields of its table (every one non-zero); tables
// without such fields always do.
bool entry_in_use(int unit, soc_mem_t mem, const uint32_t *entry) {
    // The names not given in a row are null, which ends the inner loop early. Wider IPv6 entries
    // carry one valid bit per part and count as in use only when all of them are set.
    static const struct {
        soc_mem_t mem;
        const char *fields[4];
    } rows[] = {
        {L2Xm, {"VALID"}},
        {L2_USER_ENTRYm, {"VALID"}},
        {L3_ENTRY_IPV4_MULTICASTm, {"VALID"}},
        {L3_ENTRY_IPV4_UNICASTm, {"VALID"}},
        {L3_ENTRY_IPV6_MULTICASTm, {"VALID_0", "VALID_1", "VALID_2", "VALID_3"}},
        {L3_ENTRY_IPV6_UNICASTm, {"VALID_0", "VALID_1"}},
    };
    for (const auto &r : rows) {
        if (r.mem != mem) continue;
        for (const char *name : r.fields) {
            if (name == nullptr) break;
            const soc_field_info_t *fi = find_field(unit, mem, name);
            // A valid field that this chip's table lacks is passed over, so it cannot make the
            // entry count as empty.
            if (fi == nullptr) continue;
            if (soc_mem_field32_get(unit, mem, entry, fi->field) == 0) return false;
        }
        return true;
    }
    return true;
}

// The entry as a byte string: words in order, each from its least significant byte, so that a
// field's bytes stand together (in reverse) across word boundaries and a pattern such as a MAC
// address is found in either order.
int entry_bytes(const uint32_t *entry, int bytes, uint8_t *out) {
    // Word 0x11223344 gives the bytes 44 33 22 11. Shifting rather than copying memory makes the
    // order the same on hosts of either endianness.
    for (int i = 0; i < bytes; i++) out[i] = static_cast<uint8_t>(entry[i / 4] >> (8 * (i % 4)));
    return bytes;
}

}  // namespace

// Searches a table in one of two ways. "bin" and "fbin" hand the field values to the driver's
// search of a sorted table; otherwise the entries are read one by one and compared, by masked
// fields or by a byte pattern. Finding nothing is reported and is still a success.
cmd_result_t mem_search(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    bool all = false, bin = false, lowest = false;
    const char *tab;
    // Options are taken until the first other word, which is the table; a table therefore cannot
    // be reached here under the name "all", "bin" or "fbin".
    for (;;) {
        tab = args_next(a);
        if (tab == nullptr) return CMD_USAGE;
        if (strcasecmp(tab, "all") == 0) {
            all = true;
        } else if (strcasecmp(tab, "bin") == 0) {
            bin = true;
        } else if (strcasecmp(tab, "fbin") == 0) {
            bin = true;
            lowest = true;
        } else {
            break;
        }
    }
    const char *first = args_next(a);
    if (first == nullptr) return CMD_USAGE;
    soc_mem_t mem;
    int copy = -1;
    if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        printk("ERROR: unknown table \"%s\"\n", tab);
        return CMD_FAIL;
    }
    // The search reads a single copy, and the messages name its block, so -1 must be replaced
    // first.
    if (copy < 0) copy = default_copy(unit, mem);
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, mem);
    const int words = entry_words(unit, mem);
    uint32_t value[ENTRY_WORDS], mask[ENTRY_WORDS];
    std::memset(value, 0, sizeof value);
    std::memset(mask, 0, sizeof mask);
    uint8_t pattern[MEM_PATTERN_DIGITS_MAX / 2];
    int pattern_len = 0;
    // A word in the hex form is a pattern even when it is no integer ("0x" alone, a bad digit),
    // so that it gets the pattern's own messages.
    const bool hex_form = first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    const bool fields = !isint(first) && !hex_form;
    if (fields) {
        char text[MEM_FIELD_LIST_MAX + 1];
        if (mem_join_args(a, text, first) < 0) return CMD_FAIL;
        if (mem_modify_fields(unit, mem, value, mask, text, 0) < 0) {
            printk("Syntax error: aborted\n");
            return CMD_FAIL;
        }
    } else {
        // Catches a plain number such as 10, which counts as an integer but lacks the 0x, and "0x"
        // with no digits. Past this point the pattern has at least one digit, so it cannot be
        // empty and match everything.
        if ((first[0] != '0' || (first[1] != 'x' && first[1] != 'X')) || first[2] == '\0') {
            printk("ERROR: illegal search pattern, need hex constant\n");
            return CMD_FAIL;
        }
        const char *digits = first + 2;
        const int nd = static_cast<int>(std::strlen(digits));
        for (int i = 0; i < nd; i++) {
            const char c = digits[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                printk("ERROR: invalid hex digit in search pattern\n");
                return CMD_FAIL;
            }
        }
        // Must come before the conversion below, because `pattern` has room for just half this
        // many bytes.
        if (nd > MEM_PATTERN_DIGITS_MAX) {
            printk("ERROR: search pattern longer than %d hex digits\n", MEM_PATTERN_DIGITS_MAX);
            return CMD_FAIL;
        }
        // Bytes from the right: the last two digits are byte 0.
        for (int end = nd; end > 0; end -= 2) {
            // With an odd digit count the leftmost digit forms a byte alone: "0x123" gives 0x23
            // and then 0x01. This low-byte-first order is that of `entry_bytes`.
            const int start = end >= 2 ? end - 2 : 0;
            int v = 0;
            for (int i = start; i < end; i++) v = v * 16 + xdigit2i(digits[i]);
            pattern[pattern_len++] = static_cast<uint8_t>(v);
        }
    }
    uint32_t entry[ENTRY_WORDS];
    if (bin) {
        if ((mi.flags & SOC_MEM_FLAG_SORTED) == 0) {
            printk("ERROR: can only binary search sorted tables\n");
            return CMD_FAIL;
        }
        // The binary search compares keys, so it needs `value` filled in as an entry; a byte
        // pattern says nothing about where its bytes belong.
        if (!fields) {
            printk("ERROR: can only binary search for <FIELD>=<VALUE>[,...]\n");
            return CMD_FAIL;
        }
        printk("Searching %s...\n", ufname(mem));
        int index = -1;
        std::memset(entry, 0, sizeof entry);
        // "fbin" differs from "bin" only in this last argument, 1 instead of 0.
        const int rv = soc_mem_search(unit, mem, copy, &index, value, entry, lowest ? 1 : 0);
        if (rv == -7) {
            printk("Nothing found\n");
        } else if (rv < 0) {
            printk("Read ERROR: table[%s]: %s\n", ufname(mem), errtext(rv));
            return CMD_FAIL;
        } else {
            printk("%s[%d]: ", ufname(mem), index);
            soc_mem_entry_dump(unit, mem, entry);
            printk("\n");
        }
        return CMD_OK;
    }
    const int first_index = mi.index_min;
    int last_index = SOC_MEM_INDEX_MAX(unit, mem);
    // In a sorted table the scan normally ends at the last entry in use, which spares reading the
    // empty rest; "all" goes through to the table's maximum index.
    if (!all && (mi.flags & SOC_MEM_FLAG_SORTED)) last_index = soc_mem_index_last(unit, mem, copy);
    printk("Searching %s table indexes 0x%x through 0x%x...\n", ufname(mem), first_index,
           last_index);
    bool found = false;
    uint8_t bytes[ENTRY_WORDS * 4];
    for (int i = first_index; i <= last_index; i++) {
        std::memset(entry, 0, sizeof entry);
        const int rv = soc_mem_read(unit, mem, copy, i, entry);
        if (rv < 0) {
            printk("Read ERROR: table %s.%s[%d]: %s\n", ufname(mem), block_name(unit, copy), i,
                   errtext(rv));
            return CMD_FAIL;
        }
        // Without "all", entries whose valid fields are not set are skipped, so stale data in them
        // is not reported as a match.
        if (!all && !entry_in_use(unit, mem, entry)) continue;
        bool match;
        if (fields) {
            match = true;
            // `value` has no bits outside `mask`, so equality of the masked word is enough. Words
            // the list does not mention have mask 0 and match anything, while after "clear" the
            // mask is all ones and unnamed fields must be 0.
            for (int w = 0; w < words && match; w++) match = (entry[w] & mask[w]) == value[w];
        } else {
            // The pattern is compared at byte boundaries of the entry, so a field that starts in
            // the middle of a byte is found by its name and value, not by a hex pattern.
            const int n = entry_bytes(entry, mi.bytes, bytes);
            match = mem_pattern_find(bytes, n, pattern, pattern_len) >= 0;
        }
        if (!match) continue;
        found = true;
        printk("%s.%s[%d]: ", ufname(mem), block_name(unit, copy), i);
        soc_mem_entry_dump(unit, mem, entry);
        printk("\n");
    }
    if (!found) printk("Nothing found\n");
    return CMD_OK;
}

// ---- LISTmem, CACHE, MmuDeBuG, CFAPINIT --------------------------------------------------------

namespace {

// Counts by walking the copies, as the driver's walk is what decides which blocks hold this table.
int copy_count(int unit, soc_mem_t mem) {
    int n = 0;
    soc_mem_for_each_copy(unit, mem, COPYNO_ALL, [&](int) {
        n++;
        return 0;
    });
    return n;
}

}  // namespace

// Prints one line per table valid on the unit, limited to those whose internal or user-visible
// name contains `substring` in any case; null lists them all. The header waits for the first
// match, so a search without one prints just the message.
void mem_list_tables(int unit, const char *substring) {
    bool any = false;
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; mem++) {
        if (!SOC_MEM_IS_VALID(unit, mem)) continue;
        if (substring != nullptr && strcaseindex(soc_mem_name[mem], substring) == nullptr &&
            strcaseindex(ufname(mem), substring) == nullptr)
            continue;
        if (!any)
            printk(" %-6s  %-22s%5s/%-4s %s\n", "Flags", "Name", "Entry", "Copy", "Description");
        any = true;
        const uint32_t f = SOC_MEM_INFO(unit, mem).flags;
        // One column serves three properties, and the first that applies is shown: a table flagged
        // both sorted and hashed appears as 's'.
        const char sorted = (f & SOC_MEM_FLAG_SORTED)   ? 's'
                            : (f & SOC_MEM_FLAG_HASHED) ? 'h'
                            : (f & SOC_MEM_FLAG_CAM)    ? 'A'
                                                        : '-';
        const int entries = SOC_MEM_INDEX_MAX(unit, mem) - SOC_MEM_INFO(unit, mem).index_min + 1;
        printk(" %c%c%c%c%c%c  %-22s%5d", (f & SOC_MEM_FLAG_READONLY) ? 'r' : '-',
               (f & SOC_MEM_FLAG_DEBUG) ? 'd' : '-', sorted, (f & SOC_MEM_FLAG_CBP) ? 'c' : '-',
               (f & (SOC_MEM_FLAG_BISTCBIT | SOC_MEM_FLAG_BISTEPIC | SOC_MEM_FLAG_BISTFFP)) ? 'b'
                                                                                            : '-',
               (f & SOC_MEM_FLAG_CACHABLE) ? 'C' : '-', ufname(mem), entries);
        const char *desc = soc_mem_desc[mem] != nullptr ? soc_mem_desc[mem] : "";
        // Descriptions of up to 38 characters are printed whole; longer ones are cut to 34 plus
        // "...", 37 in all, to keep the column narrow.
        const bool whole = std::strlen(desc) < 39;
        const int copies = copy_count(unit, mem);
        // A single copy is left blank; the five spaces take the place of the slash and four-digit
        // field, so the descriptions stay aligned.
        if (copies == 1)
            printk("%5s %.*s%s\n", "", whole ? 39 : 34, desc, whole ? "" : "...");
        else
            printk("/%-4d %.*s%s\n", copies, whole ? 39 : 34, desc, whole ? "" : "...");
    }
    if (!any && substring != nullptr) {
        printk("No memory found with the substring '%s' in its name.\n", substring);
        return;
    }
    printk(
        "Flags: (r)eadonly, (d)ebug, (s)orted, (h)ashed\n"
        "       C(A)M, (c)bp, (b)ist-able, (C)achable\n");
}

// Without an argument it lists every table, with a known table name it describes that one in
// detail, and any other word is taken as part of a name to list by. Data words after a table name
// are decoded into its fields, without reading the chip's table.
cmd_result_t cmd_esw_mem_list(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *tab = args_next(a);
    if (tab == nullptr) {
        mem_list_tables(unit, nullptr);
        return CMD_OK;
    }
    soc_mem_t mem;
    int copy = -1;
    if (parse_memory_name(unit, &mem, tab, &copy) < 0) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", tab);
        // A copy suffix is not part of a table's name, so it is cut before the substring search:
        // "l2.x" searches for "l2".
        char *dot = std::strchr(buf, '.');
        if (dot != nullptr) *dot = '\0';
        mem_list_tables(unit, buf);
        return CMD_OK;
    }
    if (copy < 0) copy = default_copy(unit, mem);
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, mem);
    const int words = entry_words(unit, mem);
    uint32_t entry[ENTRY_WORDS];
    std::memset(entry, 0, sizeof entry);
    bool have_data = false;
    // Here too few words fail the command before anything is printed, and surplus ones are ignored
    // with a notice. `have_data` then makes the field list below show values.
    if (args_left(a) > 0) {
        have_data = true;
        for (int i = 0; i < words; i++) {
            const char *w = args_next(a);
            if (w == nullptr) {
                printk("Not enough data specified (%d words needed)\n", words);
                return CMD_FAIL;
            }
            entry[i] = static_cast<uint32_t>(parse_integer(w));
        }
        if (args_left(a) > 0) {
            args_next(a);
            printk("Extra data specified (ignored)\n");
        }
    }
    printk("Memory: %s.%s", ufname(mem), block_name(unit, copy));
    const char *alias = soc_mem_ufalias[mem];
    if (alias != nullptr && alias[0] != '\0' && strcmp(alias, ufname(mem)) != 0)
        printk(" alias %s", alias);
    printk(" address 0x%08x\n", soc_mem_addr(unit, mem, copy, 0));
    // The words appear in the order of these rows, not in that of the bits; a flag without a row
    // is not printed.
    static const struct {
        uint32_t flag;
        const char *word;
    } words_of[] = {
        {SOC_MEM_FLAG_READONLY, " read-only"},
        {SOC_MEM_FLAG_VALID, " valid"},
        {SOC_MEM_FLAG_DEBUG, " debug"},
        {SOC_MEM_FLAG_SORTED, " sorted"},
        {SOC_MEM_FLAG_CBP, " cbp"},
        {SOC_MEM_FLAG_CACHABLE, " cachable"},
        {SOC_MEM_FLAG_BISTCBIT, " bist-cbp"},
        {SOC_MEM_FLAG_BISTEPIC, " bist-epic"},
        {SOC_MEM_FLAG_BISTFFP, " bist-ffp"},
        {SOC_MEM_FLAG_UNIFIED, " unified"},
        {SOC_MEM_FLAG_HASHED, " hashed"},
        {MEM_FLAG_WORD_ADDR, " word-addressed"},
        {SOC_MEM_FLAG_NO_BLK_ADDR, " monolithic"},
        {SOC_MEM_FLAG_BE, " big-endian"},
    };
    printk("Flags:");
    for (const auto &w : words_of)
        if (mi.flags & w.flag) printk("%s", w.word);
    printk("\n");
    printk("Blocks: ");
    int copies = 0, dmaable = 0;
    soc_mem_for_each_copy(unit, mem, COPYNO_ALL, [&](int blk) {
        const bool dma = soc_mem_dmaable(unit, mem, blk) != 0;
        printk(" %s%s", block_name(unit, blk), dma ? "/dma" : "");
        copies++;
        dmaable += dma;
        return 0;
    });
    printk(" (%d cop%s", copies, copies == 1 ? "y" : "ies");
    if (dmaable > 0) printk(", %d dmaable", dmaable);
    printk(")\n");
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    printk("Entries: %d with indices %d-%d (0x%x-0x%x)", last - mi.index_min + 1, mi.index_min,
           last, mi.index_min, last);
    printk(", each %d bytes %d words\n", mi.bytes, words);
    uint32_t dmask[ENTRY_WORDS];
    std::memset(dmask, 0, sizeof dmask);
    // The mask shows which bits of each word the entry uses; below, a word in full use is
    // shortened to -1 and an unused one to 0.
    soc_mem_datamask_get(unit, mem, dmask);
    printk("Entry mask:");
    for (int w = 0; w < words; w++) {
        if (dmask[w] == 0xffffffffu)
            printk(" -1");
        else if (dmask[w] == 0)
            printk(" 0");
        else
            printk(" 0x%08x", dmask[w]);
    }
    printk("\n");
    if (soc_mem_desc[mem] != nullptr && soc_mem_desc[mem][0] != '\0')
        printk("Description: %s\n", soc_mem_desc[mem]);
    // Fields are listed from the last in the chip's list to the first. The bit range is
    // highest:lowest, so a field at bit 8 of length 8 shows as <15:8>, and a one-bit field at 3 as
    // <3>.
    for (int f = mi.nFields - 1; f >= 0; f--) {
        const soc_field_info_t &fi = mi.fields[f];
        printk("  %s<%d", soc_fieldnames[fi.field], fi.bp + fi.len - 1);
        if (fi.len > 1) printk(":%d", fi.bp);
        if (!have_data) {
            printk(">\n");
            continue;
        }
        uint32_t v[VALUE_WORDS];
        std::memset(v, 0, sizeof v);
        soc_mem_field_get(unit, mem, entry, fi.field, v);
        // 20 * 8 = 160 characters cover a 640-bit value in hex digits, and 8 more leave room for a
        // prefix and the terminator.
        char text[VALUE_WORDS * 8 + 8];
        format_long_integer(text, v, VALUE_WORDS);
        printk("> = %s\n", text);
    }
    return CMD_OK;
}

// Without arguments it shows the caching state, otherwise it sets it word by word: a name alone or
// with '+' turns caching on, with '-' off. The words are applied as they are read, so those before
// a faulty one stay in force when the command fails.
cmd_result_t mem_esw_cache(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (args_left(a) == 0) {
        // Two passes over the tables, first those with caching off and then those with it on. A
        // table whose copies differ appears in both, each time with just the copies in that state.
        for (int on = 0; on <= 1; on++) {
            printk("Caching is %s for:\n", on ? "on" : "off");
            for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; mem++) {
                if (!SOC_MEM_IS_VALID(unit, mem) ||
                    (SOC_MEM_INFO(unit, mem).flags & SOC_MEM_FLAG_CACHABLE) == 0)
                    continue;
                bool any = false;
                soc_mem_for_each_copy(unit, mem, COPYNO_ALL, [&](int blk) {
                    // Both sides are reduced to true or false first, so any non-zero answer counts
                    // as on.
                    if ((soc_mem_cache_get(unit, mem, blk) != 0) != (on != 0)) return 0;
                    // The indent is printed at the first matching copy, so a table without one
                    // leaves no empty line.
                    if (!any) printk("    ");
                    any = true;
                    printk(" %s.%s", ufname(mem), block_name(unit, blk));
                    return 0;
                });
                if (any) printk("\n");
            }
        }
        return CMD_OK;
    }
    const char *w;
    while ((w = args_next(a)) != nullptr) {
        int on = 1;
        if (w[0] == '+' || w[0] == '-') {
            // Must be read before the pointer moves on, as the sign is then gone and the rest is
            // the plain table name.
            on = w[0] == '+';
            w++;
        }
        soc_mem_t mem;
        int copy = -1;
        if (parse_memory_name(unit, &mem, w, &copy) < 0) {
            printk("%s: Unknown table \"%s\"\n", cmd, w);
            return CMD_FAIL;
        }
        if ((SOC_MEM_INFO(unit, mem).flags & SOC_MEM_FLAG_CACHABLE) == 0) {
            printk("%s: Memory %s is not cachable\n", cmd, ufname(mem));
            return CMD_FAIL;
        }
        // When the word names no copy, `copy` is still -1 and is passed on as it is, rather than
        // being narrowed to the default copy.
        const int rv = soc_mem_cache_set(unit, mem, copy, on);
        if (rv < 0) {
            printk("%s: Error setting cachability for %s: %s\n", cmd, ufname(mem), errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

// Without an argument it reports the mode; "on" and "off" set it, in any case of letters, and any
// other word is a usage error that changes nothing.
cmd_result_t mem_mmudebug(int unit, args_t *a) {
    const char *w = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    if (w == nullptr) {
        int mode = 0;
        soc_mem_debug_get(unit, &mode);
        printk("MMU debug mode is %s\n", mode ? "on" : "off");
        return CMD_OK;
    }
    int enable;
    if (strcasecmp(w, "on") == 0) {
        printk("Entering debug mode ...\n");
        enable = 1;
    } else if (strcasecmp(w, "off") == 0) {
        printk("Leaving debug mode ...\n");
        enable = 0;
    } else {
        return CMD_USAGE;
    }
    const int rv = soc_mem_debug_set(unit, enable);
    if (rv < 0) {
        printk("%s: ERROR: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t mem_cfapinit(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const int rv = soc_mem_cfap_init(unit);
    if (rv < 0) {
        printk("NOTICE: error initializing CFAP: %s\n", errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
