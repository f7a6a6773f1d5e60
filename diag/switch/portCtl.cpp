// The diagnostic layer's port control and port initialisation, and the port services of the port
// model.
#include "diag/switch/portCtl.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "diag/core/config.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/phyMap.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "dsw/port/port_phy.h"
#include "soc/chip_ids.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phyident.h"
#include "soc/reg.h"

namespace {

using dswdiag::member;
using dswdiag::step;
using dswdiag::traced;
using dswdiag::wrap;

constexpr uint8_t kShadowAux = 0x18, kShadowMisc = 0x1C;
constexpr uint8_t MII_AUX_CTRL_REG = 24;
constexpr int kLinkscanNone = 0, kLinkscanSw = 1;
constexpr int kLoopbackNone = 0, kDuplexFull = 1;
constexpr int kStpDisable = 0, kStpForward = 4;
// Bits 15, 11 and 9 of the IEEE MII control register. Reset and restart clear themselves in the
// PHY, while power-down stays until it is written back to 0.
constexpr uint16_t kMiiCtrlReset = 0x8000, kMiiCtrlPowerDown = 0x0800, kMiiCtrlRestartAn = 0x0200;
constexpr uint16_t kAuxShadowMisc = 0x2007, kAuxIsolate = 0x0020;
constexpr uint32_t kConfigSpeed = 1;
constexpr uint32_t kCounterDma = 1;        // SOC_COUNTER_F_DMA
constexpr int kCounterInterval = 1000000;  // COUNTER_INTERVAL, microseconds
constexpr uint32_t kPhyFlagsExternal = 0x1000;
// The switch API's master/slave values by the layer's index (auto, master, slave).
constexpr int kMasterValue[3] = {2, 1, 0};

bool phyInfo(int unit) {
    return unit >= 0 && unit < SOC_PHY_MAX_UNITS && phy_port_info[unit] != nullptr;
}
bool portInRange(int port) {
    return port >= 0 && port < SOC_PHY_MAX_PORTS;
}
bool unitPort(int unit, int port) {
    return soc_unit_valid(unit) && portInRange(port);
}

// A register of a port read and written whole (64 bits).
int regRead(int unit, soc_reg_t reg, int port, uint64_t *v) {
    return soc_reg_read(unit, reg, soc_reg_addr(unit, reg, port, 0), v);
}
int regWrite(int unit, soc_reg_t reg, int port, uint64_t v) {
    return soc_reg_write(unit, reg, soc_reg_addr(unit, reg, port, 0), v);
}

// An MII control value read, with bits set and cleared. The reset bit clears itself: read set,
// the PHY is still in a reset, and written back it would start another, which puts every register
// back to its default and loses the change.
uint16_t changedControl(uint16_t read, uint16_t set, uint16_t clear) {
    // The reset bit that was read is dropped before set is applied, so a reset asked for in set
    // still goes out. clear comes last and wins over set. Reading 0x9140 with set 0x0800 gives
    // 0x1940: the old reset is gone and power-down is added.
    return uint16_t(((read & ~kMiiCtrlReset) | set) & ~clear);
}

// The MII control register of the internal SerDes read, changed and written back: through block 0
// of its register blocks on a 10G port, as a plain MII register elsewhere.
int iphyControl(int unit, int port, const char *readText, uint16_t set, uint16_t clear) {
    // Both paths below read first and give up if that fails: ctrl would still be 0, and writing it
    // back would wipe the speed, duplex and autonegotiation bits. readText serves only the trace
    // of the plain path.
    if (!soc_unit_valid(unit)) return -1;
    const int addr = soc_phy_addr_int_of_port(unit, port);
    if (addr < 0) return -1;
    const uint8_t iphy = uint8_t(addr);
    uint16_t ctrl = 0;
    if (member(SOC_INFO(unit).xe, port)) {
        if (traced("diag_imiim_read( unit, iphy, BLK0, MII_CTRL_REG, &mii_ctrl)\n",
                   [&] { return diag_imiim_read(unit, iphy, 0, MII_CTRL_REG, &ctrl); }) < 0)
            return -1;
        ctrl = changedControl(ctrl, set, clear);
        return traced("diag_imiim_write(unit, iphy, BLK0, MII_CTRL_REG, mii_ctrl)\n",
                      [&] { return diag_imiim_write(unit, iphy, 0, MII_CTRL_REG, ctrl); });
    }
    if (traced(readText, [&] { return soc_miim_read(unit, iphy, MII_CTRL_REG, &ctrl); }) < 0)
        return -1;
    ctrl = changedControl(ctrl, set, clear);
    return traced("soc_miim_write(unit, iphy, MII_CTRL_REG, mii_ctrl)\n",
                  [&] { return soc_miim_write(unit, iphy, MII_CTRL_REG, ctrl); });
}

// The read and check steps of an inter-packet gap: "READ", "FIELD_GET", and on a change
// "FIELD_SET", "WRITE", the read again and a comparison. `shown` is what the final line prints.
struct IpgTexts {
    const char *read, *get, *set, *write, *line;
};
// Serves both for showing and for setting: with want 0 the field is only read and printed. A value
// that is already in place is not written again.
diagResult ipgStep(int unit, int port, soc_reg_t reg, soc_field_t field, int want,
                   const IpgTexts &t) {
    diagResult rv = DONE;
    uint64_t v = 0;
    uint32_t now = 0;
    // Refreshes v and now together. The first read and the check after a write both go through
    // here, so the line printed at the end shows what was read back and not what was wished for.
    auto readBack = [&] {
        step(&rv, t.read, [&] { return regRead(unit, reg, port, &v); });
        dswdiag::fieldStep(t.get, [&] { now = soc_reg64_field32_get(unit, reg, v, field); });
    };
    readBack();
    // No write follows a failed read, because v would then not hold the register's other fields.
    // With want 12 and 10 in the register, the field is replaced in v, the whole register is
    // written and then read again.
    if (want != 0 && uint32_t(want) != now && rv != FAILED) {
        dswdiag::fieldStep(t.set, [&] { soc_reg64_field32_set(unit, reg, &v, field, want); });
        step(&rv, t.write, [&] { return regWrite(unit, reg, port, v); });
        readBack();
        // The write may go through and the register still hold another value, if the chip does not
        // take the wanted one; that counts as a failure too.
        if (now != uint32_t(want)) rv = FAILED;
    }
    dswdiag::textf(t.line, unsigned(now));
    return rv;
}

// One register line of a dump and the line of one of its fields.
struct DumpRow {
    const char *name;
    soc_reg_t reg;
    soc_field_t field;  // -1: the register's line
};
// v carries over from row to row: a register row reads it, and the field rows below take their
// value out of it. A field row must therefore come after its own register's row, with no other
// register between.
void dumpRows(int unit, int port, const DumpRow *rows, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        const DumpRow &r = rows[i];
        if (r.field < 0) {
            v = 0;
            // An unreadable register is shown as 0, and so are its fields; the dump goes on with
            // the next row.
            if (regRead(unit, r.reg, port, &v) < 0) v = 0;
            dswdiag::textf("%20s = 0x%08x [%s]\n", r.name, unsigned(uint32_t(v)),
                           diag_bits32_str(uint32_t(v)));
        } else {
            const uint32_t f = soc_reg_field_valid(unit, r.reg, r.field)
                                   ? soc_reg64_field32_get(unit, r.reg, v, r.field)
                                   : 0;
            dswdiag::textf("%20s = 0x%08x (%s)\n", r.name, unsigned(f), "");
        }
    }
}

