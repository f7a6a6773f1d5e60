// The switch driver's system configuration as the diagnostics' start-up runs it: the chip shell's
// sysconf_init, sysconf_probe and sysconf_attach, which the image connects (the shell lies above
// the diagnostics). A step that is not connected fails with -1.
#pragma once

struct diagSysconf_t {
    int (*init)();
    int (*probe)();
    int (*attach)(int unit);
};
extern diagSysconf_t diagSysconf;

int diagSysconfInit();
int diagSysconfProbe();
int diagSysconfAttach(int unit);
