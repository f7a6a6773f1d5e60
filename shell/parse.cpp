// The chip shell's words: argument records, the tokeniser, the name rule, keyword tables, name
// lookups and bit masks by name.
#include "shell/parse.h"

#include <cstring>

#include "sal/appl/appl.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "sal/shared/macaddr.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/property.h"

const char *(*parse_user_var_get)(const char *name) = nullptr;
int diag_user_var_unit = -1;

// ---- word operations ---------------------------------------------------------------------------

char *args_next(args_t *a) {
    if (a->arg_next >= a->arg_count) return nullptr;
    return a->arg_words[a->arg_next++];
}

char *args_peek(args_t *a) {
    return a->arg_next < a->arg_count ? a->arg_words[a->arg_next] : nullptr;
}

int args_left(const args_t *a) {
    return a->arg_count - a->arg_next;
}

void args_back(args_t *a) {
    if (a->arg_next > 0) --a->arg_next;
}

void args_discard(args_t *a) {
    a->arg_next = a->arg_count;
}

int parse_args_append(args_t *a, char *word) {
    if (a->arg_count >= ARGS_CNT) return -1;
    a->arg_words[a->arg_count++] = word;
    return 0;
}

void parse_args_copy(args_t *dst, const args_t *src) {
    std::memcpy(dst, src, sizeof(args_t));
    for (int i = 0; i < dst->arg_count; ++i) {
        dst->arg_words[i] = dst->arg_text + (src->arg_words[i] - src->arg_text);
    }
}

void parse_arg_dump(const args_t *a) {
    printk("parse_arg_dump: a=%p argc=%d next=%d\n", static_cast<const void *>(a), a->arg_count,
           a->arg_next);
    for (int i = 0; i < a->arg_count; ++i) {
        printk("parse_arg_dump: arg[%d] = <%s>\n", i, a->arg_words[i]);
    }
}

// ---- the tokeniser -----------------------------------------------------------------------------

namespace {

constexpr int PARSE_INPUT_LEVELS = 10;  // the text and nine nested values
constexpr int PARSE_NAME_MAX = 256;     // a variable name in one reference, terminator included
constexpr int PARSE_VALUE_INLINE = 128;

// The input stack: level 0 reads the text given, each level above a value copied at its push.
struct parse_input_t {
    struct level_t {
        const char *pos;
        char *heap;  // a copy too long for the inline buffer
        char text[PARSE_VALUE_INLINE];
    };
    level_t level[PARSE_INPUT_LEVELS];
    int depth = -1;

    // A task deleted meanwhile ends at the free (a kernel call): let that pass.
    ~parse_input_t() noexcept(false) {
        while (depth >= 0) pop();
    }
    void pop() {
        if (level[depth].heap != nullptr) sal_free(level[depth].heap);
        level[depth].heap = nullptr;
        --depth;
    }
    // The next character and the level it came from (-1 at the end of everything).
    char next(int *from) {
        while (depth >= 0) {
            char c = *level[depth].pos;
            if (c != 0) {
                ++level[depth].pos;
                *from = depth;
                return c;
            }
            pop();
        }
        *from = -1;
        return 0;
    }
    // The top level's next character without leaving the level at its end (0 there).
    char peek() const { return depth >= 0 ? *level[depth].pos : 0; }
    void advance() { ++level[depth].pos; }
    void push_text(const char *text) {
        depth = 0;
        level[0].pos = text;
        level[0].heap = nullptr;
    }
    // The value of a variable (copied under the store's lock) or of the fallback hook; false when
    // there is none. Beyond the tenth level nothing is pushed, which ends a self-reference.
    bool push_lookup(const char *name, bool existence_only) {
        const bool pushes = !existence_only && depth < PARSE_INPUT_LEVELS - 1;
        level_t *l = pushes ? &level[depth + 1] : nullptr;
        // The first look-up copies a short value straight into the level's own buffer.
        char probe[2];
        int len =
            pushes ? var_get_copy(name, l->text, PARSE_VALUE_INLINE) : var_get_copy(name, probe, 0);
        const char *hook = nullptr;
        if (len < 0 && parse_user_var_get != nullptr) {
            hook = parse_user_var_get(name);
            if (hook == nullptr) return false;
            len = int(std::strlen(hook));
        }
        if (len < 0) return false;
        if (!pushes) return true;
        l->heap = nullptr;
        char *buf = l->text;
        int size = PARSE_VALUE_INLINE;
        if (hook != nullptr && len < size) std::memcpy(buf, hook, size_t(len) + 1);
        for (int tries = 0; tries < 4 && len >= size; ++tries) {
            if (l->heap != nullptr) sal_free(l->heap);
            l->heap = static_cast<char *>(sal_alloc(unsigned(len) + 1, "parse_value"));
            if (l->heap == nullptr) return true;  // nothing pushed: the reference vanishes
            buf = l->heap;
            size = len + 1;
            if (hook != nullptr) {
                std::memcpy(buf, hook, size_t(len) + 1);
                break;
            }
            int now = var_get_copy(name, buf, size);
            if (now < 0) {
                buf[0] = 0;  // removed meanwhile
                break;
            }
            len = now;  // grown meanwhile: again with room for it
        }
        l->pos = buf;
        ++depth;
        return true;
    }
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?';
}

// A character that means only itself wherever it stands: not the end, a blank, ';', a quote, a
// backslash or a variable's '$' or '@'.
constexpr bool plain_table_entry(unsigned c) {
    return c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' &&
           c != ';' && c != '"' && c != '\'' && c != '\\' && c != '$' && c != '@';
}
struct plain_table_t {
    bool v[256];
    constexpr plain_table_t() : v() {
        for (unsigned c = 0; c < 256; ++c) v[c] = plain_table_entry(c);
    }
};
constexpr plain_table_t kPlain;
inline bool plain_char(char c) {
    return kPlain.v[static_cast<unsigned char>(c)];
}

// Builds the words into the record. What does not fit (a 1,025th word, word text beyond the
// buffer) is an error of the statement, reported once, never a silent cut.
struct word_builder_t {
    args_t *a;
    int used = 0;
    bool open = false;
    bool full = false;  // word text did not fit