// Port -1 stands for the unit's whole port set, any other number for that single port. The unit
// must have been checked by the caller, as SOC_INFO is used without a test.
void counterBitmap(int unit, int port, pbmp_t *pbm) {
    if (port == -1)
        *pbm = SOC_INFO(unit).port.bitmap;
    else
        diag_pbmp_port(pbm, port);
}

void verboseText(const char *text) {
    if (diagDSWHooks.verbose) dswdiag::message(text, 0);
}

}  // namespace

// -1000 means that the port has no fixed speed here. It is the answer for an invalid unit too, and
// for a port with an external PHY, which is tested before the 10/100 case; diag_port_speed turns
// it into a stored 0.
int diag_port_default_speed(int unit, int port) {
    if (!soc_unit_valid(unit)) return -1000;
    const soc_info_t &si = SOC_INFO(unit);
    if (member(si.hg, port) || member(si.xe, port)) return 10000;
    if (diag_ext_phy(unit, port)) return -1000;
    if (diag_fe_phy_port(unit, port)) return 100;
    return -1000;
}

// A refused speed or a chip port of no board port is a failure (-1), not a pass.
int diag_port_speed(int unit, int port, int speed) {
    if (diagDSWHooks.verbose) dswdiag::textf("diag_port_speed (%d/%d) %d\n", unit, port, speed);
    if (!soc_unit_valid(unit)) return -1;
    const soc_info_t &si = SOC_INFO(unit);
    if (member(si.hg, port)) return 0;
    if (speed == -1) speed = diag_port_default_speed(unit, port);
    // Outside the 10G set the speed only goes into the port's configuration parameter, and success
    // is 1 here, not 0. A negative speed is stored as 0: -1 on a ge port with an external PHY
    // becomes -1000 by default and then 0.
    if (!member(si.xe, port))
        return config_param_dswport_set(kConfigSpeed, unit, port, speed < 0 ? 0 : speed) == 1 ? 1
                                                                                              : -1;
    const int addr = soc_phy_addr_int_of_port(unit, port);
    if (traced("diag_imiim_write(unit, phy_addr, 0x0340, 0x11, 0x0060)\n", [&] {
            return addr < 0 ? -1 : diag_imiim_write(unit, uint8_t(addr), 0x0340, 0x11, 0x0060);
        }) < 0)
        return -1;
    if (speed == 0) return 0;
    // On a 10G port a nonzero speed only decides that the port is set up; the value set is 10000
    // whatever was asked. Autonegotiation goes off first, then come speed and duplex, and the
    // first failure ends the sequence.
    if (traced("dsw_port_autoneg_set(unit, port, false)\n",
               [&] { return dsw_port_autoneg_set(unit, port, 0); }) < 0 ||
        traced("dsw_port_speed_set( unit, port, 10000)\n",
               [&] { return dsw_port_speed_set(unit, port, 10000); }) < 0 ||
        traced("dsw_port_duplex_set( unit, port, DSW_PORT_DUPLEX_FULL)\n",
               [&] { return dsw_port_duplex_set(unit, port, kDuplexFull); }) < 0)
        return -1;
    return 0;
}

