// The chip shell's words: the argument record of a statement with its word cursor, the tokeniser
// (quotes, escapes and variable references), the name rule by which capitals and digits mark a
// name's shortest abbreviation, and the keyword=value tables that fill a command's options.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"
#include "shell/shell.h"

// ---- the words of a statement ------------------------------------------------------------------

constexpr int ARGS_CNT = 1024;     // words of one statement
constexpr int ARGS_BUFFER = 4096;  // their characters, each word ended by a NUL

struct args_t {
    const char *arg_command;    // the running command's name, set by the dispatcher
    char *arg_words[ARGS_CNT];  // each points into arg_text
    char arg_text[ARGS_BUFFER];
    int arg_count;  // 0 to ARGS_CNT
    int arg_next;   // the next word not taken, 0 to arg_count
};

// The word at the cursor, advancing it; null (not advancing) when every word is taken.
char *args_next(args_t *a);
char *args_peek(args_t *a);  // the same without advancing
int args_left(const args_t *a);
void args_back(args_t *a);     // one word back, never below 0
void args_discard(args_t *a);  // every word taken

// Appends a word pointer: 0, or -1 when ARGS_CNT words are held.
int parse_args_append(args_t *a, char *word);
// Copies the record, pointing the copy's words into its own text.
void parse_args_copy(args_t *dst, const args_t *src);
void parse_arg_dump(const args_t *a);

// Fills a with the words of the first statement of text and stores in *rest (when given) the text
// after its ';', or null when the statement ended at the end of the text or at a ';' that came out
// of a variable's value. 0, or -1 after "ERROR: Can't escape EOL\n", "ERROR: Command line
// ended while in a quoted string\n", "ERROR: Too many words in a statement (at most 1024)\n" or
// "ERROR: Statement too long (at most 4095 characters of words)\n" (words and their ends beyond
// the 4,096 bytes of arg_text); the record is then partly filled. A null text gives an empty
// record.
int diag_parse_args(const char *text, const char **rest, args_t *a);

// 1 when word (up to terminator or its end) names name: the whole name, a prefix that holds every
// capital and digit of the name, or exactly its capitals and digits, letters without regard to
// case. Else 0.
int parse_cmp(const char *name, const char *word, char terminator);

// The value for a name that is not a shell variable: "feature_<name>" gives "1" when the unit of
// diag_user_var_unit has that chip feature, any other name the unit's configuration variable (the
// global one for a negative unit); null when there is none. The text belongs to the configuration.
const char *diag_user_var_get(const char *name);
// The tokeniser's fallback lookup, empty until the shell start-up installs diag_user_var_get.
extern const char *(*parse_user_var_get)(const char *name);
// The unit diag_user_var_get answers for; the shell loop records it with each change of unit.
extern int diag_user_var_unit;

// ---- keyword tables ----------------------------------------------------------------------------

using parse_type_t = uint32_t;

// Value kinds (the type word masked with PARSE_TYPE_MASK).
constexpr parse_type_t PARSE_TYPE_MASK = 0x4ff;
constexpr parse_type_t PARSE_INT = 1;
constexpr parse_type_t PARSE_HEX = 2;
constexpr parse_type_t PARSE_BOOL = 3;
constexpr parse_type_t PARSE_STRING = 4;  // the result holds a copy the table allocated
constexpr parse_type_t PARSE_IPADDR = 6;
constexpr parse_type_t PARSE_CHOICE = 8;  // the result is the index of the choice
constexpr parse_type_t PARSE_PORTMODE = 9;
constexpr parse_type_t PARSE_PORT = 10;
constexpr parse_type_t PARSE_MACADDR = 0x405;  // by value: 6 bytes
constexpr parse_type_t PARSE_PBMP = 0x407;     // by value: a pbmp_t
constexpr parse_type_t PARSE_MODPORT = 0x40b;  // by value: int module (-1 for a port), int port
constexpr parse_type_t PARSE_IP6ADDR = 0x40c;  // by value: 16 bytes

