// The gigabit SerDes run through the MAC's own registers (table phy_serdes_ge, "Assumed
// SERDES"): no link bit, a software machine per port that each link, autonegotiation or partner
// query moves one step, with hold times in whole seconds.
#include <cstring>
#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// Works out a link state for gigabit ports from the sync and autonegotiation bits in the MAC's
// registers. Each port has an entry in serdes_state, and _phy_serdes_link moves it forward, so a
// port that nobody queries stays where it is. Init, enable and the speed, duplex and
// autonegotiation setters end in _phy_serdes_reset, which raises both reset bits and enters
// serRESET. Later queries lower the bits and walk through serDOWN and serSYNCOK to serUP, by way
// of serAN when autonegotiation is on. Init or enable has to come first, since only a forced reset
// creates the array or wakes a disabled port.
constexpr uint32_t kTrace = 0x110000;  // link and verbose
// Times are whole seconds, so the real wait lies between one and two seconds, depending on where
// in a second the state was entered.
constexpr uint32_t kHold = 2;          // seconds a reset and a new sync are held
// If soc_info_t::chip has any of these bits, init leaves ECMDTf as it finds it.
constexpr uint32_t kChipFlagsNoEcmdt = 0x3ff374;

// serDISABLED must stay 0, because a freshly zeroed array has to mean that all ports are disabled.
// The values also index serdes_state_desc, so both lists must keep the same order.
enum serdes_state_t { serDISABLED, serRESET, serDOWN, serSYNCOK, serAN, serUP };

const char *const serdes_state_desc[] = {"serDISABLED", "serRESET", "serDOWN",
                                         "serSYNCOK",   "serAN",    "serUP"};

struct serdes_port_state {
    int state;
    // The sal_time() of the last enter(), from which held() measures.
    uint32_t state_entered;
};

}  // namespace

// One array of the chip's ports per unit, made by the first reset of any of its ports.
serdes_port_state *serdes_state[SOC_MAX_NUM_DEVICES];

namespace {

serdes_port_state *states(int unit) {
    return serdes_state[unit];
}

// A unit without an array counts as disabled, so this can be asked before any reset; the null test
// must come first.
bool disabled(int unit, int port) {
    return states(unit) == nullptr || states(unit)[port].state == serDISABLED;
}

// A register of the port read, fields set, written back.
struct Fields {
    soc_field_t f;
    uint32_t v;
};
// Keeps the fields that are not listed, unlike put().
int modify(int unit, soc_reg_t reg, int port, std::initializer_list<Fields> fields) {
    const uint32_t addr = soc_reg_addr(unit, reg, port, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    for (const Fields &f : fields) soc_reg_field_set(unit, reg, &v, f.f, f.v);
    return soc_reg32_write(unit, addr, v);
}
// Builds the word from zero without reading the register, so each field not listed is written as
// 0. An empty list clears the whole register.
int put(int unit, soc_reg_t reg, int port, std::initializer_list<Fields> fields) {
    uint32_t v = 0;
    for (const Fields &f : fields) soc_reg_field_set(unit, reg, &v, f.f, f.v);
    return soc_reg32_write(unit, soc_reg_addr(unit, reg, port, 0), v);
}
int read(int unit, soc_reg_t reg, int port, uint32_t *v) {
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), v);
}

// Needs the unit's array to exist. The trace comes before the assignment because it prints the old
// state. Entering the current state again still restarts its time.
void enter(int unit, int port, int state, const char *reason) {
    serdes_port_state &s = states(unit)[port];
    soc_cm_debug(kTrace, "Unit %d Port %s Serdes State %s --> %s (%s)\n", unit,
                 SOC_PORT_NAME(unit, port), serdes_state_desc[s.state], serdes_state_desc[state],
                 reason);
    s.state = state;
    s.state_entered = sal_time();
}

bool held(int unit, int port) {
    // A state entered at second 100 is held at 100 and 101 and free at 102.
    return sal_time() - states(unit)[port].state_entered < kHold;
}