int diag_port_forward(int unit, int port, uint8_t forward) {
    return traced("dsw_port_stp_set(unit, port, flag)\n", [&] {
        return dsw_port_stp_set(unit, port, forward ? kStpForward : kStpDisable);
    });
}

int diag_port_master(int unit, int port, int index) {
    // The check keeps the index inside kMasterValue, whose values run downwards: auto gives 2,
    // master 1 and slave 0.
    if (index < PORT_AUTO || index > PORT_SLAVE) return -1;
    return dsw_port_master_set(unit, port, kMasterValue[index]);
}

int diag_link_down(int unit, int port, uint8_t down) {
    // down forces the link to state 0; otherwise the force argument is 0, which lifts the forcing,
    // and the link argument is 0 in both cases.
    return _dsw_link_force(unit, port, down ? 1 : 0, 0);
}

// Acts only on ports of the ge set: 10G ports and others return DONE untouched. Each step runs
// even after a failed one, and rv collects the failures.
diagResult diag_port_link(int unit, int port, uint8_t up) {
    if (diagDSW_is_unit(unit, DSW_DEV_HMAC)) return SKIPPED;
    if (!soc_unit_valid(unit)) return FAILED;
    const soc_info_t &si = SOC_INFO(unit);
    if (member(si.xe, port)) {
        if (diagDSWHooks.startupPrint) dswdiag::message("Port Link for XE Ports TBD\n", 0);
        return DONE;
    }
    if (!member(si.ge, port)) return DONE;
    diagResult rv = DONE;
    const bool external = diag_ext_phy(unit, port) != 0, sfp = diag_sfp_port(unit, port) != 0;
    // The external PHY wins over the SFP module; a port with neither has only its SerDes, and no
    // power step is made for it.
    auto power = [&](bool on) {
        if (external)
            step(&rv, on ? "diag_phy_power(unit, port, true)" : "diag_phy_power(unit, port, false)",
                 [&] { return diag_phy_power(unit, port, on); });
        else if (sfp)
            step(&rv, on ? "diag_sfp_power(unit, port, true)" : "diag_sfp_power(unit, port, false)",
                 [&] { return diag_sfp_power(unit, port, on); });
    };
    // Going down, the SerDes reset is set last. Going up, it is lifted before the forced
    // link-down, so that the link is let go only after the PHY and the SerDes have been started.
    if (!up) {
        power(false);
        step(&rv, "diag_link_down( unit, port, true)",
             [&] { return diag_link_down(unit, port, 1); });
        step(&rv, "diag_iphy_reset(unit, port, true)",
             [&] { return diag_iphy_reset(unit, port, 1); });
        return rv;
    }
    power(true);
    step(&rv, "diag_iphy_reset(unit, port, false)", [&] { return diag_iphy_reset(unit, port, 0); });
    step(&rv, "diag_link_down( unit, port, false)", [&] { return diag_link_down(unit, port, 0); });
    return rv;
}

// During POST a request for links up still powers each SerDes but takes the external links down:
// with up 1 and postMode set, up && !post is false.
int diag_links(int unit, uint8_t up) {
    if (!soc_unit_valid(unit)) return -1;
    const bool post = diagDSWHooks.postMode != 0;
    if (diagDSWHooks.startupPrint) {
        if (up && post)
            dswdiag::textf("External Links DOWN for POST Unit %d\n", unit);
        else
            dswdiag::textf("External Links %s Unit %d\n", up ? "UP" : "DOWN", unit);
    }
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        // diag_port_link does not touch the SerDes power, so it is switched on here first. The
        // results are dropped: one failing port does not stop the others, and a valid unit answers
        // 0.
        if (up) (void)diag_iphy_power(unit, port, 1);
        (void)diag_port_link(unit, port, up && !post);
    }
    return 0;
}

// Powering down restarts autonegotiation on the way, so that the partner sees the link go.
int diag_phy_power(int unit, int port, uint8_t on) {
    const int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0) return -1;
    const uint8_t phy = uint8_t(addr);
    uint16_t ctrl = 0;
    auto write = [&] {
        return traced("soc_miim_write(unit, phy, MII_CTRL_REG, mii_ctrl)\n",
                      [&] { return soc_miim_write(unit, phy, MII_CTRL_REG, ctrl); });
    };
    if (traced("soc_miim_read(unit, phy, MII_CTRL_REG, &mii_ctrl)\n",
               [&] { return soc_miim_read(unit, phy, MII_CTRL_REG, &ctrl); }) < 0)
        return -1;
    if (on) {
        ctrl = changedControl(ctrl, 0, kMiiCtrlPowerDown);
        return write();
    }
    // From 0x1140 the first write is 0x1b40, power-down with restart, and the second 0x1940,
    // power-down alone. Powering up needs only one write, from 0x1940 back to 0x1140.
    ctrl = changedControl(ctrl, kMiiCtrlPowerDown | kMiiCtrlRestartAn, 0);
    if (write() < 0) return -1;
    ctrl = uint16_t(ctrl & ~kMiiCtrlRestartAn);
    return write();
}

