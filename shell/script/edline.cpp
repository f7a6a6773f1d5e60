// EDline: a buffer of numbered lines (a circular list behind a head record, line 0), addresses with
// context search, the one-letter commands, input mode, global commands, marks and options, and
// reading and writing files through the abstraction layer. One run at a time: the state is the
// module's.
#include "shell/script/edline.h"

#include <atomic>
#include <csetjmp>
#include <cstring>

#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "shell/parse.h"

// Reads a file into a list of line records, then reads command lines and runs each one until a
// quit, a write-and-exit, or two ends of input in a row. A command line is copied to the shared
// state with a line end added, and a single cursor moves through it: addresses are parsed first,
// then the command letter, then its arguments. Handlers change the records and the current line
// and return a code, which the loop turns into a printed line, a message or the end of the run.
// Line numbers are not stored in the records but counted from the head, so the line count must
// match the chain whenever a line is looked up. The entry function claims the state before
// touching it and releases it last, after the records are freed.
const char edline_usage[] =
    "Parameters: <file>\n\tRun the old Unix line editor (ed) on a file.  Use q to exit.\n";

namespace {

constexpr int ED_NAME_MAX = 255;
constexpr int ED_SET_WORD_MAX = 15;
// A bit in a record's flags, set by the first pass of a global command and cleared as the second
// pass reaches the line.
constexpr uint32_t ED_SELECTED = 2;

// Command results inside the editor.
constexpr int ED_PRINT = 1;  // print the current line
// Zero and above lets a global command go on to its next line; every negative code, the end of the
// run included, stops it.
constexpr int ED_OK = 0;
constexpr int ED_END = -1;       // the run ends
constexpr int ED_ERROR = -2;     // "?"
constexpr int ED_MODIFIED = -4;  // "buffer modified (use q again to quit)"
constexpr int ED_SET_FAIL = -5;  // "`set' command failed"

// A record is allocated with its text in the same block. The one character declared here is room
// for the NUL, so a line of len characters needs sizeof(ed_line_t) + len bytes.
struct ed_line_t {
    uint32_t flags;
    ed_line_t *prev;
    ed_line_t *next;
    char text[1];  // NUL-terminated, without line end
};

// first, second and addr_count belong to the command being parsed and are set afresh by
// parse_addresses. cursor points into command, so command must stay unchanged while a global
// command goes back to its stored position.
struct ed_state_t {
    ed_line_t head;  // line 0
    int cur;
    int last;
    int modified;
    char file[ED_NAME_MAX + 1];
    int first, second, addr_count;
    const char *cursor;
    char work[ED_TEXT_SIZE + 1];  // a fetched line with its line end
    char command[ED_TEXT_SIZE + 1];
};

// The head is part of this object and not allocated, so it must not reach sal_free; the circular
// links mean that walking past the last line arrives here.
ed_state_t ed;
// Kept between runs.
int ed_marks[26];
// The options are read wherever lines are printed, typed or loaded, so a change by the set command
// takes effect from the next line handled.
int ed_opt_number;
int ed_opt_list;
int ed_opt_eightbit = 1;
std::atomic<int> ed_busy{0};

// Gives the form of a name used in messages; files are opened with the name as typed.
const char *masked(const char *name, char *buf, int size) {
    return sal_path_mask(name, buf, size);
}

// ---- the buffer ---------------------------------------------------------------------------------

ed_line_t *line_rec(int n) {
    ed_line_t *l = &ed.head;
    if (2 * n <= ed.last) {
        for (int i = 0; i < n; ++i) l = l->next;
    } else {
        for (int i = ed.last + 1; i > n; --i) l = l->prev;
    }
    return l;
}

// Line n with its line end in the work buffer.
const char *fetch(int n) {
    // The line end is added because the pattern and substitution routines are handed lines in this
    // form. The next fetch overwrites the buffer, so a result must be used before then.
    const char *text = n == 0 ? "" : line_rec(n)->text;
    sal_snprintf(ed.work, sizeof ed.work, "%s\n", text);
    return ed.work;
}

// One line (len characters, no line end) after the current line, which then becomes it.
bool insert_one(const char *text, size_t len) {
    // The allocation comes before any link is touched, so a failure leaves the buffer and the
    // current line as they were.
    auto *rec = static_cast<ed_line_t *>(sal_alloc(unsigned(sizeof(ed_line_t) + len), "edline"));
    if (rec == nullptr) return false;
    rec->flags = 0;
    std::memcpy(rec->text, text, len);
    rec->text[len] = 0;
    ed_line_t *after = line_rec(ed.cur);
    rec->prev = after;
    rec->next = after->next;
    after->next->prev = rec;
    after->next = rec;
    ++ed.last;
    ++ed.cur;
    return true;
}

// The text cut at each line end into lines, after the current line.
bool insert_text(const char *text) {
    // A final line end closes the last line and does not start an empty one: "a\nb\n" gives the
    // two lines "a" and "b", and an empty text gives one empty line. Lines inserted before a
    // failure stay.
    for (;;) {
        const char *nl = std::strchr(text, '\n');
        size_t len = nl != nullptr ? size_t(nl - text) : std::strlen(text);
        if (!insert_one(text, len)) return false;
        if (nl == nullptr || nl[1] == 0) return true;
        text = nl + 1;
    }
}

// Leaves the current line just before the range, even when the range is empty, so that an
// insertion that follows lands in the gap. to must not exceed ed.last, or the walk would reach the
// head and free it.
void delete_range(int from, int to) {
    if (from < 1) from = 1;
    if (to >= from) {
        ed_line_t *l = line_rec(from);
        ed_line_t *before = l->prev;
        for (int i = from; i <= to; ++i) {
            // The link is read before the record that holds it is freed.
            ed_line_t *next = l->next;
            sal_free(l);
            l = next;
        }
        // l is now the first record after the range, or the head when the range ran to the last
        // line; the same two links close the chain in both cases.
        before->next = l;
        l->prev = before;
        ed.last -= to - from + 1;
    }
    ed.cur = from - 1;
}

void clear_buffer() {
    delete_range(1, ed.last);
    ed.head.next = ed.head.prev = &ed.head;
    ed.last = ed.cur = 0;
}

// Bytes outside printable ASCII are shown as a caret and a letter made from their low five bits: 7
// gives (7 & 31) | 64 = 71, shown as ^G. A tab is shown this way only in list mode, which also
// marks the line's end with $.
void print_line(int n) {
    if (ed_opt_number) printk("%7d ", n);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(line_rec(n)->text); *p;
         ++p) {
        unsigned char c = *p;
        if ((c >= 32 && c <= 126) || (c == '\t' && !ed_opt_list))
            printk("%c", c);
        else if (c == '\t')
            printk("^I");
        else if (c == 127)
            printk("^?");
        else
            printk("^%c", (c & 31) | 64);
    }
    printk("%s\n", ed_opt_list ? "$" : "");
}