// Without force a disabled port is left alone and the call succeeds, so changing a setting never
// enables a port. With force the port is started whatever its state.
int _phy_serdes_reset(int unit, int port, int force) {
    if (!force && disabled(unit, port)) return SOC_E_NONE;
    // Only a forced call gets this far without an array, as disabled() is true for a null one.
    if (states(unit) == nullptr) {
        const size_t bytes = sizeof(serdes_port_state) * SOC_MAX_NUM_PORTS;
        serdes_state[unit] = static_cast<serdes_port_state *>(sal_alloc(bytes, "serdes_state"));
        if (serdes_state[unit] == nullptr) return SOC_E_MEMORY;
        std::memset(serdes_state[unit], 0, bytes);
    }
    // Both bits stay up until a query finds the hold time over. If this write fails, the state is
    // unchanged.
    SOC_IF_ERROR_RETURN(modify(unit, GPCSCr, port, {{DTRDf, 1}, {DRRDf, 1}}));
    enter(unit, port, serRESET, "Reset");
    return SOC_E_NONE;
}

// Resets a port left in serUP, with its reason traced.
int reset_up(int unit, int port, const char *reason) {
    soc_cm_debug(kTrace, "Unit %d Port %s Serdes RESET (%s)\n", unit, SOC_PORT_NAME(unit, port),
                 reason);
    // Force is not needed, because a port in serUP is not disabled.
    return _phy_serdes_reset(unit, port, 0);
}

// Samples the registers, moves the port's machine, then reports the new state; any of the three
// result pointers may be null. Without autonegotiation, a port reset at second 100 with steady
// sync reaches serSYNCOK in a query at 102 and serUP in one at 104. With autonegotiation the query
// at 104 enters serAN, and a further one is needed for serUP.
int _phy_serdes_link(int unit, int port, int *link, int *an, int *an_done) {
    uint32_t anstt = 0, anctl = 0;
    SOC_IF_ERROR_RETURN(read(unit, ANSTTr, port, &anstt));
    SOC_IF_ERROR_RETURN(read(unit, ANCTLr, port, &anctl));
    const uint32_t sync = soc_reg_field_get(unit, ANSTTr, anstt, SYNCOKf);
    const uint32_t cplt = soc_reg_field_get(unit, ANSTTr, anstt, ANCPLTf);
    const uint32_t anen = soc_reg_field_get(unit, ANCTLr, anctl, ANENf);
    // Without an array there is no machine to move: link and an_done read 0, while an still shows
    // ANENf.
    if (states(unit) != nullptr) {
        serdes_port_state &s = states(unit)[port];
        switch (s.state) {
            case serRESET: {
                if (held(unit, port)) break;
                uint32_t v = 0;
                SOC_IF_ERROR_RETURN(read(unit, GPCSCr, port, &v));
                enter(unit, port, serDOWN, "Reset Complete");
                // The word just read is changed in place, so loopback and the other GPCSC settings
                // survive the end of the reset.
                soc_reg_field_set(unit, GPCSCr, &v, DTRDf, 0);
                soc_reg_field_set(unit, GPCSCr, &v, DRRDf, 0);
                SOC_IF_ERROR_RETURN(soc_reg32_write(unit, soc_reg_addr(unit, GPCSCr, port, 0), v));
            }
                // Goes on to the serDOWN test with the sync bit sampled at the top, so a single
                // query can pass from serRESET to serSYNCOK.
                [[fallthrough]];
            case serDOWN:
                if (!sync) break;
                enter(unit, port, serSYNCOK, "Sync OK detected");
                break;  // a new sync is held first
            case serSYNCOK:
                // Losing sync during the hold goes back to serDOWN, so the next sync has to last
                // the full hold again. Sync is seen only at queries.
                if (!sync) {
                    enter(unit, port, serDOWN, "SYNCOK lost");
                } else if (!held(unit, port)) {
                    enter(unit, port, anen ? serAN : serUP,
                          anen ? "SYNCOK stable, AN" : "SYNCOK stable, no AN");
                }
                break;
            case serAN: {
                // The way out is through serDOWN, not straight to serUP, so a port whose
                // autonegotiation was turned off passes the sync hold again.
                if (!anen) {
                    enter(unit, port, serDOWN, "AN disabled");
                    break;
                }
                if (!sync) {
                    enter(unit, port, serDOWN, "SYNCOK lost");
                    break;
                }
                if (!cplt) break;
                uint32_t lpa = 0;
                SOC_IF_ERROR_RETURN(read(unit, ANLPAr, port, &lpa));
                // Negotiation finished but the partner's word carries an error. RSTANf is pulsed
                // with ANENf kept on to negotiate again, and the port stays in serAN with its link
                // reported down.
                if (soc_reg_field_get(unit, ANLPAr, lpa, LPANERRf)) {
                    SOC_IF_ERROR_RETURN(put(unit, ANCTLr, port, {{ANENf, 1}, {RSTANf, 1}}));
                    SOC_IF_ERROR_RETURN(put(unit, ANCTLr, port, {{ANENf, 1}, {RSTANf, 0}}));
                    enter(unit, port, serAN, "Remote Fault");
                } else {
                    enter(unit, port, serUP, "AN Complete");
                }
                break;
            }
            case serUP:
                if (!sync) {
                    // The reset enters serRESET, so this same query already reports the link as
                    // down.
                    SOC_IF_ERROR_RETURN(reset_up(unit, port, "SYNCOK lost"));
                } else if (anen && !cplt) {
                    SOC_IF_ERROR_RETURN(reset_up(unit, port, "AN-DONE lost"));
                }
                break;
            default:
                break;
        }
    }
    // Taken after the step, so a query that completes the walk reports the link at once. an_done
    // follows serUP and not ANCPLTf, so it is also 1 on a port that came up without
    // autonegotiation.
    const bool up = states(unit) != nullptr && states(unit)[port].state == serUP;
    if (link != nullptr) *link = up ? 1 : 0;
    if (an != nullptr) *an = int(anen);
    if (an_done != nullptr) *an_done = up ? 1 : 0;
    return SOC_E_NONE;
}

