// The manufacturing test list: the numbered tests of the menu tree, a selection built from test
// numbers, groups and ranges, and the list runner that the test runner wraps as one test.
#include "diag/core/manu.h"

#include <cstring>

#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

uint8_t manuLoop = 0;
uint8_t manuHalt = 0;
uint8_t manuVerb = 0;
uint8_t manuFail = 0;
uint8_t manuTime = 0;

namespace {

struct ManuEntry {
    const diagMenuItem *item;
    uint32_t runs;
    uint32_t failures;
};

ManuEntry manuSelection[MANU_SELECT_MAX];
int32_t manuCount = 0;

const diagMenu *manuRoot = nullptr;
const diagMenuItem *manuRunning = nullptr;

// Runs the item's handler with the wrapper's words, the item known as the one running.
diagResult manuRunItem(const diagMenuItem *item, int argc, char **argv) {
    diagCmdRow row = diagItemRow(item);
    manuRunning = item;
    diagResult result = diagCmdCall(&row, argc, argv);
    manuRunning = nullptr;
    return result;
}

// Tests of a group that a bare group or the inner groups of a range take.
constexpr int32_t kGroupFirst = 1;
constexpr int32_t kGroupLast = 7;
// The test that a bare high side of a range stands for.
constexpr int32_t kRangeLast = 99;
// Menus nest no deeper than the console's menu stack; a deeper walk would be a loop in the tree.
constexpr int kWalkDepth = 16;
// Digits of a group or test number.
constexpr int kNumberDigits = 6;

constexpr uint32_t kNotWalked =
    DIAG_ITEM_HEADING | DIAG_ITEM_HIDDEN | DIAG_ITEM_ALIAS | DIAG_ITEM_DISABLED;

const diagMenu *root() {
    return manuRoot != nullptr ? manuRoot : &diagHome_menu;
}

// Visits the command items of the tree in item order, entering submenus where they stand; stops
// when the visit returns true.
template <typename Visit>
bool walk(const diagMenu *menu, int depth, Visit &visit) {
    if (menu == nullptr || menu->items == nullptr || depth > kWalkDepth) return false;
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if (it->flags & kNotWalked) continue;
        if (it->submenu != nullptr) {
            if (walk(it->submenu, depth + 1, visit)) return true;
        } else if (it->handler != nullptr && visit(it)) {
            return true;
        }
    }
    return false;
}

template <typename Visit>
void walkTree(Visit visit) {
    walk(root(), 1, visit);
}

void manuTitle(char *out, int size, const diagMenuItem *item) {
    sal_snprintf(out, size, "TEST %d.%d %s", static_cast<int>(item->group),
                 static_cast<int>(item->number), item->help != nullptr ? item->help : "");
}

bool manuAdd(int32_t group, int32_t number) {
    if (manuCount >= MANU_SELECT_MAX) return false;
    const diagMenuItem *item = diagFindManu(group, number);
    if (item == nullptr) return false;
    manuSelection[manuCount++] = {item, 0, 0};
    return true;
}

// A group or test number: the first len characters of text, decimal digits only.
bool parseNumber(const char *text, size_t len, int32_t *value) {
    if (len == 0 || len > kNumberDigits) return false;
    const char *end = text;
    uint32_t v = 0;
    if (shr_scan_uint(&end, SHR_PARSE_DEC, 0xFFFFFFFFu, &v) < 0 || end != text + len) return false;
    *value = int32_t(v);
    return true;
}

// "group.number" or a bare "group" (number -1).
bool parseTest(const char *text, size_t len, int32_t *group, int32_t *number) {
    const char *dot = static_cast<const char *>(std::memchr(text, '.', len));
    if (dot == nullptr) {
        *number = -1;
        return parseNumber(text, len, group);
    }
    size_t groupLen = static_cast<size_t>(dot - text);
    return parseNumber(text, groupLen, group) && parseNumber(dot + 1, len - groupLen - 1, number);
}

void invalidWord(const char *word) {
    char line[160];
    sal_snprintf(line, sizeof(line), "Error: %s is an INVALID test.\n", word);
    diagText(line);
}