int diag_sfp_power(int, int, uint8_t) {
    return 0;
}

int diag_phy_isolate(int unit, int port, uint8_t on) {
    const int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0) return -1;
    const uint8_t phy = uint8_t(addr);
    uint16_t val = 0;
    // The write selects what the read after it returns, so nothing may access this register
    // between the two; 0x2007 is the value shadowSelect gives for shadow 2.
    if (traced("soc_miim_write(unit, phy, MII_AUX_CTRL_REG, 0x2007)\n",
               [&] { return soc_miim_write(unit, phy, MII_AUX_CTRL_REG, kAuxShadowMisc); }) < 0 ||
        traced("soc_miim_read( unit, phy, MII_AUX_CTRL_REG, &val)\n",
               [&] { return soc_miim_read(unit, phy, MII_AUX_CTRL_REG, &val); }) < 0)
        return -1;
    val = on ? uint16_t(val | kAuxIsolate) : uint16_t(val & ~kAuxIsolate);
    return traced("soc_miim_write(unit, phy, MII_AUX_CTRL_REG, val)\n",
                  [&] { return soc_miim_write(unit, phy, MII_AUX_CTRL_REG, val); });
}

// The last two arguments of iphyControl are the bits to set and to clear. Taking the SerDes out of
// reset writes the register back with bit 15 at 0 and the other bits as read.
int diag_iphy_reset(int unit, int port, uint8_t reset) {
    return iphyControl(unit, port, "soc_miim_read(unit, iphy, MII_CTRL_REG, &mii_ctrl)\n",
                       reset ? kMiiCtrlReset : 0, reset ? 0 : kMiiCtrlReset);
}

// Power is the inverse of the power-down bit 0x0800: on clears it and off sets it.
int diag_iphy_power(int unit, int port, uint8_t on) {
    return iphyControl(unit, port, "soc_miim_read( unit, iphy, MII_CTRL_REG, &mii_ctrl)\n",
                       on ? 0 : kMiiCtrlPowerDown, on ? kMiiCtrlPowerDown : 0);
}

int diag_phy_init(int unit, int port) {
    // An SFP module is taken out of its PHY loopback first; the result of that is not looked at,
    // and the driver's initialisation follows anyway.
    if (diag_sfp_port(unit, port)) diag_sfp_ext_lb_set(unit, port, 0);
    phy_driver_t *pd = nullptr;
    ZVdiagGetPHYD(unit, port, &pd);
    // A missing driver counts as a failure and leaves here, which is why pd can be used without a
    // null test further down.
    if (traced("PHY_INIT(phyd, unit, port)\n", [&] {
            return pd == nullptr || pd->pd_init == nullptr ? -1 : pd->pd_init(unit, port);
        }) < 0)
        return -1;
    // 10/100 ports also have their link read once after the initialisation. The state itself is
    // dropped; only whether the query works counts.
    if (!diag_fe_phy_port(unit, port)) return 0;
    int up = 0;
    return traced("PHY_LINK_GET(phyd, unit, port, &up)\n", [&] {
        return pd->pd_link_get == nullptr ? -1 : pd->pd_link_get(unit, port, &up);
    });
}

int diag_mac_init(int unit, int port) {
    const mac_driver_t *md = nullptr;
    ZVdiagGetMACD(unit, port, &md);
    return traced("MAC_INIT(macd, unit, port)\n", [&] {
        return md == nullptr || md->md_init == nullptr ? -1 : md->md_init(unit, port);
    });
}

int diag_ge_regs(int unit, int port, const char *title) {
    // RXEN0 and TXEN0 must stay below GMACC1, and IPGT below GMACC2, since dumpRows takes fields
    // out of the register it read last.
    static constexpr DumpRow kRows[] = {
        {"GMACC0", GMACC0r, -1},
        {"GMACC1", GMACC1r, -1},
        {"RXEN0", GMACC1r, RXEN0f},
        {"TXEN0", GMACC1r, TXEN0f},
        {"GMACC2", GMACC2r, -1},
        {"IPGT", GMACC2r, IPGTf},
        {"GPORT_RSV_MASK", GPORT_RSV_MASKr, -1},
        {"GPORT_STAT_UPDATE_MASK", GPORT_STAT_UPDATE_MASKr, -1},
        {"GPORT_CNTMAXSIZE", GPORT_CNTMAXSIZEr, -1},
        {"MAXFR", MAXFRr, -1},
    };
    if (title != nullptr) dswdiag::message(title, 0);
    dswdiag::message(" GE Registers\n", 0);
    if (dswdiag::zedovira(unit)) dumpRows(unit, port, kRows, int(sizeof kRows / sizeof kRows[0]));
    return 0;
}

