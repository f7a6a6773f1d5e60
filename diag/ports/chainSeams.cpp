// The chain runners and the bidirectional path filters of the port diagnostics, not built yet.
// The runners answer SKIPPED (their traffic did not run).
#include "diag/ports/chain.h"

#include "sal/core/seam.h"

int getLBfromArg(const char *arg) {
    switch (arg != nullptr ? arg[0] : 0) {
        case 'p':
            return 2;
        case 'e':
        case 'x':
            return 3;
        default:
            return 1;
    }
}

int diagChainOnce(const diagChain *) {
    QEL_SEAM("diagChainOnce: one run of a traffic chain");
    return SKIPPED;
}

int diagChainTest(const diagChain *, int) {
    QEL_SEAM("diagChainTest: a traffic chain over its loopbacks");
    return SKIPPED;
}

int diagChainExternal(const diagChain *, int) {
    QEL_SEAM("diagChainExternal: a traffic chain over external cabling");
    return SKIPPED;
}

int diagPathBidir(int, int, int, int) {
    QEL_SEAM("diagPathBidir: bidirectional filters between two ports");
    return SKIPPED;
}