// Serves gigabit ports only. It prepares GPCSC in one write, clears the negotiation registers, and
// leaves the start of the machine to the reset at the end.
int phy_serdes_init(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    if (!soc_pbmp_member(si.ge.bitmap, port)) return SOC_E_UNAVAIL;
    const uint32_t addr = soc_reg_addr(unit, GPCSCr, port, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    soc_reg_field_set(unit, GPCSCr, &v, AUTOSf, 0);
    soc_reg_field_set(unit, GPCSCr, &v, DRRDf, 0);
    soc_reg_field_set(unit, GPCSCr, &v, DTRDf, 0);
    if ((si.chip & kChipFlagsNoEcmdt) == 0) soc_reg_field_set(unit, GPCSCr, &v, ECMDTf, 1);
    // With this flag set, the loopback bit is kept as found.
    if (!(phy_port_info[unit][port].phy_flags & 0x0010))
        soc_reg_field_set(unit, GPCSCr, &v, EWRAPf, 0);
    soc_reg_field_set(unit, GPCSCr, &v, JTRPSf, 4);
    soc_reg_field_set(unit, GPCSCr, &v, JTRPTf, 0);
    soc_reg_field_set(unit, GPCSCr, &v, SCLTf, 0);
    SOC_IF_ERROR_RETURN(soc_reg32_write(unit, addr, v));
    // Autonegotiation is therefore off after init until phy_serdes_an_set turns it on; the
    // advertisement is full duplex without pause.
    SOC_IF_ERROR_RETURN(put(unit, ANCTLr, port, {}));
    SOC_IF_ERROR_RETURN(put(unit, ANSTTr, port, {}));
    SOC_IF_ERROR_RETURN(put(unit, ANNPGr, port, {{FDf, 1}}));
    // Forced, because on the first init the port still counts as disabled and a plain reset would
    // do nothing.
    return _phy_serdes_reset(unit, port, 1);
}

int phy_serdes_link_get(int unit, int port, int *link) {
    return _phy_serdes_link(unit, port, link, nullptr, nullptr);
}

int phy_serdes_enable_set(int unit, int port, int enable) {
    // A port that is already running is reset as well, so enabling it again takes its link down.
    if (enable) return _phy_serdes_reset(unit, port, 1);
    // The reset bits stay raised while disabled: queries make no move from serDISABLED, and only a
    // forced reset leaves it.
    SOC_IF_ERROR_RETURN(modify(unit, GPCSCr, port, {{DTRDf, 1}, {DRRDf, 1}}));
    // A unit none of whose ports was reset yet has no machine to stop.
    if (states(unit) != nullptr) enter(unit, port, serDISABLED, "Disabled");
    return SOC_E_NONE;
}

// Tells the machine's state, not the link: a port still in serRESET reads as enabled.
int phy_serdes_enable_get(int unit, int port, int *enable) {
    *enable = disabled(unit, port) ? 0 : 1;
    return SOC_E_NONE;
}

// Half duplex is refused. Full duplex is already in effect, yet asking for it still restarts the
// link of an enabled port.
int phy_serdes_duplex_set(int unit, int port, int duplex) {
    return duplex ? _phy_serdes_reset(unit, port, 0) : SOC_E_UNAVAIL;
}
int phy_serdes_duplex_get(int, int, int *duplex) {
    *duplex = 1;
    return SOC_E_NONE;
}
int phy_serdes_speed_set(int unit, int port, int speed) {
    // Accepts the one speed there is, or 0, and restarts an enabled port even though the speed
    // does not change.
    return (speed == 0 || speed == 1000) ? _phy_serdes_reset(unit, port, 0) : SOC_E_CONFIG;
}
int phy_serdes_speed_get(int, int, int *speed) {
    *speed = 1000;
    return SOC_E_NONE;
}
int phy_serdes_master_set(int, int, int) {
    return SOC_E_NONE;
}
int phy_serdes_master_get(int, int, int *master) {
    *master = 3;
    return SOC_E_NONE;
}

int phy_serdes_an_set(int unit, int port, int an) {
    const int autos = soc_property_port_get(unit, port, "phy_serdes_autos", 0);
    // AUTOSf needs both the request and the property, which is off by default.
    SOC_IF_ERROR_RETURN(modify(unit, GPCSCr, port, {{AUTOSf, (an && autos) ? 1u : 0u}}));
    const uint32_t on = an ? 1 : 0;
    // RSTANf is written as 1 and then 0 to make a pulse. With an of 0 both writes clear the
    // register.
    SOC_IF_ERROR_RETURN(put(unit, ANCTLr, port, {{ANENf, on}, {RSTANf, on}}));
    SOC_IF_ERROR_RETURN(put(unit, ANCTLr, port, {{ANENf, on}, {RSTANf, 0}}));
    // Not forced, so a disabled port stays down; its new setting remains in the registers for the
    // next enable.
    return _phy_serdes_reset(unit, port, 0);
}

int phy_serdes_an_get(int unit, int port, int *an, int *an_done) {
    return _phy_serdes_link(unit, port, nullptr, an, an_done);
}

// Pause in the advertisement words: PAUSE alone both directions, ASMDR alone transmit, both
// receive.
int phy_serdes_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    // Everything but full duplex and the two pause bits is dropped, and a request without full
    // duplex is refused. For 0x820 the switch sees 0x800 and sets both PAUSE and ASMDR.
    mode &= 0x0c20;
    if (!(mode & 0x20)) return SOC_E_UNAVAIL;
    uint32_t pause = 0, asmdr = 0;
    switch (mode & 0xc00) {
        case 0x400:
            asmdr = 1;
            break;
        case 0x800:
            pause = asmdr = 1;
            break;
        case 0xc00:
            pause = 1;
            break;
        default:
            break;
    }
    // SRSTf is up while the advertisement word changes. Unlike the speed and duplex setters, this
    // leaves the port's machine where it is.
    SOC_IF_ERROR_RETURN(modify(unit, GMACC0r, port, {{SRSTf, 1}}));
    SOC_IF_ERROR_RETURN(put(unit, ANNPGr, port, {{FDf, 1}, {PAUSEf, pause}, {ASMDRf, asmdr}}));
    return modify(unit, GMACC0r, port, {{SRSTf, 0}});
}