int diag_xe_regs(int unit, int port, const char *title) {
    static constexpr DumpRow kRows[] = {
        {"MAC_CTRL", MAC_CTRLr, -1},           {"MAC_XGXS_CTRL", MAC_XGXS_CTRLr, -1},
        {"MAC_XGXS_STAT", MAC_XGXS_STATr, -1}, {"MAC_TXCTRL", MAC_TXCTRLr, -1},
        {"MAC_RXCTRL", MAC_RXCTRLr, -1},       {"MAC_CNTMAXSZ", MAC_CNTMAXSZr, -1},
        {"MAC_TXMAXSZ", MAC_TXMAXSZr, -1},     {"MAC_RXMAXSZ", MAC_RXMAXSZr, -1},
    };
    if (title != nullptr) dswdiag::message(title, 0);
    dswdiag::message("\nXE Registers\n", 0);
    dumpRows(unit, port, kRows, int(sizeof kRows / sizeof kRows[0]));
    uint64_t v = 0;
    // AVGIPG needs its own read of MAC_TXCTRL: a field row at the end of the table would be taken
    // out of MAC_RXMAXSZ, the last register there.
    if (regRead(unit, MAC_TXCTRLr, port, &v) < 0) v = 0;
    const uint32_t f = soc_reg_field_valid(unit, MAC_TXCTRLr, AVGIPGf)
                           ? soc_reg64_field32_get(unit, MAC_TXCTRLr, v, AVGIPGf)
                           : 0;
    dswdiag::textf("%20s = 0x%08x (%s)\n", "AVGIPG", unsigned(f), "");
    return 0;
}

diagResult diagDSW_port_speed(int unit, int port, int speed) {
    const int rv = diag_port_speed(unit, port, speed);
    if (diagDSWHooks.verbose) diagDSW_port_info(unit, port, nullptr, nullptr);
    return wrap(rv);
}

diagResult diagDSW_port_enable(int unit, int port, uint8_t enable) {
    return wrap(dsw_port_enable_set(unit, port, enable));
}

diagResult diagDSW_link_force(int unit, int port, uint8_t force, uint8_t link) {
    return wrap(_dsw_link_force(unit, port, force, link));
}

diagResult diagDSW_port_link(int unit, int port, uint8_t up) {
    return diag_port_link(unit, port, up);
}

diagResult diagDSW_port_link_get(int unit, int port, int *link) {
    int up = 0;
    if (dsw_port_link_status_get(unit, port, &up) < 0) return FAILED;
    if (link != nullptr) *link = up;
    return PASSED;
}

diagResult diagDSW_unit_forward(int unit, uint8_t forward) {
    diagResult rv = DONE;
    if (!soc_unit_valid(unit)) return FAILED;
    const soc_ptype_t &front = SOC_INFO(unit).port;
    // The ports are enabled in both cases, also when forward is 0: only the spanning tree state
    // differs. A failing port does not stop the loop.
    for (int i = 0; i < front.num; ++i) {
        const int port = front.port[i];
        step(&rv, "diag_port_forward(unit, port, forward)",
             [&] { return diag_port_forward(unit, port, forward); });
        step(&rv, "dsw_port_enable_set(unit, port, true)",
             [&] { return dsw_port_enable_set(unit, port, 1); });
    }
    return rv;
}

diagResult diagDSW_port_forward(int unit, int port, uint8_t forward) {
    return wrap(diag_port_forward(unit, port, forward));
}

diagResult diagDSW_port_master(int unit, int port, int index) {
    return wrap(diag_port_master(unit, port, index));
}

diagResult diagDSW_port_txrx(int unit, int port, int txPause, int rxPause) {
    // This is flow control, the pause frames in each direction, not the transmitter and receiver
    // themselves.
    return wrap(dsw_port_pause_set(unit, port, txPause, rxPause));
}

diagResult diagDSW_phy_init(int unit, int port) {
    if (!diag_ext_phy(unit, port) && !diag_sfp_port(unit, port)) return DONE;
    return wrap(diag_phy_init(unit, port));
}

diagResult diagDSW_phy_power(int unit, int port, uint8_t on) {
    if (diag_ext_phy(unit, port)) return wrap(diag_phy_power(unit, port, on));
    if (diag_sfp_port(unit, port)) return wrap(diag_sfp_power(unit, port, on));
    return DONE;
}

diagResult diagDSW_phy_isolate(int unit, int port, uint8_t on) {
    if (!diag_ext_phy(unit, port)) return DONE;
    return wrap(diag_phy_isolate(unit, port, on));
}

diagResult diagDSW_mac_init(int unit, int port) {
    return wrap(diag_mac_init(unit, port));
}

diagResult diagDSW_iphy_reset(int unit, int port, uint8_t reset) {
    return wrap(diag_iphy_reset(unit, port, reset));
}

diagResult diagDSW_iphy_power(int unit, int port, uint8_t on) {
    return wrap(diag_iphy_power(unit, port, on));
}

int diagDSW_port_regs(int unit, int port, const char *title) {
    if (!soc_unit_valid(unit)) return 0;
    const soc_info_t &si = SOC_INFO(unit);
    if (member(si.ge, port)) return diag_ge_regs(unit, port, title);
    if (member(si.xe, port)) return diag_xe_regs(unit, port, title);
    if (member(si.hg, port)) return diag_hg_port_regs(unit, port, title);
    return 0;
}

diagResult diagDSW_port_xe_avgipg(int unit, int port, int avgipg) {
    return ipgStep(unit, port, MAC_TXCTRLr, AVGIPGf, avgipg,
                   {"READ_MAC_TXCTRLr(unit, port, &tx_ctrl)",
                    "FIELD_GET(unit, MAC_TXCTRLr, AVGIPGf, tx_ctrl, i)",
                    "FIELD_SET(unit, MAC_TXCTRLr, AVGIPGf, &tx_ctrl, avgipg)",
                    "WRITE_MAC_TXCTRLr(unit, port, tx_ctrl)", "MAC_TXCTRL.AVGIPG = 0x%02x\n"});
}

