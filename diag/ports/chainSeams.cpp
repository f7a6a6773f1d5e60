// The chain runners, the bidirectional path filters and the port validity of the port
// diagnostics, not built yet. The runners answer SKIPPED (their traffic did not run); the port
// validity answers as the plain chassis does, where every port exists.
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

int is_port_valid(int sysport) {
    QEL_SEAM("is_port_valid: the ports of the chassis type and bay");
    return sysport >= 1 && sysport <= 30;
}