// The reverse of the switch in phy_serdes_adv_local_set. Both bits together must be tested first,
// or 0x800 would read back as 0x400.
soc_port_mode_t pause_mode(uint32_t pause, uint32_t asmdr) {
    if (pause && asmdr) return 0x800;
    if (asmdr) return 0x400;
    if (pause) return 0xc00;
    return 0;
}

int phy_serdes_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, ANNPGr, port, &v));
    *mode = (soc_reg_field_get(unit, ANNPGr, v, FDf) ? 0x20 : 0x10) |
            pause_mode(soc_reg_field_get(unit, ANNPGr, v, PAUSEf),
                       soc_reg_field_get(unit, ANNPGr, v, ASMDRf));
    return SOC_E_NONE;
}

// The mode is cleared first, so each error return leaves it at 0.
int phy_serdes_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    int link = 0, an = 0;
    // This query also moves the machine, so it may be the one that brings the link up.
    // Autonegotiation off gives SOC_E_DISABLED, and a port not yet in serUP gives SOC_E_BUSY.
    SOC_IF_ERROR_RETURN(_phy_serdes_link(unit, port, &link, &an, nullptr));
    if (!an) return SOC_E_DISABLED;
    if (!link) return SOC_E_BUSY;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, ANLPAr, port, &v));
    if (soc_reg_field_get(unit, ANLPAr, v, LPANERRf)) return SOC_E_FAIL;
    *mode = (soc_reg_field_get(unit, ANLPAr, v, LPFDf) ? 0x20 : 0x10) |
            pause_mode(soc_reg_field_get(unit, ANLPAr, v, LPPAUSEf),
                       soc_reg_field_get(unit, ANLPAr, v, LPASMDRf));
    return SOC_E_NONE;
}