diagResult diagDSW_port_ge_ipgt(int unit, int port, int ipgt) {
    return ipgStep(
        unit, port, GMACC2r, IPGTf, ipgt,
        {"READ_GMACC2r(unit, port, &gmacc2)", "FIELD_GET(unit, GMACC2r, IPGTf, gmacc2, i)",
         "soc_reg64_field32_set(unit, GMACC2r, &gmacc2, IPGTf, ipgt)",
         "WRITE_GMACC2r(unit, port, gmacc2)", "GMACC2.IPGT = 0x%02x\n"});
}

diagResult diagDSW_port_fe_ipgt(int unit, int port, int ipgt, int ipgr1, int ipgr2) {
    if (dswdiag::zedovira(unit)) return DONE;
    diagResult rv = ipgStep(
        unit, port, GTH_FE_IPGTr, IPGTf, ipgt,
        {"READ_GTH_FE_IPGTr(unit, port, &v32)", "FIELD_GET(unit, GTH_FE_IPGTr, IPGTf, v32, i)",
         "soc_reg_field_set(unit, GTH_FE_IPGTr, &v32, IPGTf, ipgt)",
         "WRITE_GTH_FE_IPGTr(unit, port, v32)", "    GTH_FE_IPGT.IPGT  = 0x%02x\n"});
    uint64_t v = 0;
    step(&rv, "READ_GTH_FE_IPGRr(unit, port, &v32)",
         [&] { return regRead(unit, GTH_FE_IPGRr, port, &v); });
    bool changed = false;
    // ipgt switches the writing for all three fields: at 0 nothing is changed and ipgr1 and ipgr2
    // are ignored; otherwise both are taken as given, even a 0. If IPGR1 already matches and IPGR2
    // differs, only IPGR2 is replaced in v.
    if (ipgt != 0) {
        for (auto [field, want] : {std::pair{IPGR1f, ipgr1}, std::pair{IPGR2f, ipgr2}}) {
            if (soc_reg64_field32_get(unit, GTH_FE_IPGRr, v, field) == uint32_t(want)) continue;
            soc_reg64_field32_set(unit, GTH_FE_IPGRr, &v, field, want);
            changed = true;
        }
    }
    // One write carries both fields. The read back puts the chip's values into the lines printed
    // below, but unlike in ipgStep they are not compared with the wanted ones.
    if (changed) {
        step(&rv, "WRITE_GTH_FE_IPGRr(unit, port, v32)",
             [&] { return regWrite(unit, GTH_FE_IPGRr, port, v); });
        step(&rv, "READ_GTH_FE_IPGRr(unit, port, &v32)",
             [&] { return regRead(unit, GTH_FE_IPGRr, port, &v); });
    }
    dswdiag::textf("    GTH_FE_IPGR.IPGR1f = 0x%02x\n",
                   unsigned(soc_reg64_field32_get(unit, GTH_FE_IPGRr, v, IPGR1f)));
    dswdiag::textf("    GTH_FE_IPGR.IPGR2f = 0x%02x\n",
                   unsigned(soc_reg64_field32_get(unit, GTH_FE_IPGRr, v, IPGR2f)));
    return rv;
}

diagResult diagDSW_counter_start(int unit, int port) {
    if (!soc_unit_valid(unit)) return FAILED;
    diagResult rv = DONE;
    pbmp_t pbm;
    counterBitmap(unit, port, &pbm);
    step(&rv, "soc_counter_start(unit, SOC_COUNTER_F_DMA, COUNTER_INTERVAL, pbm)",
         [&] { return soc_counter_start(unit, kCounterDma, kCounterInterval, pbm); });
    verboseText("Statistics Counters Started.\n");
    return rv;
}

diagResult diagDSW_counter_stop(int unit) {
    // An interval of 0 marks a collection that is not running, so a second stop does nothing and
    // returns DONE; an invalid unit is treated the same way.
    if (!soc_unit_valid(unit) || SOC_CONTROL(unit)->counter_interval == 0) {
        verboseText("Statistics Counters Already Stopped.\n");
        return DONE;
    }
    diagResult rv = DONE;
    // The sync comes before the stop, while the collection is still running; its result is not
    // used.
    soc_counter_sync(unit);
    step(&rv, "soc_counter_stop(unit)", [&] { return soc_counter_stop(unit); });
    verboseText("Statistics Counters Stopped.\n");
    return rv;
}

diagResult diagDSW_counter_clear(int unit, int port) {
    if (!soc_unit_valid(unit)) return FAILED;
    diagResult rv = DONE;
    pbmp_t pbm;
    counterBitmap(unit, port, &pbm);
    step(&rv, "soc_counter_set32_by_port(unit, pbm, 0)",
         [&] { return soc_counter_set32_by_port(unit, pbm, 0); });
    verboseText("Statistics Counters Cleared.\n");
    return rv;
}