// Clamps both ends, so callers may pass a window that runs past the buffer. An empty buffer makes
// to 0 and leaves the current line alone; otherwise the current line becomes the last of the
// range.
void print_range(int from, int to) {
    if (to > ed.last) to = ed.last;
    if (from < 1) from = 1;
    if (to == 0) return;
    for (int n = from; n <= to; ++n) print_line(n);
    ed.cur = to;
}

// ---- files --------------------------------------------------------------------------------------

// Reads the file after line `after`: 0, ED_ERROR when it cannot be opened, 1 when an insertion
// failed (the lines read so far stay). The current line is the last line read.
int read_file(const char *name, int after) {
    char shown[SAL_NAME_MAX * 2];
    masked(name, shown, sizeof shown);
    vx::FILE *fp = sal_fopen(name, "r");
    if (fp == nullptr) {
        printk("%s isn't readable\n", shown);
        return ED_ERROR;
    }
    // insert_one adds after the current line and moves it on, so setting it once here is enough to
    // keep the file's lines in order. The changed flag and the remembered name are left to the
    // callers.
    ed.cur = after;
    char line[ED_TEXT_SIZE];
    int len = 0;
    bool any = false, truncated = false;
    unsigned lines = 0;
    unsigned long bytes = 0;
    int rv = 0;
    for (;;) {
        int c = vx::fgetc(fp);
        if (c == vx::EOF_ || c == '\n') {
            // any tells a file that ended cleanly after a line end from one whose last line has
            // none. The first stops here; the second still has its partial line inserted below.
            if (c == vx::EOF_ && !any) break;
            if (c == vx::EOF_) printk("[Incomplete last line]\n");
            if (!insert_one(line, size_t(len))) {
                printk("file insert error\n");
                rv = 1;
                break;
            }
            ++lines;
            // Counts the characters kept plus one for the line end; a truncated line is counted
            // without that one.
            bytes += unsigned(len) + (truncated ? 0 : 1);
            len = 0;
            any = truncated = false;
            if (c == vx::EOF_) break;
            continue;
        }
        any = true;
        // A zero byte is dropped because stored text ends at its first NUL. Once a line is
        // truncated, the rest of it is read and thrown away up to its line end.
        if (c == 0 || truncated) continue;
        if (c >= 128 && !ed_opt_eightbit) c &= 0x7f;
        if (len == ED_LINE_MAX) {
            printk("truncating line\n");
            truncated = true;
            continue;
        }
        line[len++] = static_cast<char>(c);
    }
    printk("\"%s\" %u lines %lu bytes\n", shown, lines, bytes);
    sal_fclose(fp);
    return rv;
}

