// Applying a port's configured speed or enable state to the chip, and the enable of the ports a
// command or the board monitor selects.
#include "diag/ports/portConfig.h"

#include <cstdio>
#include <cstring>

#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portMap.h"
#include "diag/switch/cosq.h"
#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "host/os/kernel/kernel.h"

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

constexpr char kPortListAll[] = "[<sysport>|<porttype>] ...";
constexpr char kPortListType[] = "[<portnum>] ...";

const char *portListUsage(int type) {
    return type == DIAG_ALL_TYPES ? kPortListAll : kPortListType;
}

// The family's walk: one step per selected switch port of the selection; `label` null titles
// the step with the call's text alone.
template <typename Action>
diagResult eachPort(int argc, char **argv, int type, const char *label, const char *callText,
                    Action action) {
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    diagResult result = DONE;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->selected || !p->valid || !is_port_valid(p->sys_port)) continue;
        if (p->flags & DIAG_PF_NIC) continue;
        const char *title = label != nullptr ? port2info(p, false, label, 0) : callText;
        diagStep(&result, title, [&]() { return action(p); });
        if (!gLoop && diagKeyStop()) break;
    }
    return result;
}

// The devices whose counters the statistics commands work on.
bool statsDevice(const diagDeviceRec &d) {
    return d.present && d.kind == DIAG_DEV_SWITCH && d.unit != DIAG_NO_UNIT && d.family >= 1 &&
           d.family <= 5;
}

template <typename Action>
diagResult eachStatsDevice(const char *text, Action action) {
    diagResult result = DONE;
    for (int dev = 1; dev <= 17; ++dev)
        if (statsDevice(diagDevice[dev]))
            diagStep(&result, text, [&]() { return action(diagDevice[dev].unit); });
    return result;
}

constexpr int ALL_PORTS = -1;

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

diagResult diagPortForward(int argc, char **argv, int type, int enable) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, enable ? "STP Enable" : "STP Disable",
                    "diagDSW_port_forward(p->dsw_unit, p->dsw_port, enable)", [&](diagPortRec *p) {
                        return diagDSW_port_forward(p->dsw_unit, p->dsw_port, uint8_t(enable));
                    });
}

diagResult diagPortLoopback(int argc, char **argv, int type) {
    const char *usage = type == DIAG_ALL_TYPES ? "<no|mac|phy|ext> [<sysport>|<porttype>] ..."
                                               : "<no|mac|phy|ext> [<portnum>] ...";
    if (diagUsage(argc, argv, 1, usage)) return DONE;
    static const char *const kModes[] = {"no", "mac", "phy", "ext"};
    int mode = -1;
    for (int m = 0; m < 4; ++m)
        if (std::strcmp(argv[1], kModes[m]) == 0) mode = m;
    if (mode < 0) {
        diagTextf("Usage : %s %s\n", argv[0], usage);
        return DONE;
    }
    // The mode word stands in for the command word of the port list.
    return eachPort(argc - 1, argv + 1, type, diagDSW_LBName(mode),
                    "diagDSW_port_loopback(p->dsw_unit, p->dsw_port, DIAG_SPEED_UNCH, loopback)",
                    [&](diagPortRec *p) {
                        return diagDSW_port_loopback(p->dsw_unit, p->dsw_port, DIAG_SPEED_UNCH,
                                                     mode);
                    });
}

diagResult diagPortDead(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, nullptr, "diagDSW_port_dead(p->dsw_unit, p->dsw_port)",
                    [](diagPortRec *p) { return diagDSW_port_dead(p->dsw_unit, p->dsw_port); });
}

diagResult diagPortLink(int argc, char **argv, int type, int status) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, status ? "Link Normal" : "Link Forced Down",
                    "diagDSW_port_link(p->dsw_unit, p->dsw_port, status)", [&](diagPortRec *p) {
                        return diagDSW_port_link(p->dsw_unit, p->dsw_port, uint8_t(status));
                    });
}

diagResult diagPortLinkForce(int argc, char **argv, int type, int force, int state) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(
        argc, argv, type, force ? "Link Forced" : "Link Normal",
        "diagDSW_link_force(p->dsw_unit, p->dsw_port, force, state)", [&](diagPortRec *p) {
            return diagDSW_link_force(p->dsw_unit, p->dsw_port, uint8_t(force), uint8_t(state));
        });
}

diagResult diagPortTxRx(int argc, char **argv, int type, int tx, int rx) {
    char label[32];
    std::snprintf(label, sizeof label, "TX/RX %d/%d", tx, rx);
    return eachPort(
        argc, argv, type, label, "diagDSW_port_txrx(p->dsw_unit, p->dsw_port, tx, rx)",
        [&](diagPortRec *p) { return diagDSW_port_txrx(p->dsw_unit, p->dsw_port, tx, rx); });
}

diagResult diagStatsStart() {
    return eachStatsDevice("diagDSW_counter_start(diagDevice[dev].unit, ALL_PORTS)",
                           [](int unit) { return diagDSW_counter_start(unit, ALL_PORTS); });
}

diagResult diagStatsStop() {
    return eachStatsDevice("diagDSW_counter_stop(diagDevice[dev].unit)",
                           [](int unit) { return diagDSW_counter_stop(unit); });
}

diagResult diagStatsClear() {
    return eachStatsDevice("diagDSW_counter_clear(diagDevice[dev].unit, ALL_PORTS)",
                           [](int unit) { return diagDSW_counter_clear(unit, ALL_PORTS); });
}