    int start() {
        if (open) return 0;
        open = true;
        if (parse_args_append(a, a->arg_text + used) == 0) return 0;
        printk("ERROR: Too many words in a statement (at most %d)\n", ARGS_CNT);
        return -1;
    }
    void put(char c) {
        if (used < ARGS_BUFFER - 1)
            a->arg_text[used++] = c;
        else
            full = true;
    }
    void put_run(const char *run, int n) {
        int room = ARGS_BUFFER - 1 - used;
        if (n > room) {
            full = true;
            n = room > 0 ? room : 0;
        }
        std::memcpy(a->arg_text + used, run, size_t(n));
        used += n;
    }
    void close() {
        if (!open) return;
        open = false;
        if (used < ARGS_BUFFER)
            a->arg_text[used++] = 0;
        else
            full = true;
    }
    // -1 after the message when word text did not fit, else 0.
    int check() {
        if (!full) return 0;
        printk("ERROR: Statement too long (at most %d characters of words)\n", ARGS_BUFFER - 1);
        return -1;
    }
};

// Reads a variable reference after its '$' or '@' and pushes its value. The name ends at the end
// of the level it stands in, and that level stays until the value above it is read: so a value
// that refers to itself nests one level per expansion and stops at the last level.
void variable_reference(parse_input_t &in) {
    char name[PARSE_NAME_MAX];
    int n = 0;
    if (in.peek() == '{') {
        in.advance();
        for (char c = in.peek(); c != 0 && c != '}'; c = in.peek()) {
            if (n < PARSE_NAME_MAX - 1) name[n++] = c;  // a longer name is cut
            in.advance();
        }
        if (in.peek() == '}') in.advance();
    } else {
        for (char c = in.peek(); c != 0 && is_name_char(c); c = in.peek()) {
            if (n < PARSE_NAME_MAX - 1) name[n++] = c;
            in.advance();
        }
    }
    name[n] = 0;
    if (name[0] == '?' && name[1] != 0) {
        bool found = in.push_lookup(name + 1, true);
        // "1" or "0" read as if typed: the two static texts live for the whole call.
        static const char one[] = "1", zero[] = "0";
        if (in.depth < PARSE_INPUT_LEVELS - 1) {
            parse_input_t::level_t &l = in.level[++in.depth];
            l.heap = nullptr;
            l.pos = found ? one : zero;
        }
        return;
    }
    in.push_lookup(name, false);
}

}  // namespace