// Writes lines from..to (none when to is 0): 0, or ED_ERROR.
int write_file(const char *name, int from, int to, const char *mode) {
    char shown[SAL_NAME_MAX * 2];
    masked(name, shown, sizeof shown);
    printk("\"%s\" ", shown);
    vx::FILE *fp = sal_fopen(name, mode);
    if (fp == nullptr) {
        printk("%s can't be opened for writing!", shown);
        return ED_ERROR;
    }
    unsigned lines = 0, bytes = 0;
    bool failed = false;
    // The test for n >= 1 keeps the head from being written as a line. The current line is not
    // changed by writing.
    for (int n = from; n >= 1 && n <= to; ++n) {
        const char *text = line_rec(n)->text;
        if (vx::fputs(text, fp) < 0 || vx::fputc('\n', fp) < 0) {
            printk("file write error\n");
            failed = true;
            break;
        }
        ++lines;
        bytes += unsigned(std::strlen(text)) + 1;
    }
    printk("%u lines %u bytes\n", lines, bytes);
    // The close is checked as well, since buffered output may fail only when it is flushed. An
    // earlier write error has already been reported, so a second message is held back.
    if (sal_fclose(fp) != 0 && !failed) {
        printk("file write error\n");
        failed = true;
    }
    return failed ? ED_ERROR : 0;
}

// ---- command line parsing -----------------------------------------------------------------------

