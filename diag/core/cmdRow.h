// One command row: keyword, handler, usage, help, kind, the fewest words it takes, and flags.
// The console's menu items are read as rows, and the runner prints a row's usage itself, so no
// handler prints its own: "Usage : <keyword> <usage>\n" when fewer than `fewest` words follow the
// keyword, when the first of them starts with '?', or when the handler returns DIAG_USAGE (a
// word it could not take). The command's result is then DONE, or FAILED for a row flagged
// CMD_USAGE_FAILS. Words beyond those a command takes reach its handler, which reads what it
// needs.
//
// The chip command shell's command tables are rows of the same template over the shell's handler
// type: its `cmd_t` {name, handler, usage, description} is cmdRow<shell handler> with the
// description as help, kind CMD_ITEM, fewest 0, and the hidden and alias flags that the
// description's first character marks ('.' and '@'). The shell's usage result (-2) is the same
// number as DIAG_USAGE, so both dispatchers print a row's usage on the same rule, and both parse
// their words with the shared parsers of sal/shared.
//
// The menu record itself (diagMenuItem) keeps its documented layout; the part of its row that it
// does not hold (usage, fewest words, usage result) is a companion table generated beside the
// menus from diag/core/menus.yaml and looked up by the item's address.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Kinds of a row. The kind of a command row is its runner kind (DIAG_KIND_*).
constexpr int32_t CMD_ITEM = DIAG_KIND_UTIL;  // called directly, no result line
constexpr int32_t CMD_TEST = DIAG_KIND_TEST;  // result line, loop and timing options
constexpr int32_t CMD_MENU = 4;               // enters a menu
constexpr int32_t CMD_HEADING = 5;            // a heading line

// Row flags: the item flags (DIAG_ITEM_*), and this one.
constexpr uint32_t CMD_USAGE_FAILS = 0x100;  // the command gives FAILED after its usage

template <typename Handler>
struct cmdRow {
    const char *name;   // the keyword
    Handler handler;    // null for menus and headings
    const char *usage;  // the words it takes, as printed after the keyword; null when none given
    const char *help;   // listing text and result-line title
    int32_t kind;       // CMD_*
    int32_t fewest;     // words that must follow the keyword
    uint32_t flags;     // DIAG_ITEM_*, CMD_USAGE_FAILS
};

using diagCmdRow = cmdRow<diagCmdHandler>;

// The usage of one menu item.
struct diagItemUsage {
    const diagMenuItem *item;
    const char *usage;
    int32_t fewest;
    uint32_t flags;  // CMD_USAGE_FAILS
};
extern const diagItemUsage diagItemUsages[];
extern const int diagItemUsageCount;

// The row of an item: its own fields and its usage, when it has one. A null item gives a row of
// nulls (kind CMD_HEADING).
diagCmdRow diagItemRow(const diagMenuItem *item);
// The row of the first item of the menu whose keyword is exactly `keyword` (headings skipped);
// a row of nulls when there is none.
diagCmdRow diagMenuRow(const diagMenu *menu, const char *keyword);
