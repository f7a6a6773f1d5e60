// The port map's lookups over a map that holds no port yet: the board's port map is not built, so
// every lookup finds nothing, as on a board without such a port.
#include "diag/ports/portMap.h"

#include "diag/core/result.h"
#include "sal/core/seam.h"

namespace {
const char *typeName(int type) {
    return type == DIAG_PORT_10G_EXTN ? "10Gb Extn" : "";
}
}  // namespace

diagPortRec *getNthPortOfType(int n, int type) {
    QEL_SEAM("getNthPortOfType: the board's port map");
    diagTextf("Error : NO %s port # %d\n", typeName(type), n);
    return nullptr;
}

diagPortRec *getSysPort(int sysport) {
    (void)sysport;
    QEL_SEAM("getSysPort: the board's port map");
    return nullptr;
}

const char *port2info(const diagPortRec *port, bool brief, const char *text, int buffer) {
    (void)port;
    (void)brief;
    (void)text;
    (void)buffer;
    QEL_SEAM("port2info: the board's port map");
    return "";
}

diagResult diagUnitPortInit(int unit) {
    (void)unit;
    QEL_SEAM("diagUnitPortInit: the board's port map and its port initialisation");
    return SKIPPED;
}