// Flags.
constexpr parse_type_t PARSE_F_OWNED = 0x100;        // the table allocated the result's string
constexpr parse_type_t PARSE_F_BYVALUE = 0x400;      // part of the by-value kinds
constexpr parse_type_t PARSE_F_KEEP = 0x800;         // the result holds the current value already
constexpr parse_type_t PARSE_F_GIVEN = 0x1000;       // a value was stored during this parse
constexpr parse_type_t PARSE_F_BARE = 0x2000;        // the keyword stood without "=value"
constexpr parse_type_t PARSE_F_BARE_OK = 0x4000;     // the keyword may stand without "=value"
constexpr parse_type_t PARSE_F_NOPROMPT = 0x8000;    // the interactive walk skips the key
constexpr parse_type_t PARSE_F_ZERO_PORT = 0x10000;  // integer values warn of zero-based ports
constexpr parse_type_t PARSE_F_NOFREE = 0x20000;     // string results belong to the caller

struct parse_key_t {
    const char *name;
    int unit;
    parse_type_t type;
    void *def;  // scalar: the value itself; string: the text (null empty); by value: a pointer
    void *result;
    const char *const *choices;  // PARSE_CHOICE: null-terminated names
};

struct parse_table_t {
    int unit;
    int count;
    int allocated;
    parse_key_t *entries;
    parse_key_t *room;  // the caller's storage the entries start in (never freed), or null
    bool strings;       // a key may own a string, which the end frees
};

// Rows of a name lookup begin with the name's pointer.
struct parse_bool_word_t {
    const char *name;
    int value;
};
extern const parse_bool_word_t parse_bool_words[15];

// Rows of a bit-mask table, ended by a null name; a name beginning with '@' is an alias that
// matches without the '@' and is never printed.
struct parse_pm_t {
    const char *name;
    uint32_t mask;
};

void parse_table_init(int unit, parse_table_t *pt);
// The same with the entries kept in the caller's `room` of `size` entries (a command's table on
// its stack: no allocation per command); a table that outgrows it moves to allocated storage.
void parse_table_init_in(int unit, parse_table_t *pt, parse_key_t *room, int size);
// parse_table_init_in with the table starting as copies of `count` keys (each given the unit): a
// command's fixed keys copied at once rather than added one by one.
void parse_table_init_with(int unit, parse_table_t *pt, parse_key_t *room, int size,
                           const parse_key_t *keys, int count);
// 0, or -1 after "parse_table_add: ERROR: cannot allocate %d entries\n" (the table kept). The
// name, default and choices are held by reference.
int parse_table_add(parse_table_t *pt, const char *name, parse_type_t type, void *def, void *result,
                    const char *const *choices);
// Stores the defaults, then consumes keyword=value words from the cursor: the number consumed;
// after a lone "=" the interactive walk, giving the number of entries; -1 on a bad word (left
// unconsumed). A word that names no key ends the parse and stays.
int parse_arg_eq(args_t *a, parse_table_t *pt);
// Frees the strings the table owns (setting their results to null) and the entry array.
void parse_arg_eq_done(parse_table_t *pt);
void parse_eq_format(parse_table_t *pt);

// The row whose name parse_cmp accepts for the word (a row whose whole name the word begins with
// wins at once), or null; rows are row_size bytes apart.
const void *parse_lookup(const char *word, const void *rows, int row_size, int row_count);
// "+name" sets, "-name" clears, "name" toggles the row's bits in *mask: 0, or -1 (unchanged).
int parse_mask(const char *word, const parse_pm_t *table, uint32_t *mask);
// Prints the names of the rows with a bit in mask, lines broken before width.
void parse_mask_format(int width, const parse_pm_t *table, uint32_t mask);

// Parses a's key=value words into pt. A word the table does not take fails: complaint (a format
// taking cmd and that word; null prints nothing) is printed, pt is released and the answer is
// false. On success pt is kept, for the caller to read what was given and release it.
bool parseArgsOk(args_t *a, parse_table_t *pt, const char *cmd = nullptr,
                 const char *complaint = nullptr);

// The tail of a handler whose options are all keywords: 1 when the caller should act on the
// values, 0 when it should return *result at once (settings printed, or an error). The table is
// released on every path.
int parseEndOk(args_t *a, parse_table_t *pt, cmd_result_t *result);