void skip_blanks() {
    while (*ed.cursor == ' ' || *ed.cursor == '\t') ++ed.cursor;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int number() {
    int n = 0;
    while (is_digit(*ed.cursor)) {
        // Growth stops at nine digits, which keeps the value at 999999999 or below and so within a
        // 32-bit int; further digits are still consumed. "12345678901" gives 123456789.
        if (n < 100000000) n = n * 10 + (*ed.cursor - '0');
        ++ed.cursor;
    }
    return n;
}

// A context search from the current line: the line number, or ED_ERROR.
int context_search(bool forward) {
    ed_pat_t *pat = ed_pat_read(&ed.cursor);
    if (*ed.cursor != '\n' && *ed.cursor != 0) ++ed.cursor;  // the closing delimiter
    if (pat == nullptr || ed.last == 0) return ED_ERROR;
    int n = ed.cur;
    for (int i = 0; i < ed.last; ++i) {
        n = forward ? (n >= ed.last ? 1 : n + 1) : (n <= 1 ? ed.last : n - 1);
        if (ed_pat_search(fetch(n), pat) != nullptr) return n;
    }
    return ED_ERROR;
}

// One address: 1 with *value, 0 for none, ED_ERROR.
int one_address(int *value) {
    skip_blanks();
    int n;
    char c = *ed.cursor;
    if (is_digit(c)) {
        n = number();
    } else if (c == '.' || c == '$') {
        n = c == '.' ? ed.cur : ed.last;
        ++ed.cursor;
    } else if (c == '\'') {
        char letter = ed.cursor[1];
        if (letter < 'a' || letter > 'z') return 0;
        // A mark holds a line number and not a record, so it may lie past the end of the buffer
        // now loaded; the range check at the end of this function covers it.
        n = ed_marks[letter - 'a'];
        ed.cursor += 2;
    } else if (c == '+' || c == '-') {
        // The sign is left unread for the loop below, which takes it as an offset from the current
        // line.
        n = ed.cur;
    } else if (c == '/' || c == '?') {
        n = context_search(c == '/');
        if (n < 0) return ED_ERROR;
    } else {
        return 0;
    }
    for (;;) {
        skip_blanks();
        char sign = *ed.cursor;
        if (sign != '+' && sign != '-') break;
        ++ed.cursor;
        skip_blanks();
        // A sign with nothing after it counts as 1, so "$--" is two lines before the last.
        int term = 1;
        if (is_digit(*ed.cursor)) {
            term = number();
        } else if (*ed.cursor == '.' || *ed.cursor == '$') {
            term = *ed.cursor == '.' ? ed.cur : ed.last;
            ++ed.cursor;
        } else if (*ed.cursor == '\'' && ed.cursor[1] >= 'a' && ed.cursor[1] <= 'z') {
            term = ed_marks[ed.cursor[1] - 'a'];
            ed.cursor += 2;
        }
        n = sign == '+' ? n + term : n - term;
    }
    if (n < 0 || n > ed.last) return ED_ERROR;
    *value = n;
    return 1;
}

int parse_addresses() {
    ed.addr_count = 0;
    ed.first = ed.second = ed.cur;
    for (;;) {
        int n = 0;
        int got = one_address(&n);
        if (got < 0) return ED_ERROR;
        if (got == 1) {
            // Each new address pushes the previous one down, so the last two given remain: "1,2,5"
            // ends with first 2 and second 5.
            ed.first = ed.second;
            ed.second = n;
            ++ed.addr_count;
        }
        skip_blanks();
        char sep = *ed.cursor;
        if (sep != ',' && sep != ';') break;
        if (sep == ';' && got == 1) ed.cur = n;
        ++ed.cursor;
    }
    if (ed.addr_count == 0) ed.second = ed.cur;
    // A single address stands for a range of one line.
    if (ed.addr_count < 2) ed.first = ed.second;
    if (ed.addr_count > 2) ed.addr_count = 2;
    return 0;
}

// The default range when no address was given, then 1 <= first <= second <= last.
bool default_range(int from, int to) {
    if (ed.addr_count == 0) {
        ed.first = from;
        ed.second = to;
    }
    return ed.first >= 1 && ed.first <= ed.second && ed.second <= ed.last;
}

// The tests rely on the line end that editor_loop adds to every command line; a NUL does not count
// as the end here.
bool at_line_end() {
    return *ed.cursor == '\n';
}

// The file name argument into name: 0, or ED_ERROR after its message.
int file_argument(char *name) {
    if (*ed.cursor != ' ' && *ed.cursor != '\t' && *ed.cursor != '\n') return ED_ERROR;
    if (*ed.cursor == '\n') {
        if (ed.file[0] == 0) {
            printk("no file name\n");
            return ED_ERROR;
        }
        std::strcpy(name, ed.file);
        return 0;
    }
    skip_blanks();
    const char *start = ed.cursor;
    while (*ed.cursor != 0 && *ed.cursor != ' ' && *ed.cursor != '\t' && *ed.cursor != '\n')
        ++ed.cursor;
    size_t len = size_t(ed.cursor - start);
    if (len == 0 || len > size_t(ED_NAME_MAX)) {
        printk("bad file name\n");
        return ED_ERROR;
    }
    std::memcpy(name, start, len);
    name[len] = 0;
    return 0;
}

// ---- commands -----------------------------------------------------------------------------------

int input_mode(int after, bool in_global) {
    // A global command may not open input mode.
    if (in_global) return ED_ERROR;
    // Each typed line goes after the current one and becomes current, so the lines keep their
    // typed order. Ending the input without "." reports an error but keeps the lines already
    // typed.
    ed.cur = after;
    char line[ED_TEXT_SIZE];
    for (;;) {
        if (ed_opt_number) printk("%6d. ", ed.cur + 1);
        if (sal_qel_readline("", line, sizeof line, nullptr) == nullptr) {
            printk("EOF\n");
            return ED_ERROR;
        }
        if (std::strcmp(line, ".") == 0) return ED_OK;
        if (!insert_one(line, std::strlen(line))) return ED_ERROR;
        // Lines typed count as a change even when the input ends without its "." line.
        ed.modified = 1;
    }
}

int cmd_join() {
    // With no address the current line is joined with the next one, which fails on the last line.
    if (!default_range(ed.cur, ed.cur + 1) || !at_line_end()) return ED_ERROR;
    if (ed.first == ed.second) {
        ed.cur = ed.first;
        return ED_OK;
    }
    char joined[ED_TEXT_SIZE];
    size_t len = 0;
    for (int n = ed.first; n <= ed.second; ++n) {
        const char *text = line_rec(n)->text;
        size_t add = std::strlen(text);
        // The whole length is checked while copying, before anything is deleted, so a result that
        // is too long leaves the buffer unchanged.
        if (len + add >= size_t(ED_LINE_MAX)) {
            printk("line too long\n");
            return ED_ERROR;
        }
        std::memcpy(joined + len, text, add);
        len += add;
    }
    joined[len] = 0;
    // The deletion leaves the current line at first - 1, so the joined line takes the number
    // first.
    delete_range(ed.first, ed.second);
    if (!insert_one(joined, len)) return ED_ERROR;
    ed.modified = 1;
    return ED_OK;
}

// The destination after m or t: 0 with *dest, or ED_ERROR.
int destination(int *dest) {
    int got = one_address(dest);
    if (got != 1) return ED_ERROR;
    skip_blanks();
    return at_line_end() ? 0 : ED_ERROR;
}

int cmd_move() {
    if (!default_range(ed.cur, ed.cur)) return ED_ERROR;
    int dest = 0;
    if (destination(&dest) < 0) return ED_ERROR;
    // A destination inside the range would be unlinked along with it, leaving nothing to attach
    // to.
    if (dest >= ed.first && dest < ed.second) return ED_ERROR;
    int size = ed.second - ed.first + 1;
    if (dest == ed.first - 1 || dest == ed.second) {  // the range stays where it is
        ed.cur = ed.second;
        ed.modified = 1;
        return ED_OK;
    }
    ed_line_t *from = line_rec(ed.first), *to = line_rec(ed.second);
    from->prev->next = to->next;
    to->next->prev = from->prev;
    ed.last -= size;
    if (dest > ed.second) dest -= size;
    ed_line_t *after = line_rec(dest);
    from->prev = after;
    to->next = after->next;
    after->next->prev = to;
    after->next = from;
    ed.last += size;
    ed.cur = dest + size;
    ed.modified = 1;
    return ED_OK;
}

int cmd_copy() {
    if (!default_range(ed.cur, ed.cur)) return ED_ERROR;
    int dest = 0;
    if (destination(&dest) < 0) return ED_ERROR;
    int size = ed.second - ed.first + 1;
    // The source records, taken before any copy is linked in, so that the copy is the range as
    // it was wherever the destination lies.
    auto **src =
        static_cast<ed_line_t **>(sal_alloc(unsigned(size) * sizeof(ed_line_t *), "edline"));
    if (src == nullptr) return ED_ERROR;
    ed_line_t *l = line_rec(ed.first);
    // Insertion neither moves nor frees a record, so these pointers stay valid as line numbers
    // shift. With lines a, b, c, "1,3t2" gives a, b, a, b, c, c.
    for (int i = 0; i < size; ++i, l = l->next) src[i] = l;
    ed.cur = dest;
    int rv = ED_OK;
    for (int i = 0; i < size; ++i) {
        if (!insert_one(src[i]->text, std::strlen(src[i]->text))) {
            rv = ED_ERROR;
            break;
        }
        // Set for each copy, so that a run cut short by a failed allocation still counts as a
        // change.
        ed.modified = 1;
    }
    sal_free(src);
    return rv;
}

int cmd_set() {
    // run_command has consumed the s. Both "se" and "set" are accepted, with a blank or the line
    // end after them; with no word the command shows two of the options.
    ++ed.cursor;  // the 'e'
    char c = *ed.cursor;
    if (c == 't')
        ++ed.cursor;
    else if (c != ' ' && c != '\t' && c != '\n')
        return ED_ERROR;
    skip_blanks();
    if (at_line_end()) {
        printk("number %s, list %s\n", ed_opt_number ? "ON" : "OFF", ed_opt_list ? "ON" : "OFF");
        return ED_OK;
    }
    const char *start = ed.cursor;
    while (*ed.cursor != 0 && *ed.cursor != ' ' && *ed.cursor != '\t' && *ed.cursor != '\n')
        ++ed.cursor;
    size_t len = size_t(ed.cursor - start);
    // Checked before the copy, since word has room for ED_SET_WORD_MAX characters and the NUL.
    if (len > size_t(ED_SET_WORD_MAX)) return ED_SET_FAIL;
    char word[ED_SET_WORD_MAX + 1];
    std::memcpy(word, start, len);
    word[len] = 0;
    const struct {
        const char *name;
        int *option;
        int value;
    } words[] = {{"number", &ed_opt_number, 1},     {"nonumber", &ed_opt_number, 0},
                 {"list", &ed_opt_list, 1},         {"nolist", &ed_opt_list, 0},
                 {"eightbit", &ed_opt_eightbit, 1}, {"noeightbit", &ed_opt_eightbit, 0}};
    for (const auto &w : words)
        if (std::strcmp(word, w.name) == 0) {
            *w.option = w.value;
            return ED_OK;
        }
    return ED_SET_FAIL;
}

int cmd_substitute() {
    skip_blanks();
    if (at_line_end()) return ED_ERROR;
    ed_pat_t *pat = ed_pat_read(&ed.cursor);
    if (pat == nullptr) return ED_ERROR;
    // Something must follow the delimiter after the pattern: "s/a/" is refused, while "s/a//"
    // replaces with nothing. These checks come before the replacement is read, so there is nothing
    // to free on the way out.
    if (at_line_end() || ed.cursor[1] == '\n') return ED_ERROR;
    ed_repl_t *repl = ed_repl_read(&ed.cursor);
    if (repl == nullptr) return ED_ERROR;
    if (!at_line_end()) ++ed.cursor;
    skip_blanks();
    bool global = false, print = false;
    // The flags are read in this order, g and then p, so "gp" sets both.
    if (*ed.cursor == 'g') {
        global = true;
        ++ed.cursor;
    }
    if (*ed.cursor == 'p') print = true;
    int rv = ED_OK;
    if (!default_range(ed.cur, ed.cur)) {
        // Recorded in rv instead of returned, because the replacement must still be freed at the
        // end of the function.
        rv = ED_ERROR;
    } else {
        int changed = 0, last_inserted = ed.cur;
        const int from = ed.first, to = ed.second;
        char text[ED_TEXT_SIZE];
        for (int n = from; n <= to && n <= ed.last; ++n) {
            int count = 0;
            if (ed_subst_line(fetch(n), pat, repl, global, text, &count) < 0) {
                rv = ED_ERROR;
                break;
            }
            if (count == 0) continue;
            // Deleting line n makes n - 1 current, so the new text takes its place. The result is
            // in its own buffer and does not depend on the record being freed. A replacement
            // holding line ends becomes several lines.
            delete_range(n, n);
            if (!insert_text(text)) {
                rv = ED_ERROR;
                break;
            }
            ed.modified = 1;
            last_inserted = ed.cur;
            ++changed;
            if (print) print_line(ed.cur);
        }
        // Finding nothing is an error unless the g flag was given. Inside a global command that
        // error ends the whole run, so the flag also lets it pass over lines without a match.
        if (rv == ED_OK && changed == 0 && !global) rv = ED_ERROR;
        if (changed > 0) ed.cur = last_inserted;
    }
    ed_repl_free(repl);
    return rv;
}

int cmd_file(char c, bool in_global) {
    char name[ED_NAME_MAX + 1];
    switch (c) {
        case 'e':
        case 'E': {
            if (ed.addr_count != 0) return ED_ERROR;
            // editor_loop clears the modified flag after reporting this, so repeating the command
            // goes ahead. E skips the question.
            if (c == 'e' && ed.modified) return ED_MODIFIED;
            if (file_argument(name) < 0) return ED_ERROR;
            // The argument is checked first, so a bad file name leaves the buffer in place. The
            // new name is remembered once the file has been opened.
            clear_buffer();
            ed.modified = 0;
            if (read_file(name, 0) == ED_ERROR) return ED_ERROR;
            std::strcpy(ed.file, name);
            return ED_OK;
        }
        case 'f': {
            if (ed.addr_count != 0) return ED_ERROR;
            // Taken before file_argument moves the cursor, since that call fills name in both
            // cases.
            bool given = *ed.cursor != '\n';
            if (file_argument(name) < 0) return ED_ERROR;
            if (given) {
                std::strcpy(ed.file, name);
            } else {
                char shown[SAL_NAME_MAX * 2];
                printk("%s\n", masked(ed.file, shown, sizeof shown));
            }
            return ED_OK;
        }
        case 'r': {
            if (ed.addr_count > 1) return ED_ERROR;
            if (ed.addr_count == 0) ed.second = ed.last;
            if (file_argument(name) < 0) return ED_ERROR;
            int before = ed.last;
            int rv = read_file(name, ed.second);
            // Comparing line counts also catches a read that failed part way but left some lines
            // behind.
            if (ed.last != before) ed.modified = 1;
            return rv == ED_ERROR ? ED_ERROR : ED_OK;
        }
        case 'w':
        case 'W': {
            if (!default_range(1, ed.last)) return ED_ERROR;
            if (file_argument(name) < 0) return ED_ERROR;
            int cur = ed.cur;
            if (write_file(name, ed.first, ed.second, c == 'w' ? "w" : "a") < 0) return ED_ERROR;
            ed.cur = cur;
            ed.modified = 0;
            return ED_OK;
        }
        case 'x':
            if (ed.addr_count != 0 || !at_line_end() || in_global) return ED_ERROR;
            if (ed.file[0] == 0) {
                printk("no file name\n");
                return ED_ERROR;
            }
            // A failed write returns to the prompt with the buffer intact instead of ending the
            // run.
            if (write_file(ed.file, 1, ed.last, "w") < 0) return ED_ERROR;
            ed.modified = 0;
            return ED_END;
        default:
            return ED_ERROR;
    }
}

// The command at the cursor, after its addresses.
int run_command(bool in_global) {
    skip_blanks();
    char c = *ed.cursor++;
    switch (c) {
        case '\n':
            --ed.cursor;
            if (in_global) return ED_OK;  // the current line is the selected one; nothing printed
            if (ed.addr_count == 0) {
                if (ed.cur + 1 > ed.last) return ED_ERROR;
                ed.cur = ed.cur + 1;
                return ED_PRINT;
            }
            ed.cur = ed.second;
            return ed.second == 0 ? ED_OK : ED_PRINT;
        case '=':
            printk("%d\n", ed.second);
            return ED_OK;
        case 'a':
        case 'i': {
            if (ed.addr_count > 1 || !at_line_end()) return ED_ERROR;
            int after = c == 'a' ? ed.second : (ed.first == 0 ? ed.last : ed.first - 1);
            return input_mode(after, in_global);
        }
        case 'c':
            if (!default_range(ed.cur, ed.cur) || !at_line_end()) return ED_ERROR;
            delete_range(ed.first, ed.second);
            ed.modified = 1;  // the range is gone whatever the input brings
            return input_mode(ed.first - 1, in_global);
        case 'd':
            if (!default_range(ed.cur, ed.cur) || !at_line_end()) return ED_ERROR;
            delete_range(ed.first, ed.second);
            ed.cur = ed.first <= ed.last ? ed.first : ed.first - 1;
            ed.modified = 1;
            return ED_OK;
        case 'j':
            return cmd_join();
        case 'm':
            return cmd_move();
        case 't':
            return cmd_copy();
        case 'p':
        case 'P':
        case 'l': {
            if (!default_range(ed.cur, ed.cur) || !at_line_end()) return ED_ERROR;
            int list = ed_opt_list;
            if (c == 'l') ed_opt_list = 1;
            print_range(ed.first, ed.second);
            ed_opt_list = list;
            return ED_OK;
        }
        case 'z': {
            if (!default_range(ed.cur, ed.cur)) return ED_ERROR;
            char how = *ed.cursor;
            // Each form asks for 22 lines: first to first + 21, first - 21 to first, or first - 11
            // to first + 10. print_range trims what falls outside the buffer and makes the last
            // line shown current.
            int from = ed.first, to = ed.first;
            if (how == '+' || how == '\n') {
                to = ed.first + 21;
            } else if (how == '-') {
                from = ed.first - 21;
            } else if (how == '.') {
                from = ed.first - 11;
                to = ed.first + 10;
            } else {
                return ED_OK;
            }
            print_range(from, to);
            return ED_OK;
        }
        case 'k': {
            skip_blanks();
            char letter = *ed.cursor;
            if (letter < 'a' || letter > 'z') return ED_ERROR;
            char after = ed.cursor[1];
            if (after != ' ' && after != '\t' && after != '\n') return ED_ERROR;
            // For a range the lower line is marked.
            ed_marks[letter - 'a'] = ed.first;
            return ED_OK;
        }
        case 's':
            // An e after the s is taken as the set command, so e cannot serve as a substitution
            // delimiter.
            if (*ed.cursor == 'e') return cmd_set();
            return cmd_substitute();
        case 'e':
        case 'E':
        case 'f':
        case 'r':
        case 'w':
        case 'W':
        case 'x':
            return cmd_file(c, in_global);
        case 'q':
        case 'Q':
            if (ed.addr_count != 0 || !at_line_end() || in_global) return ED_ERROR;
            if (c == 'q' && ed.modified) return ED_MODIFIED;
            return ED_END;
        default:
            return ED_ERROR;
    }
}

// Works in two passes: the first marks the matching lines, the second runs the command on each.
// Searching while running would go wrong, because commands renumber, add and free lines. Only
// run_line calls this, so a g or v inside the command is rejected by run_command.
int run_global(bool invert) {
    ++ed.cursor;  // the g or v
    unsigned char delim = static_cast<unsigned char>(*ed.cursor);
    if (delim < 33 || delim > 127) return ED_ERROR;
    if (ed.addr_count == 0) {
        ed.first = 1;
        ed.second = ed.last;
    }
    if (ed.last == 0 || ed.first < 1 || ed.first > ed.second) return ED_ERROR;
    ed_pat_t *pat = ed_pat_read(&ed.cursor);
    if (*ed.cursor != '\n' && *ed.cursor != 0) ++ed.cursor;
    if (pat == nullptr) return ED_ERROR;
    const char *command = ed.cursor;
    int n = 0;
    for (ed_line_t *l = ed.head.next; l != &ed.head; l = l->next) {
        ++n;
        // Cleared on every line, also outside the range, since a global command stopped by an
        // error leaves marks behind.
        l->flags &= ~ED_SELECTED;
        if (n < ed.first || n > ed.second) continue;
        bool found = ed_pat_search(fetch(n), pat) != nullptr;
        if (found != invert) l->flags |= ED_SELECTED;
    }
    for (;;) {
        int at = 0;
        // The scan starts again from the head each time, because the last command may have freed
        // the record it stood on, and the line's number has to be counted afresh. New records
        // start with no flags, so added lines are not visited. Each round clears one mark, and the
        // loop ends when none are left.
        ed_line_t *l = ed.head.next;
        for (; l != &ed.head; l = l->next) {
            ++at;
            if (l->flags & ED_SELECTED) break;
        }
        if (l == &ed.head) return ED_OK;
        l->flags &= ~ED_SELECTED;
        ed.cur = at;
        // The same command text is parsed again for each line, so its relative addresses and
        // searches start from that line.
        ed.cursor = command;
        if (parse_addresses() < 0) return ED_ERROR;
        int rv = run_command(true);
        if (rv < 0) return rv;
    }
}

// One command line (with its line end): the result to act on.
int run_line() {
    if (parse_addresses() < 0) return ED_ERROR;
    skip_blanks();
    if (*ed.cursor == 'g' || *ed.cursor == 'v') return run_global(*ed.cursor == 'v');
    return run_command(false);
}

void editor_loop() {
    int eofs = 0;
    for (;;) {
        char line[ED_TEXT_SIZE];
        if (sal_qel_readline(":", line, sizeof line, nullptr) == nullptr) {
            printk("EOF\n");
            // Input that has ended can never type q: a second end in a row ends the run.
            if (++eofs < 2) continue;
            if (ed.modified) printk("buffer modified\n");
            return;
        }
        eofs = 0;
        // command is one character larger than line, so the added line end fits even when the
        // input fills its buffer.
        sal_snprintf(ed.command, sizeof ed.command, "%s\n", line);
        ed.cursor = ed.command;
        int rv = run_line();
        switch (rv) {
            case ED_PRINT:
                if (ed.cur >= 1) print_line(ed.cur);
                break;
            case ED_OK:
                break;
            case ED_END:
                return;
            case ED_MODIFIED:
                printk("buffer modified (use q again to quit)\n");
                // Clearing the flag lets the next q through; any later change sets it again and
                // the question returns.
                ed.modified = 0;
                break;
            case ED_SET_FAIL:
                printk("`set' command failed\n");
                break;
            default:
                printk("?\n");
                break;
        }
    }
}

}  // namespace