int diag_parse_args(const char *text, const char **rest, args_t *a) {
    a->arg_count = 0;
    a->arg_next = 0;
    if (rest != nullptr) *rest = nullptr;
    if (text == nullptr) return 0;
    parse_input_t in;
    in.push_text(text);
    word_builder_t w{a};
    bool dq = false, sq = false;
    for (;;) {
        // A run of characters that mean only themselves, straight from the current level.
        if (in.depth >= 0 && plain_char(in.level[in.depth].pos[0])) {
            if (w.start() < 0) return -1;
            const char *run = in.level[in.depth].pos;
            const char *p = run + 1;
            while (plain_char(*p)) ++p;
            w.put_run(run, int(p - run));
            if (w.check() < 0) return -1;
            in.level[in.depth].pos = p;
            continue;
        }
        int from = 0;
        char c = in.next(&from);
        if (c == '\\') {
            c = in.next(&from);
            if (c == 0) {
                printk("ERROR: Can't escape EOL\n");
                return -1;
            }
            if (w.start() < 0) return -1;
            w.put(c);
            if (w.check() < 0) return -1;
            continue;
        }
        if ((c == '$' || c == '@') && !sq) {
            variable_reference(in);
            continue;
        }
        if (c == 0 || c == ';' || is_space(c)) {
            if (dq || sq) {
                if (c == 0) {
                    printk("ERROR: Command line ended while in a quoted string\n");
                    return -1;
                }
                w.put(c);
                if (w.check() < 0) return -1;
                continue;
            }
            w.close();
            if (w.check() < 0) return -1;
            if (c == 0) return 0;
            if (c == ';') {
                if (rest != nullptr) *rest = from == 0 ? in.level[0].pos : nullptr;
                return 0;
            }
            continue;
        }
        if (w.start() < 0) return -1;
        if (c == '"' && !sq) {
            dq = !dq;
        } else if (c == '\'' && !dq) {
            sq = !sq;
        } else {
            w.put(c);
        }
        if (w.check() < 0) return -1;
    }
}

// ---- the name rule -----------------------------------------------------------------------------