diagResult diagDSW_port_init(int unit, int port, int speed, uint8_t phyInit) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    if (!unitPort(unit, port)) return DONE;
    diagResult rv = DONE;
    const soc_info_t &si = SOC_INFO(unit);
    const bool xe = member(si.xe, port), ge = member(si.ge, port), fe = member(si.fe, port),
               hg = member(si.hg, port);
    // The lambdas share rv by reference: a failed step is noted there and the sequence goes on, so
    // a port is set up as far as it can be.
    auto enable = [&] {
        step(&rv, "dsw_port_enable_set( unit, port, true)",
             [&] { return dsw_port_enable_set(unit, port, 1); });
    };
    auto linkscan = [&](bool sw) {
        step(&rv,
             sw ? "dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_SW)"
                : "dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
             [&] { return dsw_port_linkscan_set(unit, port, sw ? kLinkscanSw : kLinkscanNone); });
    };
    auto noLoopback = [&] {
        step(&rv, "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
             [&] { return dsw_port_loopback_set(unit, port, kLoopbackNone); });
    };
    auto pause = [&](int on) {
        step(&rv,
             on ? "dsw_port_pause_set( unit, port, 1, 1)" : "dsw_port_pause_set( unit, port, 0, 0)",
             [&] { return dsw_port_pause_set(unit, port, on, on); });
    };
    auto forward = [&] {
        step(&rv, "diag_port_forward( unit, port, true)",
             [&] { return diag_port_forward(unit, port, 1); });
    };
    // Ports of the hg set take this short path without PHY, SerDes power or speed steps:
    // autonegotiation off, full duplex, pause off. A port in none of the four sets is left alone.
    if (!xe && !ge && !fe) {
        if (!hg) return DONE;
        enable();
        noLoopback();
        linkscan(true);
        step(&rv, "dsw_port_autoneg_set( unit, port, false)",
             [&] { return dsw_port_autoneg_set(unit, port, 0); });
        step(&rv, "dsw_port_duplex_set( unit, port, DSW_PORT_DUPLEX_FULL)",
             [&] { return dsw_port_duplex_set(unit, port, kDuplexFull); });
        pause(0);
        forward();
        enable();
        if (diagDSWHooks.startupPrint) diagDSW_port_info(unit, port, nullptr, nullptr);
        return rv;
    }
    const bool external = diag_ext_phy(unit, port) != 0;
    // The SerDes gets power before the other steps, as diag_port_speed writes to one of its
    // registers on a 10G port.
    step(&rv, "diag_iphy_power( unit, port, true)", [&] { return diag_iphy_power(unit, port, 1); });
    enable();
    // Linkscan stays off while the port is being set up and comes back in software mode near the
    // end, so that the scan does not react to link changes made in between.
    linkscan(false);
    // phyInit 0 leaves the PHY as it is. A 10G port is initialised only with an external PHY; for
    // the others a 10/100 port or an SFP module is enough.
    if (xe) {
        if (phyInit && external)
            step(&rv, "diag_phy_init(unit, port)", [&] { return diag_phy_init(unit, port); });
    } else if (phyInit && (fe || external || diag_sfp_port(unit, port))) {
        step(&rv, "diag_phy_init( unit, port)", [&] { return diag_phy_init(unit, port); });
    }
    noLoopback();
    // A speed of -1 asks for the port's default, which diag_port_speed looks up by the port's
    // type.
    step(&rv, "diag_port_speed( unit, port, speed)",
         [&] { return diag_port_speed(unit, port, speed); });
    if (xe) {
        forward();
    } else {
        // Pause both ways behind an external PHY and on 10/100 ports; off behind the SerDes only.
        pause(fe || external ? 1 : 0);
        forward();
    }
    linkscan(true);
    enable();
    // Lifts a link-down forced earlier, for instance by diag_port_link, once the port is set up
    // and enabled.
    step(&rv, "diag_link_down( unit, port, false)", [&] { return diag_link_down(unit, port, 0); });
    if (diagDSWHooks.startupPrint) diagDSW_port_info(unit, port, nullptr, nullptr);
    return rv;
}

diagResult diagDSW_port_dead(int unit, int port) {
    if (unit == DSW_ABSENT_UNIT || !unitPort(unit, port)) return SKIPPED;
    diagResult rv = DONE;
    const soc_info_t &si = SOC_INFO(unit);
    auto disable = [&] {
        step(&rv, "dsw_port_enable_set( unit, port, false)",
             [&] { return dsw_port_enable_set(unit, port, 0); });
    };
    auto noScan = [&] {
        step(&rv, "dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
             [&] { return dsw_port_linkscan_set(unit, port, kLinkscanNone); });
    };
    // Ports of the hg set only lose their linkscan and are disabled; loopback, spanning tree state
    // and counters stay as they are.
    if (member(si.hg, port)) {
        noScan();
        disable();
        return rv;
    }
    if (!member(si.ether, port)) {
        if (diagDSWHooks.startupPrint) diagDSW_port_info(unit, port, nullptr, nullptr);
        return SKIPPED;
    }
    disable();
    noScan();
    step(&rv, "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
         [&] { return dsw_port_loopback_set(unit, port, kLoopbackNone); });
    step(&rv, "dsw_port_stp_set( unit, port, DSW_STG_STP_DISABLE)",
         [&] { return dsw_port_stp_set(unit, port, kStpDisable); });
    // Disabled a second time after the loopback and spanning tree changes, so the port ends up off
    // whatever they did. The counters are cleared only after that, so traffic from before does not
    // remain in them.
    disable();
    step(&rv, "dsw_stat_clear( unit, port)", [&] { return dsw_stat_clear(unit, port); });
    return rv;
}

