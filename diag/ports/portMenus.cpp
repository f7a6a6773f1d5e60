// The port-type menus: the port commands of the Port menu, the External, Management and SerDes
// port tests, and the emission test. Each handler adds its menu's port type (and a test kind or
// an on/off argument where its command needs one) to the item's command line.
#include "diag/ports/portMenus.h"

#include <cstdio>
#include <initializer_list>

#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portInfo.h"
#include "diag/ports/portMap.h"
#include "diag/switch/counters.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/queueStats.h"
#include "diag/switch/startup.h"

uint16_t EMI_Seed = 42;

namespace {

constexpr uint32_t kPhyOui = 0x50ef;

// Every present switch-chip device row (1 to 17) with a unit and one of the families.
template <typename Action>
void eachSwitchDevice(std::initializer_list<int> families, Action action) {
    for (int row = 1; row <= DIAG_DEV_ROWS - 1; ++row) {
        const diagDeviceRec &d = diagDevice[row];
        if (!d.present || d.kind != DIAG_DEV_SWITCH || d.unit == DIAG_NO_UNIT) continue;
        for (int f : families) {
            if (d.family == f) {
                action(d.unit);
                break;
            }
        }
    }
}

}  // namespace

// Port, Port Configuration, Port Registers, Port PHYs, Port Intermediate PHYs, Port Statistics
// and the Global Commands: every port of the chassis, by system port or type letter.
diagResult diagPort_info(int argc, char **argv) {
    return diagPortInfo(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_reset(int argc, char **argv) {
    return diagPortReset(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_init(int argc, char **argv) {
    return diagPortInit(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_enable(int argc, char **argv) {
    return diagResult(diagPortEnable(argc, argv, DIAG_ALL_TYPES, 1));
}
diagResult diagPort_disable(int argc, char **argv) {
    return diagResult(diagPortEnable(argc, argv, DIAG_ALL_TYPES, 0));
}
diagResult diagPort_forward(int argc, char **argv) {
    return diagPortForward(argc, argv, DIAG_ALL_TYPES, 1);
}
diagResult diagPort_block(int argc, char **argv) {
    return diagPortForward(argc, argv, DIAG_ALL_TYPES, 0);
}
diagResult diagPort_down(int argc, char **argv) {
    return diagPortLink(argc, argv, DIAG_ALL_TYPES, 0);
}
diagResult diagPort_up(int argc, char **argv) {
    return diagPortLink(argc, argv, DIAG_ALL_TYPES, 1);
}
diagResult diagPort_dnforce(int argc, char **argv) {
    return diagPortLinkForce(argc, argv, DIAG_ALL_TYPES, 1, 0);
}
diagResult diagPort_upforce(int argc, char **argv) {
    return diagPortLinkForce(argc, argv, DIAG_ALL_TYPES, 1, 1);
}
diagResult diagPort_noforce(int argc, char **argv) {
    return diagPortLinkForce(argc, argv, DIAG_ALL_TYPES, 0, 0);
}
diagResult diagPort_speed(int argc, char **argv) {
    return diagPortSpeed(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_txrx1(int argc, char **argv) {
    return diagPortTxRx(argc, argv, DIAG_ALL_TYPES, 1, 1);
}
diagResult diagPort_txrx0(int argc, char **argv) {
    return diagPortTxRx(argc, argv, DIAG_ALL_TYPES, 0, 0);
}
diagResult diagPort_loopback(int argc, char **argv) {
    return diagPortLoopback(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_kill(int argc, char **argv) {
    return diagPortDead(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_regs(int argc, char **argv) {
    return diagPortRegs(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_xe_avgipg(int argc, char **argv) {
    return diagPortXeAvgIpg(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_ge_ipgt(int argc, char **argv) {
    return diagPortGeIpgt(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_fe_ipgt(int argc, char **argv) {
    return diagPortFeIpgt(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phyinfo(int argc, char **argv) {
    return diagPortPhyInfo(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phyregs(int argc, char **argv) {
    return diagPortPhyRegs(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_physet(int argc, char **argv) {
    return diagPortPhySet(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phyget(int argc, char **argv) {
    return diagPortPhyGet(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phyinit(int argc, char **argv) {
    return diagPortPhyInit(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phypwr(int argc, char **argv) {
    return diagPortPhyPower(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_phyiso(int argc, char **argv) {
    return diagPortPhyIsolate(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_iphy(int argc, char **argv) {
    return diagPortIphy(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_iphyres(int argc, char **argv) {
    return diagPortIphyReset(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_iphypwr(int argc, char **argv) {
    return diagPortIphyPower(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_stats(int argc, char **argv) {
    return diagPortStats(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_ifstat(int argc, char **argv) {
    return diagPortIfstat(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_octets(int argc, char **argv) {
    return diagPortOctets(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_frames(int argc, char **argv) {
    return diagPortFrames(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_errors(int argc, char **argv) {
    return diagPortErrors(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_start(int, char **) {
    return diagStatsStart();
}
diagResult diagPort_stop(int, char **) {
    return diagStatsStop();
}
diagResult diagPort_clear(int argc, char **argv) {
    return diagPortClear(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_allclear(int, char **) {
    return diagStatsClear();
}
diagResult diagPort_count(int argc, char **argv) {
    return diagPortCount(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_send(int argc, char **argv) {
    return diagPortSend(argc, argv, DIAG_ALL_TYPES);
}
diagResult diagPort_recv(int argc, char **argv) {
    return diagPortRecv(argc, argv, DIAG_ALL_TYPES);
}

// The queue counts and purges of the switch chips of the families that have them.
diagResult diagPort_queued(int, char **) {
    eachSwitchDevice({4, 5}, [](int unit) { (void)diagDSW_queued(unit); });
    return DONE;
}
diagResult diagPort_purge(int, char **) {
    eachSwitchDevice({4, 5}, [](int unit) { (void)diagDSW_purge(unit); });
    return DONE;
}

diagResult diagPort_linkstat(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "[e|d]")) return DONE;
    if (argc > 1 && argv[1] != nullptr) {
        if (argv[1][0] == 'e' || argv[1][0] == 'E')
            diagDSW_linkscan_status = 1;
        else if (argv[1][0] == 'd' || argv[1][0] == 'D')
            diagDSW_linkscan_status = 0;
    }
    diagText("Linkscan Status Reporting is ");
    diagText(diagDSW_linkscan_status ? "Enabled\n" : "Disabled\n");
    return DONE;
}

// External Ports Tests.
diagResult diagExtn_mac(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_EXTN, DIAG_LB_TEST_MAC);
}
diagResult diagExtn_phy(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_EXTN, DIAG_LB_TEST_PHY);
}
diagResult diagExtn_ext(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_EXTN, DIAG_LB_TEST_EXT);
}
diagResult diagExtn_phyoui(int argc, char **argv) {
    return diagPortPhyOui(argc, argv, DIAG_PORT_EXTN, kPhyOui);
}
diagResult diagExtn_pair(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR);
}
diagResult diagExtn_recv(int argc, char **argv) {
    return diagPortRecv(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_send(int argc, char **argv) {
    return diagPortSend(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_stats(int argc, char **argv) {
    return diagPortStats(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_info(int argc, char **argv) {
    return diagPortInfo(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_reset(int argc, char **argv) {
    return diagPortReset(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_phyregs(int argc, char **argv) {
    return diagPortPhyRegs(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_physet(int argc, char **argv) {
    return diagPortPhySet(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_phyget(int argc, char **argv) {
    return diagPortPhyGet(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_phyres(int argc, char **argv) {
    return diagPortPhyInit(argc, argv, DIAG_PORT_EXTN);
}
diagResult diagExtn_iphy(int argc, char **argv) {
    return diagPortIphy(argc, argv, DIAG_PORT_EXTN);
}
// Handlers on no menu: the SFP module commands this board does not have.
diagResult diagExtn_sinfo(int, char **) {
    return SKIPPED;
}
diagResult diagExtn_sfp(int, char **) {
    return SKIPPED;
}
diagResult diagExtn_sena(int, char **) {
    return SKIPPED;
}
diagResult diagExtn_sdis(int, char **) {
    return SKIPPED;
}
diagResult diagExtn_media(int, char **) {
    return SKIPPED;
}

// Management Module Ports Tests.
diagResult diagManM_mac(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_MGMT, DIAG_LB_TEST_MAC);
}
diagResult diagManM_phy(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_MGMT, DIAG_LB_TEST_PHY);
}
diagResult diagManM_ext(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_MGMT, DIAG_LB_TEST_EXT);
}
diagResult diagManM_pair(int argc, char **argv) {
    diagText("** Note - Management Port Pair Test Requires Crossover Cable\n");
    return diagPortLBCmd(argc, argv, DIAG_PORT_MGMT, DIAG_LB_TEST_PAIR);
}
diagResult diagManM_phyoui(int argc, char **argv) {
    return diagPortPhyOui(argc, argv, DIAG_PORT_MGMT, kPhyOui);
}
diagResult diagManM_recv(int argc, char **argv) {
    return diagPortRecv(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_send(int argc, char **argv) {
    return diagPortSend(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_phyregs(int argc, char **argv) {
    return diagPortPhyRegs(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_physet(int argc, char **argv) {
    return diagPortPhySet(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_phyget(int argc, char **argv) {
    return diagPortPhyGet(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_phyres(int argc, char **argv) {
    return diagPortPhyInit(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_stats(int argc, char **argv) {
    return diagPortStats(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_info(int argc, char **argv) {
    return diagPortInfo(argc, argv, DIAG_PORT_MGMT);
}
diagResult diagManM_reset(int argc, char **argv) {
    return diagPortReset(argc, argv, DIAG_PORT_MGMT);
}

// SerDes Ports Tests.
diagResult diagSrds_mac(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_SRDS, DIAG_LB_TEST_MAC);
}
diagResult diagSrds_phy(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_SRDS, DIAG_LB_TEST_PHY);
}
diagResult diagSrds_ext(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_SRDS, DIAG_LB_TEST_EXT);
}
diagResult diagSrds_pair(int argc, char **argv) {
    return diagPortLBCmd(argc, argv, DIAG_PORT_SRDS, DIAG_LB_TEST_PAIR);
}
diagResult diagSrds_preem(int argc, char **argv) {
    return diagPortPreem(argc, argv, DIAG_PORT_SRDS);
}
diagResult diagSrds_phyregs(int argc, char **argv) {
    return diagPortPhyRegs(argc, argv, DIAG_PORT_SRDS);
}
diagResult diagSrds_iphy(int argc, char **argv) {
    return diagPortIphy(argc, argv, DIAG_PORT_SRDS);
}
diagResult diagSrds_info(int argc, char **argv) {
    return diagPortInfo(argc, argv, DIAG_PORT_SRDS);
}
diagResult diagSrds_reset(int argc, char **argv) {
    return diagPortReset(argc, argv, DIAG_PORT_SRDS);
}

namespace {

constexpr int kEmiPorts = 32;

struct EmiPort {
    diagPortRec *p;
    unsigned long frames;
    unsigned long bytes;
};

// The call with quiet mode on and the level 16 deeper.
template <typename Call>
void quietly(Call call) {
    const uint8_t quiet = gNoneMode;
    gNoneMode = 1;
    gLevel += 16;
    call();
    gLevel -= 16;
    gNoneMode = quiet;
}

uint16_t emiNext() {
    EMI_Seed = static_cast<uint16_t>(EMI_Seed * 25173u + 13849u);
    return EMI_Seed;
}

// Keys typed before the test started are not a stop.
void dropKeys() {
    while (uartGetC(0) != 0) {
    }
}

bool keyWaiting() {
    int key = uartGetC(0);
    if (key == 0) return false;
    diagStop = static_cast<uint8_t>(key);
    return true;
}

}  // namespace

diagResult diagEMI_rand(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "[slow]")) return DONE;
    const bool slow = argc > 1;
    EmiPort ports[kEmiPorts];
    int listed = 0;
    for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        if (listed == kEmiPorts) break;
        if (!p->valid || !is_port_valid(p->sys_port)) continue;
        (void)diagDSW_port_stats_clear(p->dsw_unit, p->dsw_port);
        if ((p->flags & DIAG_PF_DATA) == 0) continue;
        quietly([&] {
            (void)diagDSW_link_force(p->dsw_unit, p->dsw_port, 1, 1);
            diagPortDump(p, 0, gDbug);
        });
        ports[listed++] = {p, 0, 0};
    }
    diagText("\n");
    eachSwitchDevice({1, 4, 5}, [](int unit) { (void)diagDSW_send_init(unit); });
    diagText("\nTraffic Running Forever. Enter Any Key To Interrupt.\n\n");

    // One frame to a random listed port: its length from 64 to 1023 bytes, its data the two
    // bytes of a random 16-bit pattern. Only a frame that went out is counted.
    auto sendOne = [&](bool show) {
        int index;
        do {
            index = emiNext() >> 11;
        } while (index >= listed);
        int length;
        do {
            length = emiNext() >> 6;
        } while (length < 64);
        const uint16_t pattern = emiNext();
        const uint8_t bytes[2] = {static_cast<uint8_t>(pattern >> 8),
                                  static_cast<uint8_t>(pattern & 0xff)};
        EmiPort &e = ports[index];
        const diagResult sent = diagDSW_send(e.p->dsw_unit, e.p->dsw_port, length, bytes, 2);
        if (sent == PASSED) {
            ++e.frames;
            e.bytes += static_cast<unsigned long>(length);
        }
        if (show)
            diagTextf("%22s %4u bytes pattern 0x%04x         %s\n",
                      port2info(e.p, false, nullptr, 0), static_cast<unsigned>(length), pattern,
                      sent == PASSED ? "pass" : "fail");
    };

    uint32_t elapsed = 0;
    if (listed > 0) {
        if (!slow) {
            (void)diagStatsStart();
            diagWait(2, 0);
            diagTimer(0);
            dropKeys();
            do {
                sendOne(false);
            } while (!keyWaiting());
            elapsed = diagTimer(4);
            diagWait(2, 0);
            (void)diagStatsStop();
        } else {
            dropKeys();
            do {
                sendOne(true);
            } while (!keyWaiting());
        }
    }
    eachSwitchDevice({1, 4, 5}, [](int unit) { (void)diagDSW_send_done(unit); });

    unsigned long frames = 0;
    unsigned long bytes = 0;
    char line[160];
    for (int i = 0; i < listed; ++i) {
        EmiPort &e = ports[i];
        std::snprintf(line, sizeof line, "%22s 0x%08lx Pkts 0x%08lx Bytes",
                      port2info(e.p, false, nullptr, 0), e.frames, e.bytes);
        if (slow) {
            diagTextf("%s\n", line);
        } else {
            diagDSW_traffic_rate(line, e.p->dsw_unit, e.p->dsw_port, static_cast<int>(elapsed));
        }
        frames += e.frames;
        bytes += e.bytes;
        quietly([&] { (void)diagDSW_link_force(e.p->dsw_unit, e.p->dsw_port, 0, 0); });
    }
    diagTextf("\n%22s 0x%08lx Packets 0x%08lx Bytes\n", "Total for All Ports", frames, bytes);
    return DONE;
}
