// EDline, the chip shell's line editor in the manner of ed, and its pattern engine: patterns,
// matching within one line, replacements and the substitution within one line.
#pragma once

#include "shell/shell.h"

struct args_t;

// The EDline command: one word, the file name (else CMD_USAGE). CMD_OK when the user quits;
// CMD_FAIL when another run is active ("EDline: Error: editor busy") or the name is too long.
cmd_result_t edline(int unit, args_t *a);
extern const char edline_usage[];

// ---- the pattern engine (the editor's own; visible for its tests) ------------------------------

constexpr int ED_LINE_MAX = 511;   // characters of a line, without its line end
constexpr int ED_TEXT_SIZE = 512;  // a line with its line end and terminator
constexpr int ED_PAT_MAX = 255;    // characters of a pattern between its delimiters
constexpr int ED_REPL_MAX = 255;   // elements of a replacement
constexpr int ED_GROUPS = 9;

struct ed_pat_t;   // a compiled pattern
struct ed_repl_t;  // a read replacement

// The compiled pattern of text, or null: an empty text, a leading '*', "^*", a double star, or a
// class set that cannot be allocated ("Not enough memory for pat\n").
ed_pat_t *ed_pat_compile(const char *text);
void ed_pat_free(ed_pat_t *pat);
// The position after a match starting at pos in the text that starts at line_start (which holds
// its line end '\n' before the terminator), or null.
const char *ed_pat_match(ed_pat_t *pat, const char *pos, const char *line_start);
// The leftmost position of text (from its start up to and including its line end) where the
// pattern matches, or null.
const char *ed_pat_search(const char *text, ed_pat_t *pat);

// The editor's last pattern: the pattern read at *pos (which stands on its delimiter; *pos is left
// on the closing delimiter or the line end). An empty pattern gives the last pattern unchanged;
// a new one replaces it (null when it does not compile or is longer than ED_PAT_MAX).
ed_pat_t *ed_pat_read(const char **pos);
void ed_pat_forget();  // frees the last pattern

// The replacement at *pos (on the delimiter before it), left on the closing delimiter or the line
// end; null when it has more than ED_REPL_MAX elements.
ed_repl_t *ed_repl_read(const char **pos);
void ed_repl_free(ed_repl_t *repl);
// Substitutes in text (with its line end): 0 with the new text in out (ED_TEXT_SIZE bytes) and the
// number of replacements in *count (0: the pattern never matched, out is then not to be used), or
// -1 when the new text would not fit ED_TEXT_SIZE bytes with its terminator (510 characters
// before its line end).
int ed_subst_line(const char *text, ed_pat_t *pat, const ed_repl_t *repl, int global, char *out,
                  int *count);
