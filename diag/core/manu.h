// The manufacturing test list: every test item of the menu tree that carries a group and a number,
// run by number (single tests, whole groups, ranges) as one wrapped test with compact one-line
// results, under five run controls.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Most tests one run selects.
constexpr int MANU_SELECT_MAX = 64;

// Run controls, all clear at start.
extern uint8_t manuLoop;
extern uint8_t manuHalt;
extern uint8_t manuVerb;
extern uint8_t manuFail;
extern uint8_t manuTime;

// The first command item of the tree with that group and number, walked from the home menu in
// item order (headings, hidden, alias and disabled items skipped); null when none.
const diagMenuItem *diagFindManu(int32_t group, int32_t number);
// Visits the command items of the same walk in its order until the visit returns true; the item it
// stopped at, or null.
const diagMenuItem *diagMenuWalk(bool (*visit)(const diagMenuItem *item, void *context),
                                 void *context);
// Writes one line for every numbered command item of the tree, in the same order.
void diagListManu();
// For each selected test, its result line with its runs and failures.
void manuLoopResult();
// The item whose handler the list runner is running now (its handler gets the wrapper's word, not
// its keyword); null outside a run.
const diagMenuItem *manuRunningItem();
// The word a handler names itself by: the running item's keyword under the list runner, else its
// word 0, else `fallback`.
const char *manuCommandWord(int argc, char **argv, const char *fallback);

// The tree the list is walked from; null gives the home menu. Returns the previous root. Tests
// use it to run the list over a menu of their own.
const diagMenu *manuRootSet(const diagMenu *root);

// Commands of the "Manufacturing Test" menu.
diagResult diagManu_list(int argc, char **argv);
diagResult diagManu_run(int argc, char **argv);
diagResult diagManu_loop(int argc, char **argv);
diagResult diagManu_halt(int argc, char **argv);
diagResult diagManu_verb(int argc, char **argv);
diagResult diagManu_fail(int argc, char **argv);
diagResult diagManu_time(int argc, char **argv);
diagResult diagManu_cur(int argc, char **argv);