cmd_result_t edline(int, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    if (std::strlen(word) > size_t(ED_NAME_MAX)) {
        printk("bad file name\n");
        return CMD_FAIL;
    }
    // The exchange tests and claims in one step, so of two callers at once one gets the editor and
    // the other sees 1. Everything below may then use the shared state without a lock.
    if (ed_busy.exchange(1) != 0) {
        printk("EDline: Error: editor busy\n");
        return CMD_FAIL;
    }
    ed.head.next = ed.head.prev = &ed.head;
    ed.head.text[0] = 0;
    ed.cur = ed.last = ed.modified = 0;
    ed.first = ed.second = ed.addr_count = 0;
    std::strcpy(ed.file, word);
    int read = read_file(ed.file, 0);
    // A file that cannot be opened is not a failure here: the buffer is empty and the name is
    // kept, so a plain w would write to it.
    if (read == ED_ERROR) {
        char shown[SAL_NAME_MAX * 2];
        printk("\"%s\" new file\n", masked(ed.file, shown, sizeof shown));
    } else if (read == 0) {
        ed.cur = ed.last > 0 ? 1 : 0;
    }
    // An interrupted command comes back here; the editor goes on with what it had done.
    static jmp_buf ctrl_c;
    // Static and volatile so that its value can be relied on after a longjmp, which leaves
    // ordinary locals changed since setjmp undefined.
    static volatile bool pushed;
    pushed = false;
    // An interrupt returns here with a nonzero value. The registration is skipped then, and
    // editor_loop starts again on the same buffer.
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        pushed = true;
    }
    editor_loop();
    clear_buffer();
    ed_pat_forget();
    // The handler must be removed before returning, because a jump into a function that has
    // returned is undefined.
    if (pushed) sh_pop_ctrl_c();
    ed_busy.store(0);
    return CMD_OK;
}
