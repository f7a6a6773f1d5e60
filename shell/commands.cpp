// The chip shell's command modes, name lookup, the help commands ("?", "??", Help), EXIT, Echo
// and NOEcho, and the subcommand dispatcher. The tables themselves are generated from
// shell/commands.yaml.
#include "shell/commands.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "sal/appl/appl.h"
#include "sal/appl/io.h"

int cur_mode = 0;
const cmd_t *cur_cmd_list = nullptr;
int cur_cmd_cnt = 0;

namespace {

int fold(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool hidden(const cmd_t *row) {
    return row->help != nullptr && row->help[0] == '.';
}
bool alias(const cmd_t *row) {
    return row->help != nullptr && row->help[0] == '@';
}

void check_order(const cmd_t *table, int count, const char *kind) {
    for (int i = 1; i < count; ++i)
        if (sal_strcasecmp(table[i - 1].name, table[i].name) >= 0)
            printk("WARNING: dsw %s command %s not alphabetized\n", kind, table[i].name);
}

// Names five to a line.
void list_names(const cmd_t *table, int count) {
    int printed = 0;
    for (int i = 0; i < count; ++i) {
        if (hidden(&table[i])) continue;
        ++printed;
        printk("%-15s%s", table[i].name, printed % 5 == 0 ? "\n" : "");
    }
    if (printed % 5 != 0) printk("\n");
}

void list_described(const cmd_t *table, int count) {
    for (int i = 0; i < count; ++i)
        if (!hidden(&table[i]) && !alias(&table[i]))
            printk("\t%-20s%s\n", table[i].name, table[i].help);
}

void manual(const cmd_t *table, int count) {
    for (int i = 0; i < count; ++i) {
        const char *desc = table[i].help + (hidden(&table[i]) ? 1 : 0);
        printk("\n\nCOMMAND: %s\tDescription:%s\n\n%s", table[i].name, desc,
               table[i].usage != nullptr ? table[i].usage : "");
    }
}

// Help for one word: 0, or -1 when it names no command.
int help_word(const char *help_name, const char *word) {
    const cmd_t *table = cur_cmd_list;
    int count = cur_cmd_cnt;
    const cmd_t *row = sh_cmd_lookup(word, table, count);
    if (row == nullptr) {
        table = dsw_cmd_common;
        count = dsw_cmd_common_cnt;
        row = sh_cmd_lookup(word, table, count);
    }
    if (row == nullptr) {
        printk("Usage: Command not found: %s\n", word);
        return -1;
    }
    if (alias(row)) {
        const cmd_t *target = sh_cmd_lookup(row->help + 1, table, count);
        if (target == nullptr) {
            printk("%s: Error: Aliased command not found\n", help_name);
            return 0;
        }
        printk("Usage (%s): is an alias for \"%s\"\n", word, target->name);
        row = target;
    }
    if (row->usage != nullptr)
        printk("Usage (%s): %s", row->name, row->usage);
    else
        printk("Usage: Not available for command: %s\n", row->name);
    return 0;
}

}  // namespace

namespace {

// A name that begins with a capital or a digit is matched only by words that begin with it (each
// form of the rule keeps the first capital first): a word's folded first byte rules out every
// such row with another first letter.
bool lead_rules_out(const cmd_t &row, int lead) {
    unsigned char c = static_cast<unsigned char>(row.name[0]);
    return ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && fold(c) != lead;
}

// The rows of one of the two command tables that a word with a given folded first byte can match,
// in table order: the statement loop looks up every command word in both tables.
struct lead_index_t {
    const cmd_t *table;
    int count;
    std::vector<uint16_t> rows;  // the candidate rows of every first byte, back to back
    uint32_t start[257];         // rows[start[b]] .. rows[start[b + 1] - 1] for first byte b

