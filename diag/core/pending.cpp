// The one line that a menu handler not built yet prints.
#include "diag/core/pending.h"

#include "diag/core/manu.h"
#include "diag/core/result.h"
#include "sal/core/libc.h"

namespace {

// Zero before any constructor runs, so marks made while other files start are kept.
constexpr int kMaxMarks = 32;
diagCmdHandler marked[kMaxMarks];
int markCount;

}  // namespace

diagPendingMark::diagPendingMark(diagCmdHandler handler) {
    if (handler != nullptr && markCount < kMaxMarks) marked[markCount++] = handler;
}

bool diagIsPending(diagCmdHandler handler) {
    for (int i = 0; i < markCount; ++i)
        if (handler != nullptr && marked[i] == handler) return true;
    return false;
}

diagResult diagPending(const char *handler, int argc, char **argv) {
    // The manufacturing list hands every test the wrapper's word: the test's own keyword then.
    const char *command = manuCommandWord(argc, argv, handler);
    char line[160];
    sal_snprintf(line, sizeof(line), "%s: not available\n", command);
    diagText(line);
    return SKIPPED;
}
