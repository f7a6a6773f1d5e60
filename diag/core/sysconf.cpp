// The switch driver's system configuration steps, through what the image connects.
#include "diag/core/sysconf.h"

diagSysconf_t diagSysconf;

int diagSysconfInit() {
    return diagSysconf.init != nullptr ? diagSysconf.init() : -1;
}

int diagSysconfProbe() {
    return diagSysconf.probe != nullptr ? diagSysconf.probe() : -1;
}

int diagSysconfAttach(int unit) {
    return diagSysconf.attach != nullptr ? diagSysconf.attach(unit) : -1;
}