void selectRange(const char *word, const char *dash) {
    int32_t lowGroup, lowTest, highGroup, highTest;
    if (!parseTest(word, static_cast<size_t>(dash - word), &lowGroup, &lowTest) ||
        !parseTest(dash + 1, std::strlen(dash + 1), &highGroup, &highTest)) {
        invalidWord(word);
        return;
    }
    if (lowTest < 0) lowTest = kGroupFirst;
    if (highTest < 0) highTest = kRangeLast;
    if (highGroup < lowGroup) {
        int32_t g = lowGroup, t = lowTest;
        lowGroup = highGroup;
        lowTest = highTest;
        highGroup = g;
        highTest = t;
    }

    // No test lies beyond the largest group and number of the tree, so the walk stops there.
    int32_t maxGroup = -1, maxNumber = -1;
    walkTree([&](const diagMenuItem *it) {
        if (it->number != DIAG_NO_TEST) {
            if (it->group > maxGroup) maxGroup = it->group;
            if (it->number > maxNumber) maxNumber = it->number;
        }
        return false;
    });

    for (int32_t g = lowGroup; g <= highGroup && g <= maxGroup; ++g) {
        int32_t first = g == lowGroup ? lowTest : kGroupFirst;
        int32_t last = g == highGroup ? highTest : kGroupLast;
        if (last > maxNumber) last = maxNumber;
        for (int32_t t = first; t <= last; ++t) {
            if (manuCount >= MANU_SELECT_MAX) return;
            manuAdd(g, t);  // absent tests are passed over
        }
    }
}

void selectWord(const char *word) {
    const char *dash = std::strchr(word, '-');
    if (dash != nullptr) {
        selectRange(word, dash);
        return;
    }
    int32_t group, number;
    if (!parseTest(word, std::strlen(word), &group, &number)) {
        invalidWord(word);
        return;
    }
    char line[80];
    if (number >= 0) {
        if (!manuAdd(group, number)) {
            sal_snprintf(line, sizeof(line), "Error: %d.%d is an INVALID test.\n",
                         static_cast<int>(group), static_cast<int>(number));
            diagText(line);
        }
        return;
    }
    bool any = false;
    for (int32_t t = kGroupFirst; t <= kGroupLast; ++t) any = manuAdd(group, t) || any;
    if (!any) {
        sal_snprintf(line, sizeof(line), "Error: %d is an INVALID test group.\n",
                     static_cast<int>(group));
        diagText(line);
    }
}

// The wrapped test: every selected test once, or once per pass of a loop with its counts.
diagResult manuListRun(int argc, char **argv) {
    diagResult overall = DONE;
    char title[CLIRECLEN + 16];
    for (int32_t i = 0; i < manuCount; ++i) {
        ManuEntry &entry = manuSelection[i];
        bool stop = false;
        if (!gLoop) {
            manuTitle(title, sizeof(title), entry.item);
            ++gLevel;
            putResult(title, STARTED, 1, 0, 0);
            diagResult result = manuRunItem(entry.item, argc, argv);
            if (diagKeyStop()) result = STOPPED;
            putResult(title, result, 1, 0, 0);
            diagFold(&overall, result);
            --gLevel;
            if (diagKeyStop()) {
                if (gManuMode || cliAskYesNo("Execute Remaining Tests", 1, 0, 1) == 0)
                    stop = true;
                else
                    diagStop = 0;
            }
        } else {
            ++gLevel;
            ++entry.runs;
            diagResult result = manuRunItem(entry.item, argc, argv);
            if (result == FAILED) ++entry.failures;
            diagFold(&overall, result);
            --gLevel;
        }
        if (diagHalt || stop) break;
    }
    return overall;
}

diagResult manuControl(int argc, char **argv, uint8_t *flag, const char *name) {
    cliEnDis(argc, argv, flag, name);
    return PASSED;
}

}  // namespace

const diagMenuItem *manuRunningItem() {
    return manuRunning;
}

const char *manuCommandWord(int argc, char **argv, const char *fallback) {
    if (manuRunning != nullptr) return manuRunning->keyword;
    return argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : fallback;
}

const diagMenu *manuRootSet(const diagMenu *menu) {
    const diagMenu *old = root();
    manuRoot = menu;
    return old;
}

