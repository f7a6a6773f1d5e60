// Applying a port's configured speed or enable state to the chip, and the enable of the ports a
// command or the board monitor selects.
#include "diag/ports/portConfig.h"

#include <cstring>

#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portMap.h"
#include "diag/switch/cosq.h"
#include "dsw/dispatch.h"
#include "host/os/kernel.h"

uint8_t SingleSpeedManu[64];

namespace {

// Port ability bits of the advertisement.
constexpr uint32_t kAbil100FD = 0x8, kAbil1000FD = 0x20, kAbilPause = 0xc00;
constexpr int kMdixAuto = 0, kMdixForcedAuto = 1;
constexpr int kControlPassControlFrames = 14;
constexpr int kFullDuplex = 1;
constexpr char kConsoleTask[] = "qelCLI";

// Advertises the speeds of `want` that the port can, with pause, and autonegotiates.
void advertise(int unit, int port, uint32_t want) {
    uint32_t abilities = 0;
    dsw_port_ability_get(unit, port, &abilities);
    dsw_port_advert_set(unit, port, (want & abilities) | kAbilPause);
    dsw_port_autoneg_set(unit, port, 1);
    dsw_port_mdix_set(unit, port, kMdixAuto);
}

bool onConsoleTask() {
    const char *name = taskName(taskIdSelf());
    return name != nullptr && std::strcmp(name, kConsoleTask) == 0;
}

}  // namespace

int diag_port_set(int param, int unit, int port, int value) {
    diagPortRec *p = getDSWUnitPort(unit, port);
    if (p == nullptr) return -1;
    if (param == DIAG_PORT_PARAM_ENABLE) {
        dsw_port_enable_set(unit, port, value);
        return 0;
    }
    if (param != DIAG_PORT_PARAM_SPEED) return 0;
    if (p->type == DIAG_PORT_MGMT) {
        dsw_port_speed_set(unit, port, 100);
        dsw_port_duplex_set(unit, port, kFullDuplex);
        return 0;
    }
    if (value == 0) value = -1000;
    bool forced = port >= 0 && port < 64 && SingleSpeedManu[port];
    if (value <= 0) {
        advertise(unit, port, kAbil100FD | kAbil1000FD);
    } else if (value != 1000 && forced) {
        dsw_port_autoneg_set(unit, port, 0);
        dsw_port_speed_set(unit, port, value);
        dsw_port_duplex_set(unit, port, kFullDuplex);
        if (value == 100) dsw_port_mdix_set(unit, port, kMdixForcedAuto);
    } else {
        uint32_t want = 0;
        if (value == 100)
            want = kAbil100FD;
        else if (value == 1000)
            want = kAbil1000FD;
        else
            diagText("Invalid Speed\n");
        advertise(unit, port, want);
    }
    dsw_port_pause_set(unit, port, 1, 1);
    dsw_port_control_set(unit, port, kControlPassControlFrames, 0);
    dsw_set_port_with_bp(unit, port);
    return 0;
}

int diagPortEnable(int argc, char **argv, int type, int enable) {
    if (diagUsage(argc, argv, 0,
                  type == DIAG_ALL_TYPES ? "[<sysport>|<porttype>] ..." : "[<portnum>] ..."))
        return DONE;
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    // Only the operator's own command gives way to a key: the board monitor's walk must reach
    // every port, and a key it consumed would be lost to the console.
    bool keyStops = onConsoleTask() && !gLoop;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->selected || !p->valid || !is_port_valid(p->sys_port) || (p->flags & DIAG_PF_NIC))
            continue;
        config_param_port_set(CONFIG_PARAM_SHUTDOWN, uint32_t(p->sys_port), enable);
        if (keyStops && diagKeyStop()) break;
    }
    return DONE;
}
