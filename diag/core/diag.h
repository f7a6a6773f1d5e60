// Shared records of the diagnostics console: test results, menu records, and the report settings
// that every test reads while it prints.
#pragma once

#include <cstdint>

// Result of a test or a step.
enum diagResult : int32_t {
    DONE = 0,
    STARTED = 1,
    PASSED = 2,
    FAILED = 3,
    SKIPPED = 4,
    STOPPED = 5,
    // A handler's answer only, never shown: a word it could not take. The runner prints the
    // command's usage and makes the result DONE (or FAILED, as the command's row says).
    DIAG_USAGE = -2,
};

// Names the port and datapath tests use for the same results.
constexpr diagResult DIAG_PASS = PASSED;
constexpr diagResult DIAG_FAIL = FAILED;
constexpr diagResult DIAG_SKIP = SKIPPED;

// A menu command: word count and words (word 0 is the keyword, option words removed).
using diagCmdHandler = diagResult (*)(int argc, char **argv);

struct diagMenu;

// One menu line. Headings have an empty keyword; a null keyword ends the item array.
struct diagMenuItem {
    const char *keyword;
    const char *help;         // listing text, result-line title, heading text; may be null
    const diagMenu *submenu;  // entered by this item, or null
    diagCmdHandler handler;   // or null
    int32_t type;             // runner kind, DIAG_KIND_*
    int32_t group;            // manufacturing test group, DIAG_NO_TEST when none
    int32_t number;           // manufacturing test number in the group, DIAG_NO_TEST when none
    uint8_t post;             // power-on self-test code, DIAG_NO_POST when none
    uint32_t flags;           // DIAG_ITEM_*
};

struct diagMenu {
    const char *title;    // shown in the listing and the prompt
    diagMenuItem *items;  // ended by an item with a null keyword; flags change at run time
};

// Runner kinds of a menu item.
constexpr int32_t DIAG_KIND_NONE = 0;  // heading or submenu
constexpr int32_t DIAG_KIND_HELP = 1;  // shows the help page only
constexpr int32_t DIAG_KIND_UTIL = 2;  // called directly, no result line
constexpr int32_t DIAG_KIND_TEST = 3;  // result line, loop and timing options; '*' in the listing

// Item flags.
constexpr uint32_t DIAG_ITEM_HIDDEN = 0x1;    // not listed, not walked by the test lists; found
constexpr uint32_t DIAG_ITEM_ALIAS = 0x2;     // as hidden
constexpr uint32_t DIAG_ITEM_DISABLED = 0x4;  // neither listed nor found
constexpr uint32_t DIAG_ITEM_HEADING = 0x8;   // heading line, never found

constexpr int32_t DIAG_NO_TEST = -1;
constexpr uint8_t DIAG_NO_POST = 0xFF;

// Record length of a result line.
constexpr int CLIRECLEN = 80;

// The current-test record.
struct diagTestRec {
    diagResult result;   // of the step or test that ran last
    int32_t openLine;    // 0, or the level of a STARTED line (1 for a dot line) left without end
    char indent[16];     // "#" and 12 blanks: the indentation of information lines
    const char *dots;    // 80 '.'
    const char *blanks;  // 80 blanks
    int32_t argc;        // argument slots filled by the option parser
};

// Report settings (the option parser and the test runner set them).
extern int32_t gLevel;     // current nesting level; 1 is the top test line
extern int32_t gVerb;      // lines at a level above it are not shown; starts at 1
extern uint8_t gVonF;      // show failures and error lines even when not verbose
extern uint8_t gDots;      // progress-dot mode
extern uint8_t gTime;      // time the steps
extern uint8_t gNoneMode;  // suppress all step and information output
extern uint8_t gManuMode;  // manufacturing-list mode

extern diagTestRec thisTest;