    lead_index_t(const cmd_t *t, int n) : table(t), count(n) {
        for (int b = 0; b < 256; ++b) {
            start[b] = uint32_t(rows.size());
            for (int i = 0; i < n; ++i)
                if (!lead_rules_out(t[i], b)) rows.push_back(uint16_t(i));
        }
        start[256] = uint32_t(rows.size());
    }
};

const lead_index_t *index_of(const cmd_t *table, int count) {
    static const lead_index_t common(dsw_cmd_common, dsw_cmd_common_cnt);
    static const lead_index_t esw(dsw_esw_cmd, dsw_esw_cmd_cnt);
    if (table == dsw_cmd_common && count == dsw_cmd_common_cnt) return &common;
    if (table == dsw_esw_cmd && count == dsw_esw_cmd_cnt) return &esw;
    return nullptr;
}

// The last answers of the two tables' lookups on this thread, by the word folded to lower case
// (the match ignores case): a script or a loop looks up the same few words line after line.
struct lookup_memo_t {
    const lead_index_t *index;
    char word[16];
    const cmd_t *row;
};
constexpr int kMemoSlots = 16;
thread_local lookup_memo_t lookup_memo[kMemoSlots];

// Two short words alike (inline: a library call costs more than the words' few bytes).
bool same_word(const char *a, const char *b) {
    for (; *a == *b; ++a, ++b)
        if (*a == 0) return true;
    return false;
}

const cmd_t *indexed_lookup(const lead_index_t *ix, const char *word, int lead) {
    char folded[sizeof lookup_memo[0].word];
    unsigned hash = unsigned(reinterpret_cast<uintptr_t>(ix) >> 4);
    size_t n = 0;
    for (; word[n] != 0 && n < sizeof folded - 1; ++n) {
        folded[n] = char(fold(static_cast<unsigned char>(word[n])));
        hash = hash * 31u + static_cast<unsigned char>(folded[n]);
    }
    const bool memo = word[n] == 0;  // a longer word is looked up every time
    folded[n] = 0;
    lookup_memo_t &slot = lookup_memo[hash % kMemoSlots];
    if (memo && slot.index == ix && same_word(slot.word, folded)) return slot.row;
    const cmd_t *table = ix->table;
    const cmd_t *first = nullptr;
    const cmd_t *found = nullptr;
    for (uint32_t k = ix->start[lead]; k < ix->start[lead + 1] && found == nullptr; ++k) {
        const cmd_t *row = &table[ix->rows[k]];
        if (sal_strcasecmp(row->name, word) == 0)
            found = row;
        else if (first == nullptr && parse_cmp(row->name, word, 0))
            first = row;
    }
    if (found == nullptr) found = first;
    if (memo) {
        slot.index = ix;
        std::memcpy(slot.word, folded, n + 1);
        slot.row = found;
    }
    return found;
}

}  // namespace

const cmd_t *sh_cmd_lookup(const char *word, const cmd_t *table, int count) {
    if (word == nullptr || word[0] == 0) return nullptr;
    const cmd_t *first = nullptr;
    int lead = fold(static_cast<unsigned char>(word[0]));
    if (const lead_index_t *ix = index_of(table, count)) return indexed_lookup(ix, word, lead);
    for (int i = 0; i < count; ++i) {
        if (lead_rules_out(table[i], lead)) continue;
        if (sal_strcasecmp(table[i].name, word) == 0) return &table[i];
        if (first == nullptr && parse_cmp(table[i].name, word, 0)) first = &table[i];
    }
    return first;
}

void command_mode_set(int mode) {
    if (mode == cur_mode) return;
    cur_cmd_list = dsw_esw_cmd;
    cur_cmd_cnt = dsw_esw_cmd_cnt;
    cur_mode = mode;
}

int command_mode_get() {
    return cur_mode;
}

void cmdlist_init() {
    check_order(dsw_esw_cmd, dsw_esw_cmd_cnt, "esw");
    check_order(dsw_cmd_common, dsw_cmd_common_cnt, "common");
    command_mode_set(1);
}

cmd_result_t sh_help_short(int unit, args_t *a) {
    if (args_left(a) > 0) return sh_help(unit, a);
    printk("help: \"??\" or \"help\" for summary\n");
    printk("Commands common to all modes:\n");
    list_names(dsw_cmd_common, dsw_cmd_common_cnt);
    printk("Commands for current mode:\n");
    list_names(cur_cmd_list, cur_cmd_cnt);
    return CMD_OK;
}

cmd_result_t sh_help(int, args_t *a) {
    if (args_left(a) == 1 && sal_strcasecmp(args_peek(a), "print-manual") == 0) {
        args_next(a);
        printk("\nCommands common to all modes:\n");
        manual(dsw_cmd_common, dsw_cmd_common_cnt);
        printk("\nCommands for current mode:\n");
        manual(cur_cmd_list, cur_cmd_cnt);
        return CMD_OK;
    }
    if (args_left(a) > 0) {
        int rv = CMD_OK;
        const char *name = a->arg_command != nullptr ? a->arg_command : "Help";
        while (const char *word = args_next(a))
            if (help_word(name, word) < 0) rv = CMD_FAIL;
        return rv;
    }
    printk("Help: Type help \"command\" for detailed command usage\n");
    printk("Help: Upper case letters signify minimal match\n");
    printk("\nCommands common to all modes:\n");
    list_described(dsw_cmd_common, dsw_cmd_common_cnt);
    printk("\nCommands for current mode:\n");
    list_described(cur_cmd_list, cur_cmd_cnt);
    printk(
        "\nNumber Formats:\n"
        "\t[-]0x[0-9|A-F|a-f]+ -hex if number begins with \"0x\"\n"
        "\t[-][0-9]+           -decimal integer\n"
        "\t[-]0[0-7]+          -octal if number begins with \"0\"\n"
        "\t[-]0b[0-1]+         -binary if number begins with \"0b\"\n\n");
    return CMD_OK;
}

cmd_result_t sh_exit(int, args_t *) {
    return CMD_EXIT;
}

cmd_result_t sh_echo(int, args_t *a) {
    bool newline = true;
    if (args_peek(a) != nullptr && std::strcmp(args_peek(a), "-n") == 0) {
        args_next(a);
        newline = false;
    }
    const char *sep = "";
    while (const char *word = args_next(a)) {
        printk("%s%s", sep, word);
        sep = " ";
    }
    if (newline) printk("\n");
    return CMD_OK;
}

cmd_result_t sh_noecho(int, args_t *a) {
    args_discard(a);
    return CMD_OK;
}

cmd_result_t subcommand_execute(int unit, args_t *a, const cmd_t *table, int count) {
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("%s:  Subcommand required\n", a->arg_command);
        return CMD_USAGE;
    }
    const cmd_t *row = sh_cmd_lookup(word, table, count);
    if (row == nullptr) {
        printk("%s: Unknown subcommand %s\n", a->arg_command, word);
        return CMD_USAGE;
    }
    if (args_peek(a) != nullptr && std::strcmp(args_peek(a), "?") == 0) {
        args_next(a);
        if (row->usage != nullptr) printk("Usage:  %s\n", row->usage);
        if (row->help != nullptr) printk("Help :  %s\n", row->help);
        return CMD_OK;
    }
    return row->handler(unit, a);
}