namespace {

int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool is_mark(char c) {  // a capital or a digit: part of the shortest abbreviation
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool at_end(const char *w, char terminator) {
    return *w == 0 || *w == terminator;
}

}  // namespace

int parse_cmp(const char *name, const char *word, char terminator) {
    if (name == nullptr || word == nullptr) return 0;
    const char *n = name, *w = word;
    while (!at_end(w, terminator) && *n != 0 && lower(*n) == lower(*w)) {
        ++n;
        ++w;
    }
    if (*n == 0 && at_end(w, terminator)) return 1;
    if (*w == terminator && *n != 0) {
        const char *r = n;
        while (*r != 0 && !is_mark(*r)) ++r;
        if (*r == 0) return 1;
    }
    w = word;
    for (n = name; *n != 0; ++n) {
        if (!is_mark(*n)) continue;
        if (lower(*w) != lower(*n) || at_end(w, terminator)) return 0;
        ++w;
    }
    return at_end(w, terminator) ? 1 : 0;
}

const char *diag_user_var_get(const char *name) {
    if (name == nullptr) return nullptr;
    int unit = diag_user_var_unit;
    if (std::strncmp(name, "feature_", 8) == 0) {
        if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return nullptr;
        for (int f = 0; f < soc_feature_count; ++f) {
            if (std::strcmp(soc_feature_name[f], name + 8) == 0) {
                return soc_feature(unit, soc_feature_t(f)) ? "1" : nullptr;
            }
        }
        return nullptr;
    }
    if (unit >= 0) return soc_property_get_str(unit, name);
    return sal_config_get(name);
}

// ---- lookups and masks -------------------------------------------------------------------------

namespace {

const char *row_name(const void *rows, int row_size, int i) {
    const char *row = static_cast<const char *>(rows) + size_t(i) * size_t(row_size);
    const char *name = nullptr;
    std::memcpy(&name, row, sizeof name);
    return name;
}

const void *lookup_term(const char *word, const void *rows, int row_size, int row_count,
                        char terminator) {
    if (word == nullptr || at_end(word, terminator)) return nullptr;
    const void *first = nullptr;
    const int lead = lower(word[0]);
    for (int i = 0; i < row_count; ++i) {
        const char *name = row_name(rows, row_size, i);
        // A name that starts with a capital or a digit takes only words that start with it.
        if (name == nullptr || (is_mark(name[0]) && lower(name[0]) != lead) ||
            !parse_cmp(name, word, terminator))
            continue;
        const void *row = static_cast<const char *>(rows) + size_t(i) * size_t(row_size);
        if (sal_strncasecmp(name, word, int(std::strlen(name))) == 0) return row;
        if (first == nullptr) first = row;
    }
    return first;
}

}  // namespace

const void *parse_lookup(const char *word, const void *rows, int row_size, int row_count) {
    return lookup_term(word, rows, row_size, row_count, 0);
}

const parse_bool_word_t parse_bool_words[15] = {
    {"Yes", 1},   {"OKay", 1}, {"YOUBET", 1}, {"True", 1}, {"1", 1},
    {"0", 0},     {"ON", 1},   {"OFF", 0},    {"No", 0},   {"NOWay", 0},
    {"False", 0}, {"YEAH", 1}, {"YEP", 1},    {"NOPE", 0}, {"NOT", 0},
};

int parse_mask(const char *word, const parse_pm_t *table, uint32_t *mask) {
    if (word == nullptr) return -1;
    char sign = 0;
    if (*word == '+' || *word == '-') sign = *word++;
    for (const parse_pm_t *row = table; row->name != nullptr; ++row) {
        const char *name = row->name[0] == '@' ? row->name + 1 : row->name;
        if (!parse_cmp(name, word, 0)) continue;
        if (sign == '+')
            *mask |= row->mask;
        else if (sign == '-')
            *mask &= ~row->mask;
        else
            *mask ^= row->mask;
        return 0;
    }
    return -1;
}

void parse_mask_format(int width, const parse_pm_t *table, uint32_t mask) {
    int column = 0;
    for (const parse_pm_t *row = table; row->name != nullptr; ++row) {
        if (row->name[0] == '@' || (row->mask & mask) == 0) continue;
        int item = int(std::strlen(row->name)) + 1;
        const char *brk = "";
        if (column + item > width) {
            brk = "\n";
            column = item;
        } else {
            column += item;
        }
        printk("%s%s%s", brk, column == item ? "" : " ", row->name);
    }
    printk("\n");
}

// ---- keyword tables ----------------------------------------------------------------------------

namespace {

constexpr int PARSE_TABLE_STEP = 32;
constexpr int PARSE_SHOWN_MAX = 128;

parse_type_t kind_of(const parse_key_t *k) {
    return k->type & PARSE_TYPE_MASK;
}

int byvalue_size(parse_type_t kind) {
    switch (kind) {
        case PARSE_MACADDR:
            return 6;
        case PARSE_PBMP:
            return int(sizeof(pbmp_t));
        case PARSE_MODPORT:
            return 2 * int(sizeof(int));
        case PARSE_IP6ADDR:
            return 16;
        default:
            return 4;
    }
}

// A key whose result the table may allocate (a string), to be freed at its end.
bool may_own(parse_type_t type) {
    return (type & PARSE_TYPE_MASK) == PARSE_STRING || (type & PARSE_F_OWNED) != 0;
}

bool byvalue_known(parse_type_t kind) {
    return kind == PARSE_MACADDR || kind == PARSE_PBMP || kind == PARSE_MODPORT ||
           kind == PARSE_IP6ADDR;
}

bool is_word_kind(parse_type_t kind) {
    switch (kind) {
        case PARSE_INT:
        case PARSE_HEX:
        case PARSE_BOOL:
        case PARSE_IPADDR:
        case PARSE_CHOICE:
        case PARSE_PORTMODE:
        case PARSE_PORT:
            return true;
        default:
            return false;
    }
}

int word_of(const void *p) {
    int v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store_word(parse_key_t *k, int value) {
    std::memcpy(k->result, &value, sizeof value);
}

void store_string(parse_key_t *k, const char *text) {
    char **slot = static_cast<char **>(k->result);
    char *old = *slot;
    bool owned = (k->type & PARSE_F_OWNED) != 0;
    *slot = sal_strdup(text != nullptr ? text : "");
    k->type |= PARSE_F_OWNED;
    if (owned && old != nullptr) sal_free(old);
}

void print_examples_pbmp() {
    printk("Examples:\n");
    printk("  fe ge e fe5 fe8-fe15 fe0-fe46:2 fe:2 fe0,ge1,cpu\n");
    printk("  1,25,27 none 0x0 all 0xbffffff\n");
}

// The value text into the key: 0, -1 for a bad value, -2 when help was shown.
int parse_check_eq_arg(parse_key_t *k, const char *text) {
    bool help = std::strcmp(text, "?") == 0;
    parse_type_t kind = kind_of(k);
    bool stores = is_word_kind(kind) || kind == PARSE_STRING || byvalue_known(kind);
    if (stores && k->result == nullptr) return -1;  // nowhere to put the value
    switch (kind_of(k)) {
        case PARSE_INT:
        case PARSE_HEX:
            if (!isint(text)) return -1;
            store_word(k, parse_integer(text));
            if (k->type & PARSE_F_ZERO_PORT)
                printk("WARNING: using deprecated zero based port parsing\n");
            break;
        case PARSE_BOOL: {
            const void *row = parse_lookup(text, parse_bool_words, sizeof(parse_bool_word_t), 15);
            if (row == nullptr) return -1;
            store_word(k, static_cast<const parse_bool_word_t *>(row)->value);
            break;
        }
        case PARSE_STRING:
            store_string(k, text);
            break;
        case PARSE_IPADDR: {
            uint32_t ip = 0;
            if (parse_ipaddr(text, &ip) != 0) {
                printk("Expecting IP address in the format w.x.y.z or 0x<value>\n");
                return -1;
            }
            std::memcpy(k->result, &ip, sizeof ip);
            break;
        }
        case PARSE_MACADDR: {
            uint8_t mac[6];
            if (parse_macaddr(text, mac) != 0) {
                printk("Expected MAC address in the format xx:xx:xx:xx:xx:xx or 0x<value>\n");
                return -1;
            }
            std::memcpy(k->result, mac, 6);
            break;
        }
        case PARSE_IP6ADDR: {
            uint8_t ip6[16];
            if (parse_ip6addr(text, ip6) != 0) {
                printk(
                    "Expecting IPV6 address in the format "
                    "AAAA:BBBB:CCCC:DDDD:EEEE:FFFF:GGGG:HHHH\n");
                return -1;
            }
            std::memcpy(k->result, ip6, 16);
            break;
        }
        case PARSE_PBMP: {
            pbmp_t b{};
            if (!help && parse_pbmp(k->unit, text, &b) == 0) {
                std::memcpy(k->result, &b, sizeof b);
                break;
            }
            if (!help) printk("Invalid port bitmap \"%s\"\n", text);
            print_examples_pbmp();
            return -2;
        }
        case PARSE_PORTMODE: {
            uint32_t mode = 0;
            if (!help && parse_port_mode(text, &mode) == 0) {
                store_word(k, int(mode));
                break;
            }
            if (!help) printk("Invalid port mode string.\n");
            printk("Examples: 1000full,100,10,pause 100,pause_tx,pause_rx\n");
            return -2;
        }
        case PARSE_PORT: {
            int port = 0;
            if (!help && parse_port(k->unit, text, &port) == 0) {
                store_word(k, port);
                break;
            }
            if (!help) printk("Invalid port \"%s\"\n", text);
            printk("Examples: fe0 ge1 3 cpu0 any\n");
            return -2;
        }
        case PARSE_MODPORT: {
            int mp[2];
            if (!help && parse_mod_port(k->unit, text, mp) == 0) {
                std::memcpy(k->result, mp, sizeof mp);
                break;
            }
            if (!help) printk("Invalid module.port \"%s\"\n", text);
            printk("<mod>.<port> or port:  2.4 fe0 cpu0 any\n");
            return -2;
        }
        case PARSE_CHOICE: {
            int rv = -2;
            if (!help && k->choices != nullptr) {
                for (int i = 0; k->choices[i] != nullptr; ++i) {
                    if (parse_cmp(k->choices[i], text, 0)) {
                        store_word(k, i);
                        rv = 0;
                        break;
                    }
                }
                if (rv != 0) printk("Invalid selection: %s\n", text);
            }
            if (rv == -2) {
                for (int i = 0; k->choices != nullptr && k->choices[i] != nullptr; ++i) {
                    printk("\t%s\n", k->choices[i]);
                }
                return -2;
            }
            break;
        }
        default:
            return 0;  // kinds without a value: any text, nothing stored
    }
    k->type |= PARSE_F_GIVEN;
    return 0;
}

void store_defaults(parse_table_t *pt) {
    for (int i = 0; i < pt->count; ++i) {
        parse_key_t *k = &pt->entries[i];
        if ((k->type & PARSE_F_KEEP) || k->result == nullptr) continue;
        parse_type_t kind = kind_of(k);
        if (kind == PARSE_STRING) {
            *static_cast<char **>(k->result) =
                sal_strdup(k->def != nullptr ? static_cast<const char *>(k->def) : "");
            if (!(k->type & PARSE_F_NOFREE)) k->type |= PARSE_F_OWNED;
        } else if (kind & PARSE_F_BYVALUE) {
            int n = byvalue_size(kind);
            if (k->def != nullptr)
                std::memcpy(k->result, k->def, size_t(n));
            else
                std::memset(k->result, 0, size_t(n));
        } else if (is_word_kind(kind)) {
            store_word(k, int(reinterpret_cast<intptr_t>(k->def)));
        }
    }
}

const parse_key_t *lookup_key(parse_table_t *pt, const char *word) {
    return static_cast<const parse_key_t *>(
        lookup_term(word, pt->entries, sizeof(parse_key_t), pt->count, '='));
}

// The shown text of a key in the interactive walk, and the text to parse instead when the
// answer is the shown text (empty when none).
void shown_text(const parse_key_t *k, char *shown, char *alt) {
    shown[0] = alt[0] = 0;
    bool keep = (k->type & PARSE_F_KEEP) != 0;
    const void *valp = keep ? k->result : k->def;  // by-value kinds: the storage
    int word = keep ? word_of(k->result) : int(reinterpret_cast<intptr_t>(k->def));
    char hex[SHR_PBMP_FMT_LEN], names[FORMAT_PBMP_MAX], text[PARSE_SHOWN_MAX];
    switch (kind_of(k)) {
        case PARSE_INT:
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%d", word);
            break;
        case PARSE_HEX:
            sal_snprintf(shown, PARSE_SHOWN_MAX, "0x%x", word);
            break;
        case PARSE_BOOL:
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%s", word ? "True" : "False");
            break;
        case PARSE_STRING: {
            const char *s =
                keep ? *static_cast<char *const *>(k->result) : static_cast<const char *>(k->def);
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%s", s != nullptr ? s : "");
            break;
        }
        case PARSE_IPADDR:
            format_ipaddr(shown, uint32_t(word));
            break;
        case PARSE_MACADDR:
            if (valp != nullptr) format_macaddr(shown, static_cast<const uint8_t *>(valp));
            break;
        case PARSE_IP6ADDR:
            if (valp != nullptr) format_ip6addr(shown, static_cast<const uint8_t *>(valp));
            break;
        case PARSE_CHOICE: {
            int n = 0;
            while (k->choices != nullptr && k->choices[n] != nullptr) ++n;
            if (word >= 0 && word < n) sal_snprintf(shown, PARSE_SHOWN_MAX, "%s", k->choices[word]);
            break;
        }
        case PARSE_PORTMODE:
            format_port_mode(text, sizeof text, uint32_t(word), 1);
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%s", text);
            break;
        case PARSE_PORT: {
            const char *name = (word >= 0 && word < SOC_MAX_NUM_PORTS && k->unit >= 0 &&
                                k->unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(k->unit) != nullptr)
                                   ? SOC_PORT_NAME(k->unit, word)
                                   : "";
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%d; %s", word, name);
            sal_snprintf(alt, PARSE_SHOWN_MAX, "%s", name);
            break;
        }
        case PARSE_PBMP:
            hex[0] = names[0] = 0;
            if (valp != nullptr) {
                pbmp_t b;
                std::memcpy(&b, valp, sizeof b);
                _shr_pbmp_format(b, hex);
                format_pbmp(k->unit, names, sizeof names, b);
            }
            sal_snprintf(shown, PARSE_SHOWN_MAX, "%s; %s", hex, names);
            sal_snprintf(alt, PARSE_SHOWN_MAX, "%s", hex);
            break;
        case PARSE_MODPORT: {
            int mp[2] = {0, 0};
            if (valp != nullptr) std::memcpy(mp, valp, sizeof mp);
            if (mp[0] == -1) {
                const char *name =
                    (mp[1] >= 0 && mp[1] < SOC_MAX_NUM_PORTS && k->unit >= 0 &&
                     k->unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(k->unit) != nullptr)
                        ? SOC_PORT_NAME(k->unit, mp[1])
                        : "";
                sal_snprintf(shown, PARSE_SHOWN_MAX, "%d; %s", mp[1], name);
                sal_snprintf(alt, PARSE_SHOWN_MAX, "%s", name);
            } else {
                sal_snprintf(shown, PARSE_SHOWN_MAX, "%d.%d", mp[0], mp[1]);
            }
            break;
        }
        default:
            break;
    }
}

int parse_arg_prompt(parse_table_t *pt) {
    bool eof = false;
    int i = 0;
    while (i < pt->count) {
        parse_key_t *k = &pt->entries[i];
        if (k->type & PARSE_F_NOPROMPT) {
            ++i;
            continue;
        }
        char shown[PARSE_SHOWN_MAX], alt[PARSE_SHOWN_MAX], answer[PARSE_SHOWN_MAX];
        shown_text(k, shown, alt);
        if (eof) {
            printk("%s[%s]\n", k->name, shown);
            sal_snprintf(answer, sizeof answer, "%s", shown);
        } else if (sal_readline(k->name, answer, sizeof answer, shown) == nullptr) {
            printk("\n");
            eof = true;
            sal_snprintf(answer, sizeof answer, "%s", shown);
        }
        if (!eof && std::strcmp(answer, "-") == 0) {
            int back = i - 1;
            while (back >= 0 && (pt->entries[back].type & PARSE_F_NOPROMPT)) --back;
            if (back >= 0) i = back;
            continue;
        }
        const char *text = (alt[0] != 0 && std::strcmp(answer, shown) == 0) ? alt : answer;
        int rv = parse_check_eq_arg(k, text);
        if (rv == -1 && !eof) {
            printk("Invalid response\n");
            continue;
        }
        if (rv == -2 && !eof) continue;
        if (rv == 0) k->type |= PARSE_F_GIVEN;
        ++i;
    }
    return pt->count;
}

}  // namespace

void parse_table_init(int unit, parse_table_t *pt) {
    pt->unit = unit;
    pt->count = 0;
    pt->allocated = 0;
    pt->entries = nullptr;
    pt->room = nullptr;
    pt->strings = false;
}

void parse_table_init_in(int unit, parse_table_t *pt, parse_key_t *room, int size) {
    parse_table_init(unit, pt);
    if (room == nullptr || size <= 0) return;
    pt->room = room;
    pt->entries = room;
    pt->allocated = size;
}

void parse_table_init_with(int unit, parse_table_t *pt, parse_key_t *room, int size,
                           const parse_key_t *keys, int count) {
    parse_table_init_in(unit, pt, room, size);
    if (pt->room != nullptr && count < pt->allocated) {
        std::memcpy(pt->entries, keys, size_t(count) * sizeof(parse_key_t));
        for (int i = 0; i < count; ++i) {
            pt->entries[i].unit = unit;
            if (may_own(keys[i].type)) pt->strings = true;
        }
        pt->count = count;
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (parse_table_add(pt, keys[i].name, keys[i].type, keys[i].def, keys[i].result,
                            keys[i].choices) < 0)
            return;
    }
}

int parse_table_add(parse_table_t *pt, const char *name, parse_type_t type, void *def, void *result,
                    const char *const *choices) {
    if (pt->count + 1 >= pt->allocated) {
        int want = pt->allocated + PARSE_TABLE_STEP;
        auto *grown = static_cast<parse_key_t *>(
            sal_alloc(unsigned(want) * unsigned(sizeof(parse_key_t)), "parse_tab"));
        if (grown == nullptr) {
            soc_cm_print("parse_table_add: ERROR: cannot allocate %d entries\n", want);
            return -1;
        }
        std::memset(grown, 0, size_t(want) * sizeof(parse_key_t));
        if (pt->entries != nullptr) {
            std::memcpy(grown, pt->entries, size_t(pt->count) * sizeof(parse_key_t));
            if (pt->entries != pt->room) sal_free(pt->entries);
        }
        pt->entries = grown;
        pt->allocated = want;
    }
    if (may_own(type)) pt->strings = true;
    parse_key_t *k = &pt->entries[pt->count++];
    k->name = name;
    k->unit = pt->unit;
    k->type = type;
    k->def = def;
    k->result = result;
    k->choices = choices;
    return 0;
}

int parse_arg_eq(args_t *a, parse_table_t *pt) {
    store_defaults(pt);
    if (args_left(a) == 0) return 0;
    if (std::strcmp(args_peek(a), "=") == 0) {
        args_next(a);
        return parse_arg_prompt(pt);
    }
    int count = 0;
    for (;;) {
        const char *word = args_peek(a);
        if (word == nullptr) return count;
        const parse_key_t *found = lookup_key(pt, word);
        if (found == nullptr) return count;
        parse_key_t *k = &pt->entries[found - pt->entries];
        ++count;
        const char *eq = std::strchr(word, '=');
        if (eq == nullptr) {
            if (!(k->type & PARSE_F_BARE_OK)) return -1;
            k->type |= PARSE_F_BARE;
        } else if (parse_check_eq_arg(k, eq + 1) != 0) {
            return -1;
        }
        args_next(a);
    }
}

void parse_arg_eq_done(parse_table_t *pt) {
    for (int i = 0; pt->strings && i < pt->count && pt->entries != nullptr; ++i) {
        parse_key_t *k = &pt->entries[i];
        if (!(k->type & PARSE_F_OWNED) || (k->type & PARSE_F_NOFREE)) continue;
        char **slot = static_cast<char **>(k->result);
        if (slot != nullptr && *slot != nullptr) {
            sal_free(*slot);
            *slot = nullptr;
        }
        k->type &= ~PARSE_F_OWNED;
    }
    if (pt->entries != nullptr && pt->entries != pt->room) sal_free(pt->entries);
    pt->entries = nullptr;
    pt->allocated = 0;
}

void parse_eq_format(parse_table_t *pt) {
    for (int i = 0; i < pt->count; ++i) {
        const parse_key_t *k = &pt->entries[i];
        if (k->result == nullptr) continue;
        int word = 0;
        char text[PARSE_SHOWN_MAX], hex[SHR_PBMP_FMT_LEN];
        switch (kind_of(k)) {
            case PARSE_INT:
                printk("\t%s=%d\n", k->name, word_of(k->result));
                break;
            case PARSE_HEX:
                printk("\t%s=0x%x\n", k->name, word_of(k->result));
                break;
            case PARSE_BOOL:
                printk("\t%s=%s\n", k->name, word_of(k->result) ? "True" : "False");
                break;
            case PARSE_STRING: {
                const char *s = *static_cast<char *const *>(k->result);
                printk("\t%s=%s\n", k->name, s != nullptr ? s : "<none>");
                break;
            }
            case PARSE_IPADDR:
                format_ipaddr(text, uint32_t(word_of(k->result)));
                printk("\t%s=%s\n", k->name, text);
                break;
            case PARSE_MACADDR:
                format_macaddr(text, static_cast<const uint8_t *>(k->result));
                printk("\t%s=%s\n", k->name, text);
                break;
            case PARSE_IP6ADDR:
                format_ip6addr(text, static_cast<const uint8_t *>(k->result));
                printk("\t%s=%s\n", k->name, text);
                break;
            case PARSE_PORTMODE:
                format_port_mode(text, sizeof text, uint32_t(word_of(k->result)), 1);
                printk("\t%s=%s\n", k->name, text);
                break;
            case PARSE_CHOICE: {
                word = word_of(k->result);
                int n = 0;
                while (k->choices != nullptr && k->choices[n] != nullptr) ++n;
                printk("\t%s=%s\n", k->name, word >= 0 && word < n ? k->choices[word] : "");
                break;
            }
            case PARSE_PORT: {
                word = word_of(k->result);
                bool ok = word >= 0 && word < SOC_MAX_NUM_PORTS && k->unit >= 0 &&
                          k->unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(k->unit) != nullptr;
                printk("\t%s=%s, %d\n", k->name, ok ? SOC_PORT_NAME(k->unit, word) : "", word);
                break;
            }
            case PARSE_PBMP: {
                pbmp_t b;
                std::memcpy(&b, k->result, sizeof b);
                format_pbmp(k->unit, text, sizeof text, b);
                printk("\t%s=%s, %s\n", k->name, _shr_pbmp_format(b, hex), text);
                break;
            }
            case PARSE_MODPORT: {
                int mp[2];
                std::memcpy(mp, k->result, sizeof mp);
                if (mp[0] >= 0) {
                    printk("\t%s=%d.%d\n", k->name, mp[0], mp[1]);
                } else {
                    bool ok = mp[1] >= 0 && mp[1] < SOC_MAX_NUM_PORTS && k->unit >= 0 &&
                              k->unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(k->unit) != nullptr;
                    printk("\t%s=--.%s (%d)\n", k->name, ok ? SOC_PORT_NAME(k->unit, mp[1]) : "",
                           mp[1]);
                }
                break;
            }
            default:
                break;
        }
    }
}

// A word the table did not take: the complaint with the command and that word, the table released.
static void parseRefused(args_t *a, parse_table_t *pt, const char *cmd, const char *complaint) {
    if (complaint != nullptr) printk(complaint, cmd != nullptr ? cmd : "", args_peek(a));
    parse_arg_eq_done(pt);
}

bool parseArgsOk(args_t *a, parse_table_t *pt, const char *cmd, const char *complaint) {
    if (parse_arg_eq(a, pt) >= 0) return true;
    parseRefused(a, pt, cmd, complaint);
    return false;
}

int parseEndOk(args_t *a, parse_table_t *pt, cmd_result_t *result) {
    *result = CMD_OK;
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        parse_eq_format(pt);
        parse_arg_eq_done(pt);
        return 0;
    }
    if (parse_arg_eq(a, pt) < 0 || args_left(a) > 0) {
        parseRefused(a, pt, a->arg_command, "%s: Error: Unknown option: %s\n");
        *result = CMD_FAIL;
        return 0;
    }
    parse_arg_eq_done(pt);
    return 1;
}
