// The test runner: option words into run settings, one command run as a help page, a utility or a
// test (result line, timing, loop until a key with pass and failure counts), the step pattern of
// the checks inside tests, and the runner's global commands.
#include "diag/core/runner.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/manu.h"
#include "diag/core/result.h"
#include "diag/board/platform.h"
#include "diag/core/sysmenu.h"
#include "diag/switch/startup.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

int32_t gStep = 0;
uint8_t gLoop = 0;
uint8_t gHalt = 0;
uint8_t gDbug = 0;
uint8_t gDBUG = 0;
uint8_t gHelp = 0;
uint8_t diagHalt = 0;
uint8_t diagStop = 0;
uint8_t gOpts = 0;

namespace {

char argBuffers[DIAG_ARG_SLOTS][DIAG_ARG_LEN];
// The first option word of the command that reads as a negative decimal number ("-5").
char optNumber[DIAG_ARG_LEN];

bool negativeNumber(const char *word) {
    if (word[0] != '-' || word[1] == 0) return false;
    for (const char *p = word + 1; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Timer state: seconds of the day and hour of the start and of the last lap.
struct TimerState {
    uint32_t startSecs;
    uint32_t startHour;
    uint32_t lapSecs;
    uint32_t lapHour;
};
TimerState timer = {0, 0, 0, 0};

constexpr uint32_t kSecsPerDay = 24 * 3600;

// Copies a word into an argument slot, cut to the slot; the word may be the slot itself or a
// later slot, as when a handler's own slots are parsed again.
void copyArg(char *slot, const char *word) {
    if (slot == word) return;
    size_t len = strnlen(word, DIAG_ARG_LEN - 1);
    std::memmove(slot, word, len);
    slot[len] = 0;
}

void applyOption(char letter) {
    if (letter >= '0' && letter <= '6') {
        gVerb = letter - '0';
        return;
    }
    switch (letter) {
        case 'q':
        case 'Q':
            gVerb = 0;
            break;
        case 'v':
            gVerb = 2;
            break;
        case 'V':
            gVerb = 16;
            break;
        case 's':
            gStep = 2;
            break;
        case 'S':
            gStep = 3;
            break;
        case 'l':
        case 'L':
            gLoop = 1;
            break;
        case 'h':
        case 'H':
            gHalt = 1;
            break;
        case 'f':
        case 'F':
            gVonF = 1;
            break;
        case 't':
        case 'T':
            gTime = 1;
            break;
        case 'p':
        case 'P':
            gDots = 1;
            break;
        case 'd':
            gDbug = 1;
            break;
        case 'D':
            gDbug = 1;
            gDBUG = 1;
            break;
        case '?':
            gHelp = 1;
            break;
        default:
            break;  // other letters mean nothing
    }
}

diagResult runHandler(const diagCmdRow *row) {
    return diagCmdCall(row, thisTest.argc, diagArgs);
}

void loopBanner(const char *first) {
    diagText(first);
    diagText("Enter ANY KEY to STOP ...\n");
}

// A key during a loop: the counts so far, then the question whether to go on.
bool continueLoop(const char *title, diagResult overall, uint32_t passes, uint32_t failures) {
    diagText("\r");
    putResult(title, overall, 1, passes, failures);
    if (cliAskYesNo("Continue Loop", 1, 0, 1) == 0) return false;
    diagStop = 0;
    loopBanner("\nLoop is running. ");
    return true;
}

diagResult runTest(const diagCmdRow *row, const char *title) {
    if (!gLoop) {
        putResult(title, STARTED, 1, 0, 0);
        if (gTime) diagTime(0);
        diagResult result = runHandler(row);
        if (diagKeyStop()) result = STOPPED;
        if (gTime) diagTime(4);
        putResult(title, result, 1, 0, 0);
        return DONE;
    }

    // Without timing at the lowest verbosity the counter stays on one line.
    char lineEnd = (!gTime && gVerb == 1) ? '\r' : '\n';
    diagStop = 0;
    loopBanner("\nTest Loop is running. ");
    if (gTime) diagTime(0);
    diagResult overall = DONE;
    uint32_t passes = 0;
    uint32_t failures = 0;
    for (;;) {
        ++passes;
        if (gTime) diagTime(1);
        diagTextf("%06lu%c", static_cast<unsigned long>(passes), lineEnd);
        diagResult result = runHandler(row);
        if (gTime) diagTime(2);
        diagFold(&overall, result);
        if (result == FAILED) ++failures;
        if (diagHalt) break;
        if (diagKeyStop() && !continueLoop(title, overall, passes, failures)) break;
    }
    diagText("\r");
    if (gTime) diagTime(4);
    putResult(title, overall, 1, passes, failures);
    return overall;
}

// Manufacturing mode: the list runner prints its own compact lines.
diagResult runManuTest(const diagCmdRow *row) {
    if (!gLoop) return runHandler(row);
    diagStop = 0;
    loopBanner("\nTest Loop is running. ");
    diagResult overall = DONE;
    for (;;) {
        diagFold(&overall, runHandler(row));
        if (diagHalt) break;
        if (diagKeyStop()) {
            manuLoopResult();
            if (cliAskYesNo("Continue Loop", 1, 0, 1) == 0) break;
            diagStop = 0;
            loopBanner("\nLoop is running. ");
        }
    }
    return overall;
}

void usageLine(int count, char **words, const char *usage) {
    diagTextf("Usage : %s %s\n", count > 0 && words[0] != nullptr ? words[0] : "",
              usage != nullptr ? usage : "");
}

// One command: its option words, then its help page, its direct call or its test run.
diagResult execute(const diagCmdRow *row, int count, char **words, const char *help) {
    diagOptSet(count, words);
    diagResult overall = DONE;
    if (gHelp || row->kind == DIAG_KIND_HELP) {
        diagHelpPage(row->help, help);
    } else if (row->kind == DIAG_KIND_UTIL) {
        runHandler(row);
    } else if (!gManuMode) {
        overall = runTest(row, row->help != nullptr ? row->help : "");
    } else {
        overall = runManuTest(row);
    }
    diagClear();
    return overall;
}

// Words "<secs> <usecs>" of the wait command: decimal numbers that the wait can take; a value too
// large for 32 bits is refused, not saturated.
bool waitValue(const char *word, uint32_t *value) {
    return shr_parse_uint(word, SHR_PARSE_DEC, 0xFFFFFFFFu, value) == SHR_PARSE_OK;
}

}  // namespace

char *diagArgs[DIAG_ARG_SLOTS] = {
    argBuffers[0],  argBuffers[1],  argBuffers[2],  argBuffers[3],  argBuffers[4],  argBuffers[5],
    argBuffers[6],  argBuffers[7],  argBuffers[8],  argBuffers[9],  argBuffers[10], argBuffers[11],
    argBuffers[12], argBuffers[13], argBuffers[14], argBuffers[15], argBuffers[16], argBuffers[17],
    argBuffers[18], argBuffers[19], argBuffers[20], argBuffers[21], argBuffers[22], argBuffers[23],
};

void diagArgsInit() {
    for (int i = 0; i < DIAG_ARG_SLOTS; ++i) diagArgs[i] = argBuffers[i];
}

void diagClear() {
    gVerb = 1;
    gStep = 0;
    gLoop = gHalt = gVonF = gTime = gDots = gDbug = gDBUG = gHelp = gNoneMode = 0;
    gLevel = 0;
    diagHalt = diagStop = 0;
    optNumber[0] = 0;
    thisTest.result = DONE;
    diagDSW_verbose(0);
    diagDSW_debug(1);
}

void diagOptParse(int count, char **words) {
    int slots = 0;
    optNumber[0] = 0;
    for (int i = 0; i < count && words != nullptr; ++i) {
        const char *word = words[i];
        if (word == nullptr) continue;
        if (word[0] == '-') {
            if (optNumber[0] == 0 && negativeNumber(word)) copyArg(optNumber, word);
            for (const char *p = word + 1; *p; ++p) applyOption(*p);
        } else if (slots < DIAG_ARG_SLOTS) {
            copyArg(diagArgs[slots++], word);
        }
    }
    thisTest.argc = slots;

    if (gStep == 2 || gStep == 3) {
        if (gVerb < gStep)
            gVerb = gStep;
        else
            gStep = gVerb;
    }
    if (!gNoneMode && gVerb > 5) {
        diagDSW_verbose(1);
        diagDSW_debug(2);
    } else if (gDBUG) {
        diagDSW_verbose(2);
        diagDSW_debug(3);
    }
}

const char *diagOptNumberWord() {
    return optNumber[0] != 0 ? optNumber : nullptr;
}

void diagOptSet(int count, char **words) {
    diagClear();
    diagOptParse(count, words);
    gLevel = gManuMode ? 0 : 1;
}

diagResult diagExec(int32_t kind, diagCmdHandler handler, int count, char **words,
                    const char *title, const char *help) {
    diagCmdRow row = {nullptr, handler, nullptr, title, kind, 0, 0};
    return execute(&row, count, words, help);
}

diagResult diagExecRow(const diagCmdRow *row, int count, char **words) {
    return execute(row, count, words, nullptr);
}

diagResult diagCmdCall(const diagCmdRow *row, int count, char **words) {
    if (row == nullptr || row->handler == nullptr) return SKIPPED;
    bool due = row->usage != nullptr && diagUsage(count, words, row->fewest, row->usage);
    if (!due) {
        diagResult result = row->handler(count, words);
        if (result != DIAG_USAGE) return result;
        usageLine(count, words, row->usage);
    }
    return (row->flags & CMD_USAGE_FAILS) ? FAILED : DONE;
}

void diagHelpPage(const char *title, const char *help) {
    diagText("\n");
    diagText(title != nullptr ? title : "");
    diagText("\n");
    diagText("\n");
    diagText(help != nullptr ? help : "Sorry, No Diagnostics Help Available.");
    diagText("\n");
}

int diagUsage(int count, char **words, int minimum, const char *usage) {
    bool query = count > 1 && words[1] != nullptr && words[1][0] == '?';
    if (count - 1 >= minimum && !query) return 0;
    usageLine(count, words, usage);
    return 1;
}

uint32_t diagTimer(int operation) {
    uint32_t year, month, day, hour, minute, second, weekday;
    getClock(&year, &month, &day, &hour, &minute, &second, &weekday);
    uint32_t today = hour * 3600 + minute * 60 + second;

    switch (operation) {
        case 0:
            timer = {today, hour, today, hour};
            return 0;
        case 1:
        case 2: {
            // An hour below the lap's is the next day.
            uint32_t now = hour < timer.lapHour ? today + kSecsPerDay : today;
            if (now < timer.lapSecs) return 0;
            uint32_t secs = now - timer.lapSecs;
            // The lap is kept as a time of day, so that the next lap after midnight counts on.
            timer.lapSecs = today;
            timer.lapHour = hour;
            return secs;
        }
        case 3:
        case 4: {
            uint32_t now = hour < timer.startHour ? today + kSecsPerDay : today;
            return now < timer.startSecs ? 0 : now - timer.startSecs;
        }
        default:
            diagText("Bad Time Operation\n");
            return 0;
    }
}

void diagTime(int operation) {
    switch (operation) {
        case 0:
            diagTimer(0);
            return;
        case 1:
            diagText(
                "-----------------------------------------------------------------------------\n");
            diagTimer(1);
            return;
        case 2:
        case 3:
        case 4: {
            // Both texts are formatted before the line, as each sensor has its own buffer.
            const char *t0 = diagTemperature(0);
            const char *t1 = diagTemperature(1);
            unsigned long secs = diagTimer(operation);
            if (operation == 2)
                diagTextf("---- Temperature : %s  %s -------------------- Delta Secs :%4lu -----\n",
                          t0, t1, secs);
            else if (operation == 3)
                diagTextf("---- Temperature : %s  %s ------------------ Running Secs :%4lu -----\n",
                          t0, t1, secs);
            else
                diagTextf("#### Temperature : %s  %s #################### Total Secs :%4lu #####\n",
                          t0, t1, secs);
            return;
        }
        default:
            diagTimer(operation);  // reports the bad operation
            return;
    }
}

void diagFold(diagResult *overall, diagResult result) {
    if (*overall == FAILED) return;
    if (*overall == DONE || (result != SKIPPED && result != DONE)) *overall = result;
    if (*overall == FAILED && gHalt) diagHalt = 1;
}

namespace {

// The console key check of the runner: the byte of a key pressed on the console, or 0 when none
// is pending. Every key check of the runner goes through it.
int diagKeyHit() {
    return uartGetC(0);
}

}  // namespace

int diagCleanupDepth = 0;

bool diagKeyStop() {
    if (diagCleanupDepth > 0) return false;
    if (diagStop == 0) diagStop = static_cast<uint8_t>(diagKeyHit());
    return diagStop != 0;
}

void diagStepWait() {
    cliWait("Continue", 0);
}

bool diagStepBegin(const char *name) {
    if (gLevel <= gStep) diagStepWait();
    diagPutR(name, STARTED);
    return gLoop || !diagKeyStop();
}

diagResult diagStepEnd(diagResult *overall, const char *name, diagResult result) {
    thisTest.result = result;
    diagPutR(name, result);
    if (overall != nullptr) diagFold(overall, result);
    return result;
}

diagResult diagVerb(int argc, char **argv) {
    (void)argc;
    (void)argv;
    gEngrMode = gEngrMode ? 0 : 1;
    diagText(gEngrMode ? "Engineering Mode (Verbose) Selected\n"
                       : "Manufacturing Mode (Non-Verbose) Selected\n");
    return PASSED;
}

diagResult diagOpts(int argc, char **argv) {
    if (argc > 1 && argv[1] != nullptr) {
        uint32_t value = 0;
        if (shr_parse_hex(argv[1], 0xFFFF, &value) == SHR_PARSE_OK)
            gOpts = static_cast<uint8_t>(value & 0xFF);
        else
            diagText("Warning : Bad Value\n");
    }
    diagTextf("Opts = %s\n", _b2b(gOpts, '1', '0'));
    return PASSED;
}

diagResult diagWait_test(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    uint32_t secs, usecs;
    if (!waitValue(argv[1], &secs) || !waitValue(argv[2], &usecs)) {
        diagText("Warning : Bad Value\n");
        return FAILED;
    }
    diagWait(secs, usecs);
    return PASSED;
}