const diagMenuItem *diagFindManu(int32_t group, int32_t number) {
    const diagMenuItem *found = nullptr;
    walkTree([&](const diagMenuItem *it) {
        if (it->number != DIAG_NO_TEST && it->group == group && it->number == number) found = it;
        return found != nullptr;
    });
    return found;
}

const diagMenuItem *diagMenuWalk(bool (*visit)(const diagMenuItem *item, void *context),
                                 void *context) {
    const diagMenuItem *found = nullptr;
    walkTree([&](const diagMenuItem *it) {
        if (visit(it, context)) found = it;
        return found != nullptr;
    });
    return found;
}

void diagListManu() {
    walkTree([](const diagMenuItem *it) {
        if (it->number != DIAG_NO_TEST) {
            char line[CLIRECLEN + 32];
            // A test whose work is not built yet says so in the list, as it does when run.
            sal_snprintf(line, sizeof(line), "  [%2d.%d] - %s%s\n", static_cast<int>(it->group),
                         static_cast<int>(it->number), it->help != nullptr ? it->help : "",
                         diagIsPending(it->handler) ? " (not available)" : "");
            diagText(line);
        }
        return false;
    });
}

void manuLoopResult() {
    char title[CLIRECLEN + 16];
    for (int32_t i = 0; i < manuCount; ++i) {
        const ManuEntry &entry = manuSelection[i];
        manuTitle(title, sizeof(title), entry.item);
        putResult(title, entry.failures ? FAILED : PASSED, 1, entry.runs, entry.failures);
    }
}

diagResult diagManu_list(int argc, char **argv) {
    (void)argc;
    (void)argv;
    diagListManu();
    return PASSED;
}

diagResult diagManu_run(int argc, char **argv) {
    gManuMode = 1;
    manuCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] == '-') continue;
        selectWord(argv[i]);
    }
    if (manuCount == 0) {
        diagText("No valid tests selected.\n");
        // Left set, manufacturing mode would take the result lines of every later test command.
        gManuMode = 0;
        return DONE;
    }

    char title[256];
    int len = 0;
    for (int i = 1; i < argc && len < static_cast<int>(sizeof(title)); ++i) {
        if (argv[i] == nullptr) continue;
        len += sal_snprintf(title + len, static_cast<int>(sizeof(title)) - len, "%s ", argv[i]);
    }
    if (len < static_cast<int>(sizeof(title)))
        sal_snprintf(title + len, static_cast<int>(sizeof(title)) - len, "(%d tests)",
                     static_cast<int>(manuCount));

    char wrapper[] = "Manufacturing Diagnostic Wrapper";
    char options[8];
    int n = 0;
    options[n++] = '-';
    if (manuLoop) options[n++] = 'l';
    if (manuHalt) options[n++] = 'h';
    if (manuVerb) options[n++] = '2';
    if (manuFail) options[n++] = 'f';
    if (manuTime) options[n++] = 't';
    options[n] = 0;
    char *words[] = {wrapper, options};

    diagExec(DIAG_KIND_TEST, manuListRun, 2, words, title, nullptr);
    if (manuLoop) manuLoopResult();
    gManuMode = 0;
    return PASSED;
}

diagResult diagManu_loop(int argc, char **argv) {
    return manuControl(argc, argv, &manuLoop, "loop");
}

diagResult diagManu_halt(int argc, char **argv) {
    return manuControl(argc, argv, &manuHalt, "halt");
}

diagResult diagManu_verb(int argc, char **argv) {
    return manuControl(argc, argv, &manuVerb, "verb");
}

diagResult diagManu_fail(int argc, char **argv) {
    return manuControl(argc, argv, &manuFail, "fail");
}

diagResult diagManu_time(int argc, char **argv) {
    return manuControl(argc, argv, &manuTime, "time");
}

diagResult diagManu_cur(int argc, char **argv) {
    (void)argc;
    (void)argv;
    cliPutEnDis("verb -     Verbose Output", manuVerb, '\n');
    cliPutEnDis("fail - Verbose on Failure", manuFail, '\n');
    cliPutEnDis("halt -    Halt on Failure", manuHalt, '\n');
    cliPutEnDis("loop -         Loop Tests", manuLoop, '\n');
    cliPutEnDis("time -  Show Elapsed Time", manuTime, '\n');
    return PASSED;
}