// The loopback of a pair of gigabit ports lives in the even member's GPCSC.
int pair_port(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    // Clearing the low bit of the port's position picks the even member: positions 4 and 5 both
    // give position 4.
    return si.ge.port[si.port_offset[port] & ~1];
}

// The bit is shared, so setting loopback on one port of a pair sets it for the other, and the last
// call decides.
int phy_serdes_lb_set(int unit, int port, int lb) {
    return modify(unit, GPCSCr, pair_port(unit, port), {{EWRAPf, lb ? 1u : 0u}});
}

int phy_serdes_lb_get(int unit, int port, int *lb) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, GPCSCr, pair_port(unit, port), &v));
    *lb = int(soc_reg_field_get(unit, GPCSCr, v, EWRAPf));
    return SOC_E_NONE;
}

int phy_serdes_interface_set(int, int, soc_port_if_t pif) {
    // Accepts only the value that phy_serdes_interface_get reports, and changes nothing.
    return int(pif) == 5 ? SOC_E_NONE : SOC_E_UNAVAIL;
}
int phy_serdes_interface_get(int, int, soc_port_if_t *pif) {
    *pif = soc_port_if_t(5);
    return SOC_E_NONE;
}
int phy_serdes_ability_get(int, int, soc_port_mode_t *mode) {
    *mode = 0x303c20;
    return SOC_E_NONE;
}

constexpr phy_driver_t serdes_table() {
    // Starts from an empty table rather than serdes::base_table, whose functions work on the
    // SerDes' own register blocks. Slots not set below, such as pd_notify and pd_reg_read, stay as
    // the empty table has them.
    phy_driver_t d = {};
    d.drv_name = "Assumed SERDES Driver";
    d.pd_init = phy_serdes_init;
    d.pd_reset = phy_null_reset;
    d.pd_link_get = phy_serdes_link_get;
    d.pd_enable_set = phy_serdes_enable_set;
    d.pd_enable_get = phy_serdes_enable_get;
    d.pd_duplex_set = phy_serdes_duplex_set;
    d.pd_duplex_get = phy_serdes_duplex_get;
    d.pd_speed_set = phy_serdes_speed_set;
    d.pd_speed_get = phy_serdes_speed_get;
    d.pd_master_set = phy_serdes_master_set;
    d.pd_master_get = phy_serdes_master_get;
    d.pd_an_set = phy_serdes_an_set;
    d.pd_an_get = phy_serdes_an_get;
    d.pd_adv_local_set = phy_serdes_adv_local_set;
    d.pd_adv_local_get = phy_serdes_adv_local_get;
    d.pd_adv_remote_get = phy_serdes_adv_remote_get;
    d.pd_lb_set = phy_serdes_lb_set;
    d.pd_lb_get = phy_serdes_lb_get;
    d.pd_interface_set = phy_serdes_interface_set;
    d.pd_interface_get = phy_serdes_interface_get;
    d.pd_ability_get = phy_serdes_ability_get;
    d.pd_mdix_set = phy_null_mdix_set;
    d.pd_mdix_get = phy_null_mdix_get;
    d.pd_mdix_status_get = phy_null_mdix_status_get;
    d.pd_medium_get = phy_null_medium_get;
    return d;
}

}  // namespace

phy_driver_t phy_serdes_ge = serdes_table();