int diag_port_reinit(int unit, int port) {
    if (diagDSWHooks.verbose) dswdiag::textf("# Re-Init (%d/%2d)\n", unit, port);
    // Only the DSW_DEV_BRAD unit goes on; the others answer 0 with nothing done.
    if (diagDSW_is_unit(unit, DSW_DEV_GEA1) || diagDSW_is_unit(unit, DSW_DEV_HMAC) ||
        diagDSW_is_unit(unit, DSW_DEV_FIRE) || !diagDSW_is_unit(unit, DSW_DEV_BRAD))
        return 0;
    uint8_t address;
    // The port number also selects the address: 2 and 17 get their PHY at 6 and 5, while -2 and
    // -17 mean the same ports with the PHY at 21. Any other port is refused with -1.
    switch (port) {
        case -2:
            port = 2;
            address = 21;
            break;
        case -17:
            port = 17;
            address = 21;
            break;
        case 2:
            address = 6;
            break;
        case 17:
            address = 5;
            break;
        default:
            return -1;
    }
    // Must run before the probe, so that the new address is already recorded when the probe looks
    // for the port's PHYs.
    diag_phy_map_port(unit, port, address);
    phy_ctrl_t ext{}, in{};
    if (traced("soc_phy_probe(unit, port, &ext_pc, &int_pc)\n",
               [&] { return soc_phy_probe(unit, port, &ext, &in); }) < 0)
        return -1;
    // The flags are read after the probe and pick which of the two probed drivers is recorded and
    // initialised. Without PHY information for the unit the internal one is taken.
    const bool external =
        phyInfo(unit) && (phy_port_info[unit][port].phy_flags & kPhyFlagsExternal);
    phy_driver_t *pd = external ? ext.pd : in.pd;
    ZVdiagSetPHYD(unit, port, pd, external ? 1 : 0);
    return traced(
        external ? "PHY_INIT(ext_pc.pd, unit, port)\n" : "PHY_INIT(int_pc.pd, unit, port)\n",
        [&] { return pd == nullptr || pd->pd_init == nullptr ? -1 : pd->pd_init(unit, port); });
}

diagResult diagDSW_port_reinit(int unit, int port) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    diagResult rv = DONE;
    step(&rv, "diag_port_reinit(unit, port)", [&] { return diag_port_reinit(unit, port); });
    step(&rv, "diag_iphy_power( unit, port, true)", [&] { return diag_iphy_power(unit, port, 1); });
    step(&rv, "diag_port_link( unit, port, true)", [&] { return diag_port_link(unit, port, 1); });
    return rv;
}

diagResult diagDSW_phy_data(int unit, int port, uint8_t *phyAddr, uint8_t *intAddr,
                            uint8_t *phyKind, const char **phyName) {
    // Returns DONE without filling anything in, so a caller that cannot rule this out must preset
    // its variables.
    if (!phyInfo(unit) || !portInRange(port)) return DONE;
    const soc_phy_info_t &pi = phy_port_info[unit][port];
    if (phyAddr != nullptr) *phyAddr = pi.phy_addr;
    if (intAddr != nullptr) *intAddr = pi.phy_addr_int;
    // The kind of the recorded model number (bits 4-9 of identifier register 3), by the
    // layer's own model table.
    if (phyKind != nullptr) *phyKind = uint8_t(diag_phy_model_kind(pi.phy_id1 >> 4 & 0x3f));
    if (phyName != nullptr) *phyName = pi.phy_name != nullptr ? pi.phy_name : "";
    return DONE;
}

diagResult diagDSW_phy_reg_set(int unit, int port, uint8_t reg, uint8_t shadow, uint16_t value) {
    if (!diag_ext_phy(unit, port) || !phyInfo(unit) || !portInRange(port)) return SKIPPED;
    const uint8_t addr = uint8_t(soc_phy_addr_of_port(unit, port));
    uint16_t word = value;
    if (reg == kShadowMisc) {
        // Bit 15 marks a write, the shadow number goes into bits 14-10 and ten bits of data
        // remain: shadow 5 with 0x001e gives 0x941e. Higher bits of value are cut off.
        word = uint16_t(0x8000 | ((shadow << 10) & 0x7FFF) | (value & 0x3FF));
    } else if (reg == kShadowAux) {
        // For writing, the shadow of 0x18 is named in the low three bits, not in bits 14-12 as for
        // reading: 0x0420 for shadow 2 goes out as 0x0422.
        word = uint16_t((value & ~0x7) | (shadow & 0x7));
        // Shadow 7 gets bit 15 as well: 0x0100 goes out as 0x8107.
        if (shadow == 7) word |= 0x8000;
    }
    diagResult rv = DONE;
    return step(&rv, "soc_miim_write(unit, phy_addr, reg, wval)",
                [&] { return soc_miim_write(unit, addr, reg, word); });
}
