// The one line that a menu handler not built yet prints.
#include "diag/core/pending.h"

#include "diag/core/result.h"
#include "sal/core/libc.h"

diagResult diagPending(const char *handler, int argc, char **argv) {
    const char *command = (argc > 0 && argv != nullptr && argv[0] != nullptr) ? argv[0] : handler;
    char line[160];
    sal_snprintf(line, sizeof(line), "%s: not available\n", command);
    diagText(line);
    return SKIPPED;
}
