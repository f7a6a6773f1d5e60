// The test runner of the diagnostics console: the run settings that a command's option words set,
// the dispatch of one menu command (help page, utility, or test with its result line, timing and
// loop), the step pattern that tests use for each check, and the runner's global commands.
#pragma once

#include <cstdint>
#include <type_traits>

#include "diag/core/cmdRow.h"
#include "diag/core/diag.h"
#include "diag/core/result.h"

// Run settings; each command starts from diagClear and sets them from its option words.
extern int32_t gStep;  // single-step level: a step waits for a key when gLevel <= gStep
extern uint8_t gLoop;  // loop the test until a key
extern uint8_t gHalt;  // halt a loop or a step sequence on the first failure
extern uint8_t gDbug;  // trace register accesses
extern uint8_t gDBUG;  // extended debug: dumps and driver debug level 3
extern uint8_t gHelp;  // show the help page only

// Loop state.
extern uint8_t diagHalt;  // a failure asked to halt
extern uint8_t diagStop;  // the key that stopped the command, 0 when none

// Platform option byte of the "opts" command.
extern uint8_t gOpts;

// The argument slots a handler receives: the non-option words of its command line.
constexpr int DIAG_ARG_SLOTS = 24;
constexpr int DIAG_ARG_LEN = 128;
extern char *diagArgs[DIAG_ARG_SLOTS];
// Points the slots at their buffers (done at start-up; the slots start out pointed).
void diagArgsInit();

void diagClear();
// Splits the words into option letters and argument slots (thisTest.argc counts the slots).
void diagOptParse(int count, char **words);
void diagOptSet(int count, char **words);
// The first option word of the command being run that reads as a negative decimal number ("-5"
// sets the verbosity), or null: a command whose number may stand alone tells such a word typed
// as its number from the option.
const char *diagOptNumberWord();

// Runs one menu command of the given kind (DIAG_KIND_*). Returns the overall result of a loop (or
// of a manufacturing run), else DONE.
diagResult diagExec(int32_t kind, diagCmdHandler handler, int count, char **words,
                    const char *title, const char *help);

// The same for a command row: its kind, its help as the title, and its usage rule around every
// call of its handler (diagCmdCall).
diagResult diagExecRow(const diagCmdRow *row, int count, char **words);
// Calls the row's handler with the words, unless the usage rule holds (fewer than `fewest` words
// after the keyword, or a first one that starts with '?'); prints the row's usage then, or when
// the handler returns DIAG_USAGE, and gives DONE (FAILED for a row flagged CMD_USAGE_FAILS).
// A row without a handler gives SKIPPED.
diagResult diagCmdCall(const diagCmdRow *row, int count, char **words);

void diagHelpPage(const char *title, const char *help);
// 1 (after writing the usage line) when fewer than `minimum` words follow the keyword or the first
// one starts with '?'; handlers return at once then.
int diagUsage(int count, char **words, int minimum, const char *usage);
// A word that does not parse: the handler returns DIAG_USAGE and its row prints the usage
// (diagCmdCall).

// Seconds of the day between clock readings: 0 starts, 1 and 2 the lap (and make a new lap), 3
// and 4 since the start.
uint32_t diagTimer(int operation);
// Step timing lines: 0 starts the timer, 1 a lap mark, 2 to 4 the delta, running and total lines.
void diagTime(int operation);

// Folds one result into an overall result: the first FAILED wins, otherwise the last result other
// than SKIPPED and DONE. Becoming FAILED with gHalt set sets diagHalt.
void diagFold(diagResult *overall, diagResult result);

// True when a key stops the command: one pressed earlier in it (diagStop) or one pending now,
// which is kept in diagStop. Always false inside a clean-up (diagCleanup).
bool diagKeyStop();

// A test's clean-up (loopback off, datapath reset), which a stop key must not skip: while one
// runs no key is looked at and diagStop reads 0; at its end the key that stopped the test is kept
// again for the runner.
extern int diagCleanupDepth;
struct diagCleanup {
    uint8_t saved;
    diagCleanup() : saved(diagStop) {
        diagStop = 0;
        ++diagCleanupDepth;
    }
    ~diagCleanup() {
        --diagCleanupDepth;
        if (saved != 0) diagStop = saved;
    }
    diagCleanup(const diagCleanup &) = delete;
    diagCleanup &operator=(const diagCleanup &) = delete;
};

// One check of a test, reported at the current level: optional single-step wait, the STARTED
// line, a key skips it, else PASSED or FAILED (or the diagResult the check returns); the result
// is kept in thisTest and folded into *overall.
bool diagStepBegin(const char *name);
void diagStepWait();  // the single-step "Continue" wait  // false when a key skips the step
diagResult diagStepEnd(diagResult *overall, const char *name, diagResult result);

template <typename Check>
diagResult diagStep(diagResult *overall, const char *name, Check check) {
    if (!diagStepBegin(name)) return diagStepEnd(overall, name, SKIPPED);
    diagResult result;
    if constexpr (std::is_same_v<decltype(check()), diagResult>)
        result = check();
    else
        result = check() ? PASSED : FAILED;
    return diagStepEnd(overall, name, result);
}

// A plain step of the start-up: its STARTED line, the call, its DONE line whatever the call
// gave, and the single-step wait.
template <typename Call>
void diagPlainStep(const char *name, Call call) {
    diagPutR(name, STARTED);
    call();
    diagPutR(name, DONE);
    if (gLevel <= gStep) diagStepWait();
}

// A step named after the expression it checks, folded into `rv`.
#define BOOLTEST(rv, expr) diagStep(&(rv), "BOOLTEST(" #expr ")", [&]() { return (expr); })
// The same with its own name (a null name gives the expression's name).
#define BOOLSTEP(rv, name, expr)                                                                 \
    diagStep(&(rv), (name) != nullptr ? static_cast<const char *>(name) : "BOOLTEST(" #expr ")", \
             [&]() { return (expr); })

// Global commands of the runner: "engr", "opts" and "wait".
diagResult diagVerb(int argc, char **argv);
diagResult diagOpts(int argc, char **argv);
diagResult diagWait_test(int argc, char **argv);
