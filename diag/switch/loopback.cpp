// Port loopback modes of the diagnostic layer. Every call of a set-up is a sub-step: its text as
// information before the call, as an error when the call fails, and the set-up ends there with -1.
#include "diag/switch/loopback.h"

#include "diag/switch/portCtl.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/regTools.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/port/port.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"

// Puts a port into one of the loopback modes, or takes it out again, and reads back which mode it
// is in. The three set-ups, for 1G, 10G and hg ports, first turn a mode they cannot serve into one
// they can, then run an ordered chain of steps in which the first negative result stops the rest.
// External modes go on to the PHY helpers and then wait for link, because the port is usable only
// once link is up. The hg set-up also keeps state per unit in these arrays: while the flag is 1,
// the unit's default source has been replaced and the saved pair holds the earlier one.
uint8_t diagHGLoop[16];
// Meaningful only while diagHGLoop of the same unit is 1; diag_hg_loopback fills both saved values
// just before it sets the flag.
int diagHGSavedMod[16];
int diagHGSavedPort[16];

namespace {

using dswdiag::traced;

constexpr uint8_t kDevPcs = 3;
// Bit 14 of register 0 in the PCS device; diag_xe_sys_lb_set changes it and diag_xe_sys_lb_get
// tests it.
constexpr uint16_t kPcsLoop = 0x4000;
constexpr uint8_t kAuxCtrl = 0x18;
// Auxiliary control: the select word of the shadow that holds remote loopback, and the loopback
// bit of the shadows read back (external loopback in shadow 0, remote in shadow 4).
constexpr uint16_t kRemLbSelect = 0x4007, kAuxLbBit = 0x8000;
// The SFP PHY's register 0x14 and its remote-loopback bit.
constexpr uint16_t kSfpRemLb = 0x14, kSfpRemLbBit = 0x4000;
// Its page select (the low 5 bits of register 29), the page's data (register 30) and the page
// whose bit 0 holds the external loopback.
constexpr uint16_t kSfpPage = 29, kSfpPageData = 30, kSfpPageMask = 0x1f, kSfpLbPage = 0x12;
// Module half of the replacement source written while an hg port is looped; the port half is the
// unit's own cmic_port.
constexpr int kVaDurSrcMod = 9;

// The member pointer picks the port group, so the three class predicates share one test. The unit
// is checked first because the && then keeps SOC_INFO from being evaluated for an invalid unit.
bool classMember(int unit, int port, soc_ptype_t soc_info_t::*group) {
    return soc_unit_valid(unit) && dswdiag::member(SOC_INFO(unit).*group, port);
}

// Decides in diag_ge_loopback whether a PHY loopback is possible at all and which way an external
// loopback takes. With diag_port_alt_phy answering false, the result rests on diag_ext_phy alone.
bool externalPhy(int unit, int port) {
    return diag_port_has_phy(unit, port) || diag_port_alt_phy(unit, port);
}

// The read-back of a loopback just set; "**** Loopback NOT Set ****" on the 1G and 10G ports.
int loopbackSet(int unit, int port, int dswMode, const char *setText) {
    if (traced(setText, [&] { return dsw_port_loopback_set(unit, port, dswMode); }) < 0) return -1;
    // Starts at a value that matches no loopback mode, so a query that succeeds without filling it
    // in still counts as a mismatch below.
    int lb = -1;
    if (traced("dsw_port_loopback_get(unit, port, &lb)\n",
               [&] { return dsw_port_loopback_get(unit, port, &lb); }) < 0)
        return -1;
    // A set call that succeeds is not enough: if MAC (1) was asked for and the query gives 0, the
    // step fails and the caller's chain ends before speed and enable are touched.
    if (lb != dswMode) {
        dswdiag::message("**** Loopback NOT Set ****\n", 0);
        return -1;
    }
    return 0;
}

// An SFP access traced; ZV_SFPset/_get answer 1 for success.
template <typename Access>
int sfpTraced(const char *text, Access access) {
    // Turns the hooks' convention round: 1 becomes 0 and 0 becomes -1, so SFP accesses can be
    // tested with < 0 like the other steps.
    return traced(text, [&] { return access() ? 0 : -1; });
}

// The caller supplies the text because the same step serves both ends of a link, and the trace has
// to name the variable really used, port or pair.
int speedStep(int unit, int port, int speed, const char *text) {
    return traced(text, [&] { return diag_port_speed(unit, port, speed); });
}

int enableStep(int unit, int port, const char *text) {
    return traced(text, [&] { return dsw_port_enable_set(unit, port, 1); });
}

int masterStep(int unit, int port, int role, const char *text) {
    return traced(text, [&] { return diag_port_master(unit, port, role); });
}

}  // namespace

bool diag_port_is_ge(int unit, int port) {
    return classMember(unit, port, &soc_info_t::ge);
}
bool diag_port_is_xe(int unit, int port) {
    return classMember(unit, port, &soc_info_t::xe);
}
bool diag_port_is_hg(int unit, int port) {
    return classMember(unit, port, &soc_info_t::hg);
}

bool diag_port_has_phy(int unit, int port) {
    return diag_ext_phy(unit, port) != 0;
}

bool diag_port_alt_phy(int, int) {
    return false;
}

// The requested mode passes three corrections before the switch, and their order matters: a PHY
// loopback without an external PHY becomes MAC, some units force MAC, and what is still out of
// range becomes NONE. A failure midway returns -1 and leaves the steps already done in place;
// nothing is rolled back.
int diag_ge_loopback(int unit, int port, int mode, int pair, int speed) {
    if (diagDSWHooks.verbose)
        dswdiag::textf("diag_ge_loopback(%d %d %d %d %d)\n", unit, port, mode, pair, speed);
    if (mode == PHY_LOOPBACK && !externalPhy(unit, port)) {
        dswdiag::textf("Using MAC loopback on unit %d port %d\n", unit, port);
        mode = MAC_LOOPBACK;
    }
    // On these units a non-zero mode ends up as MAC loopback, so the external and pair branches
    // below are not reached for them. Mode 0 is let through so that a loopback can still be
    // removed.
    if ((diagDSW_is_unit(unit, DSW_DEV_MEZZ) || diagDSW_is_unit(unit, DSW_DEV_DOVI)) && mode != 0)
        mode = MAC_LOOPBACK;
    // The cast lets one comparison catch both ends of the range: -1 becomes a huge unsigned value,
    // and 5 and 6, which only other port classes or calls serve, are above PAIR_LOOPBACK (4).
    if (unsigned(mode) > PAIR_LOOPBACK) {
        dswdiag::message("Warning : ge_loopback defaults to NONE\n", 0);
        mode = NO_LOOPBACK;
    }
    switch (mode) {
        case NO_LOOPBACK:
            // Powers the internal PHY up again, the counterpart of the power-down in the MAC case;
            // then loopback, speed, master role and enable go back to normal operation.
            if (traced("diag_iphy_power( unit, port, true)\n",
                       [&] { return diag_iphy_power(unit, port, 1); }) < 0 ||
                traced("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n",
                       [&] { return dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE); }) <
                    0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                masterStep(unit, port, PORT_AUTO, "diag_port_master( unit, port, PORT_AUTO)\n") <
                    0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            // A pair of -1 means the port was looped alone. Otherwise the partner gets the same
            // clean-up except for the power step, which also takes back the slave role given by
            // PAIR_LOOPBACK.
            if (pair == -1) return 0;
            if (traced("dsw_port_loopback_set(unit, pair, DSW_PORT_LOOPBACK_NONE)\n",
                       [&] { return dsw_port_loopback_set(unit, pair, DSW_PORT_LOOPBACK_NONE); }) <
                    0 ||
                speedStep(unit, pair, speed, "diag_port_speed( unit, pair, speed)\n") < 0 ||
                masterStep(unit, pair, PORT_AUTO, "diag_port_master( unit, pair, PORT_AUTO)\n") <
                    0 ||
                enableStep(unit, pair, "dsw_port_enable_set( unit, pair, true)\n") < 0)
                return -1;
            return 0;
        case MAC_LOOPBACK:
            // The internal PHY stays powered down after this case, so NO_LOOPBACK has to be run
            // before the port can carry outside traffic again.
            if (traced("diag_iphy_power( unit, port, false)\n",
                       [&] { return diag_iphy_power(unit, port, 0); }) < 0 ||
                loopbackSet(unit, port, DSW_PORT_LOOPBACK_MAC,
                            "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_MAC)\n") < 0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            return 0;
        case PHY_LOOPBACK:
            if (loopbackSet(unit, port, DSW_PORT_LOOPBACK_PHY,
                            "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_PHY)\n") < 0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            return 0;
        case EXT_LOOPBACK:
            if (enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0) return -1;
            // With an external PHY the helper does the speed, the loopback bit, the link wait and
            // a retry. Without one there is nothing to set, so the port only waits up to 10
            // seconds for link and the speed argument goes unused.
            if (externalPhy(unit, port))
                return traced("diag_phy_ext_lb( unit, port, speed)\n",
                              [&] { return diag_phy_ext_lb(unit, port, speed); });
            return traced("diag_wait_for_link(unit, port, 10)\n",
                          [&] { return diag_wait_for_link(unit, port, 10); });
        // Only mode 4 arrives here, since the range check has removed everything above it. The
        // pair must be a real port: unlike NO_LOOPBACK, this branch does not test for -1. The two
        // ends get opposite roles, port master and pair slave.
        default:  // PAIR_LOOPBACK
            if (masterStep(unit, port, PORT_MASTER,
                           "diag_port_master( unit, port, PORT_MASTER)\n") < 0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                enableStep(unit, port, "dsw_port_enable_set(unit, port, true)\n") < 0 ||
                masterStep(unit, pair, PORT_SLAVE, "diag_port_master( unit, pair, PORT_SLAVE)\n") <
                    0 ||
                speedStep(unit, pair, speed, "diag_port_speed( unit, pair, speed)\n") < 0 ||
                enableStep(unit, pair, "dsw_port_enable_set(unit, pair, true)\n") < 0)
                return -1;
            // Both ends are enabled by now; the pause comes before the wait of up to 5 seconds for
            // their links.
            sal_sleep(1);
            return traced("diag_wait_for_pair(unit, port, unit, pair, 5)\n",
                          [&] { return diag_wait_for_pair(unit, port, unit, pair, 5); });
    }
}

// Differs from the 1G set-up in that the partner is named by unit and port, so it may sit on
// another unit, and in that no master or slave role is assigned. The steps stop at the first
// failure without undoing earlier ones.
int diag_xe_loopback(int unit, int port, int mode, int utwo, int ptwo, int speed) {
    if (diagDSWHooks.verbose)
        dswdiag::textf("diag_xe_loopback(%d %d %d %d %d %d)\n", unit, port, mode, utwo, ptwo,
                       speed);
    // REM_LOOPBACK (5) lies inside the numeric range but has no branch here, so it needs its own
    // test; 0 to 4 and 6 pass through.
    if (mode == REM_LOOPBACK || mode > SYS_LOOPBACK || mode < 0) {
        dswdiag::message("Warning : xe_loopback defaults to NONE\n", 0);
        mode = NO_LOOPBACK;
    }
    switch (mode) {
        case NO_LOOPBACK:
            // Both kinds of loopback are cleared, the one set through the switch API and the PCS
            // bit, because the mode the port was in is not known here.
            if (traced("diag_iphy_power( unit, port, true)\n",
                       [&] { return diag_iphy_power(unit, port, 1); }) < 0 ||
                traced("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n",
                       [&] { return dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE); }) <
                    0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                traced("diag_xe_sys_lb_set( unit, port, false)\n",
                       [&] { return diag_xe_sys_lb_set(unit, port, 0); }) < 0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            // Only ptwo says whether there is a partner; utwo is not looked at when ptwo is -1.
            if (ptwo == -1) return 0;
            if (traced("dsw_port_loopback_set(utwo, ptwo, DSW_PORT_LOOPBACK_NONE)\n",
                       [&] { return dsw_port_loopback_set(utwo, ptwo, DSW_PORT_LOOPBACK_NONE); }) <
                    0 ||
                speedStep(utwo, ptwo, speed, "diag_port_speed( utwo, ptwo, speed)\n") < 0 ||
                enableStep(utwo, ptwo, "dsw_port_enable_set( utwo, ptwo, true)\n") < 0)
                return -1;
            return 0;
        case MAC_LOOPBACK:
        case PHY_LOOPBACK:
            // One chain serves both modes; the two conditionals must stay in step, or the trace
            // would name a different loopback from the one set.
            if (loopbackSet(unit, port,
                            mode == MAC_LOOPBACK ? DSW_PORT_LOOPBACK_MAC : DSW_PORT_LOOPBACK_PHY,
                            mode == MAC_LOOPBACK
                                ? "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_MAC)\n"
                                : "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_PHY)\n") <
                    0 ||
                speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            return 0;
        case EXT_LOOPBACK:
            if (enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0) return -1;
            sal_sleep(1);
            return traced("diag_wait_for_link(unit, port, 10)\n",
                          [&] { return diag_wait_for_link(unit, port, 10); });
        case PAIR_LOOPBACK:
            if (speedStep(unit, port, speed, "diag_port_speed( unit, port, speed)\n") < 0 ||
                enableStep(unit, port, "dsw_port_enable_set(unit, port, true)\n") < 0 ||
                speedStep(utwo, ptwo, speed, "diag_port_speed( utwo, ptwo, speed)\n") < 0 ||
                enableStep(utwo, ptwo, "dsw_port_enable_set(utwo, ptwo, true)\n") < 0)
                return -1;
            sal_sleep(1);
            return traced("diag_wait_for_pair(unit, port, utwo, ptwo, 5)\n",
                          [&] { return diag_wait_for_pair(unit, port, utwo, ptwo, 5); });
        // Only mode 6 is left after the check above. The loop is made by the PCS bit alone, so
        // neither the switch API's loopback nor the speed is touched.
        default:  // SYS_LOOPBACK
            if (traced("diag_xe_sys_lb_set( unit, port, true)\n",
                       [&] { return diag_xe_sys_lb_set(unit, port, 1); }) < 0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            return 0;
    }
}

// After the loopback itself succeeds, the unit's default source is switched or restored. A failed
// step returns before that, so the source then stays as it was.
int diag_hg_loopback(int unit, int port, int mode) {
    if (diagDSWHooks.verbose) dswdiag::textf("diag_hg_loopback(%d %d %d)\n", unit, port, mode);
    // The three state arrays have 16 entries, so this bound must change together with their size.
    if (unit < 0 || unit >= 16) return -1;
    bool loop = true;
    // Like loopbackSet, it sets the mode and compares the read-back, but a mismatch gives -1
    // without a message.
    auto readBack = [&](int want, const char *setText) {
        if (traced(setText, [&] { return dsw_port_loopback_set(unit, port, want); }) < 0) return -1;
        int lb = -1;
        if (traced("dsw_port_loopback_get(unit, port, &lb)\n",
                   [&] { return dsw_port_loopback_get(unit, port, &lb); }) < 0)
            return -1;
        return lb == want ? 0 : -1;
    };
    switch (mode) {
        case MAC_LOOPBACK:
            if (readBack(DSW_PORT_LOOPBACK_MAC,
                         "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_MAC)\n") < 0)
                return -1;
            break;
        case PHY_LOOPBACK:
            if (readBack(DSW_PORT_LOOPBACK_PHY,
                         "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_PHY)\n") < 0)
                return -1;
            break;
        case EXT_LOOPBACK:
            // The switch API's loopback is switched off because the loop is closed outside the
            // port; loop stays true, so the source is still replaced.
            if (traced("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n",
                       [&] { return dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE); }) <
                    0 ||
                enableStep(unit, port, "dsw_port_enable_set( unit, port, true)\n") < 0)
                return -1;
            break;
        default:
            // Pair, remote and system modes also land here: they are warned about and then handled
            // as NO_LOOPBACK.
            if (mode != NO_LOOPBACK)
                dswdiag::message("Warning : hg_loopback defaults to NONE\n", 0);
            if (traced("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n", [&] {
                    return dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE);
                }) < 0)
                return -1;
            loop = false;
            break;
    }
    // The flag keeps the saved source genuine. If a second looped port on the unit saved again, it
    // would store module 9 as the original and the real values would be lost. The flag belongs to
    // the unit, not the port, so the first NO_LOOPBACK on the unit restores the source.
    if (loop && !diagHGLoop[unit]) {
        diag_dma_src_get(unit, &diagHGSavedMod[unit], &diagHGSavedPort[unit]);
        diag_dma_src_set(unit, kVaDurSrcMod, SOC_INFO(unit).cmic_port);
        diagHGLoop[unit] = 1;
    } else if (!loop && diagHGLoop[unit]) {
        // Reached only when a save has taken place, so the arrays' initial zeros are never written
        // as a source.
        diag_dma_src_set(unit, diagHGSavedMod[unit], diagHGSavedPort[unit]);
        diagHGLoop[unit] = 0;
    }
    return 0;
}

// Changes one bit by read, modify and write, then reads again to confirm it. For example, 0x2040
// becomes 0x6040 when switched on and 0x2040 again when switched off, the other bits being kept.
int diag_xe_sys_lb_set(int unit, int port, uint8_t on) {
    const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
    static const char kRead[] = "soc_miimc45_read( unit, phy_addr, PHY_C45_DEV_PCS, 0x0000, &d)\n";
    uint16_t d = 0;
    if (traced(kRead, [&] { return soc_miimc45_read(unit, phy, kDevPcs, 0, &d); }) < 0) return -1;
    d = on ? uint16_t(d | kPcsLoop) : uint16_t(d & ~kPcsLoop);
    if (traced("soc_miimc45_write(unit, phy_addr, PHY_C45_DEV_PCS, 0x0000, d)\n",
               [&] { return soc_miimc45_write(unit, phy, kDevPcs, 0, d); }) < 0)
        return -1;
    // Reads into the same variable on purpose: the tests below must see what the PHY now holds,
    // not the value just written.
    if (traced(kRead, [&] { return soc_miimc45_read(unit, phy, kDevPcs, 0, &d); }) < 0) return -1;
    if (on) {
        if (d & kPcsLoop) {
            dswdiag::message("PHY SYS Loopback OK !\n", 0);
            return 0;
        }
        dswdiag::message("SYS loopback enable failed\n", 0);
        return -1;
    }
    if (!(d & kPcsLoop)) return 0;
    dswdiag::message("SYS loopback disable failed\n", 0);
    return -1;
}

int diag_xe_sys_lb_get(int unit, int port) {
    const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
    uint16_t d = 0;
    // All ones is what an MDIO read gives when no device answers. It has bit 14 set, so without
    // this test an absent PHY would be reported as looped.
    if (soc_miimc45_read(unit, phy, kDevPcs, 0, &d) < 0 || d == 0xFFFF) return 0;
    return (d & kPcsLoop) ? 1 : 0;
}

void diag_dma_src_get(int unit, int *mod, int *port) {
    *mod = SOC_PERSIST(unit)->default_src_mod;
    *port = SOC_PERSIST(unit)->default_src_port;
}

// Changes the unit's stored defaults only and keeps no copy, so a caller that wants to return to
// the old source must call diag_dma_src_get first, as diag_hg_loopback does.
void diag_dma_src_set(int unit, int mod, int port) {
    SOC_PERSIST(unit)->default_src_mod = mod;
    SOC_PERSIST(unit)->default_src_port = port;
}

// Enabling prepares the PHY and then sets bit 15 of the auxiliary control register; disabling only
// clears that bit and leaves the prepared registers as they are. Use it for ports where
// diag_ext_phy is non-zero, because the closing check reads the copper PHY only in that case.
int diag_phy_ext_lb_set(int unit, int port, uint8_t enable) {
    const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
    auto write = [&](uint8_t reg, uint16_t value, const char *text) {
        return traced(text, [&] { return soc_miim_write(unit, phy, reg, value); });
    };
    if (enable) {
        // Registers 0x09 and 0x00 are each written twice, so the order counts: they must end at
        // 0x1800 and 0x0140, and the earlier values are only passed through.
        if (write(0x04, 0x0001, "soc_miim_write(unit, phy, 0x04, 0x0001)\n") < 0 ||
            write(0x09, 0x0000, "soc_miim_write(unit, phy, 0x09, 0x0000)\n") < 0 ||
            traced("dsw_port_mdix_set(unit, port, DSW_PORT_MDIX_AUTO)\n",
                   [&] { return dsw_port_mdix_set(unit, port, 0); }) < 0 ||
            write(0x00, 0x3340, "soc_miim_write(unit, phy, 0x00, 0x3340)\n") < 0 ||
            write(0x09, 0x1800, "soc_miim_write(unit, phy, 0x09, 0x1800)\n") < 0 ||
            write(0x00, 0x0140, "soc_miim_write(unit, phy, 0x00, 0x0140)\n") < 0)
            return -1;
    }
    uint16_t val = 0;
    // This write selects the shadow that the following read returns; without it the read could
    // deliver whichever shadow was selected last, for instance the remote-loopback one.
    if (write(kAuxCtrl, 0x0007, "soc_miim_write(unit, phy, MII_AUX_CTRL_REG, 0x0007)\n") < 0 ||
        traced("soc_miim_read( unit, phy, MII_AUX_CTRL_REG, &val)\n",
               [&] { return soc_miim_read(unit, phy, kAuxCtrl, &val); }) < 0)
        return -1;
    // Keeps the remaining bits of the shadow: 0x0400 becomes 0x8400 when enabling and 0x0400 again
    // when disabling.
    val = enable ? uint16_t(val | 0x8000) : uint16_t(val & ~0x8000);
    if (write(kAuxCtrl, val, "soc_miim_write(unit, phy, MII_AUX_CTRL_REG, val)\n") < 0) return -1;
    // The getter selects the shadow afresh and reads the device. Both sides are reduced to true or
    // false, so an enable of 2 still matches an answer of 1.
    if ((diag_phy_ext_lb_get(unit, port) != 0) != (enable != 0)) {
        dswdiag::textf("PHY External Loopback Mode %s Error (unit %d port %d)\n",
                       enable ? "Enable" : "Disable", unit, port);
        return -1;
    }
    return 0;
}

// Answers from the copper PHY if there is one, else from the SFP PHY, else 0. It changes the PHY's
// register selection on the way, so it must not be placed between another routine's select and
// read.
int diag_phy_ext_lb_get(int unit, int port) {
    if (!diag_ext_phy(unit, port)) {
        if (!diag_sfp_port(unit, port)) return 0;
        // The SFP PHY's loopback bit: page 0x12, bit 0; page 0 selected again after. A failed
        // access leaves its value as read (0 from the hooks) and the query goes on.
        uint16_t page = 0, data = 0;
        (void)ZV_SFPget(unit, port, kSfpPage, &page);
        (void)ZV_SFPset(unit, port, kSfpPage, uint16_t((page & ~kSfpPageMask) | kSfpLbPage));
        (void)ZV_SFPget(unit, port, kSfpPageData, &data);
        (void)ZV_SFPget(unit, port, kSfpPage, &page);
        (void)ZV_SFPset(unit, port, kSfpPage, uint16_t(page & ~kSfpPageMask));
        return (data & 1) ? 1 : 0;
    }
    const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
    if (soc_miim_write(unit, phy, kAuxCtrl, 0x0007) < 0)
        dswdiag::message("phy ext lb soc miim write error\n", 3);
    // Starts at 0, so a failed read that leaves it alone is reported as loopback off after the
    // message.
    uint16_t val = 0;
    if (soc_miim_read(unit, phy, kAuxCtrl, &val) < 0)
        dswdiag::message("phy ext lb soc miim read error\n", 3);
    return (val & 0x8000) ? 1 : 0;
}

// The copper PHY takes precedence over the SFP one. There is no read-back here, so 0 means the
// accesses succeeded, not that the bit was seen to hold; diag_phy_rem_lb_get can tell that.
int diag_phy_rem_lb_set(int unit, int port, uint8_t enable) {
    if (diag_ext_phy(unit, port)) {
        const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
        uint16_t val = 0;
        if (traced("soc_miim_write(unit, phy, MII_AUX_CTRL_REG, 0x4007)\n",
                   [&] { return soc_miim_write(unit, phy, kAuxCtrl, kRemLbSelect); }) < 0 ||
            traced("soc_miim_read( unit, phy, MII_AUX_CTRL_REG, &val)\n",
                   [&] { return soc_miim_read(unit, phy, kAuxCtrl, &val); }) < 0)
            return -1;
        val = enable ? uint16_t(val | kAuxLbBit) : uint16_t(val & ~kAuxLbBit);
        sal_usleep(2);
        return traced("soc_miim_write(unit, phy, MII_AUX_CTRL_REG, val)\n",
                      [&] { return soc_miim_write(unit, phy, kAuxCtrl, val); });
    }
    if (diag_sfp_port(unit, port)) {
        uint16_t val = 0;
        // This bit is reached directly, without the page selection that the SFP external loopback
        // needs.
        if (sfpTraced("ZV_SFPget(unit, port, 0x14, &val)\n",
                      [&] { return ZV_SFPget(unit, port, kSfpRemLb, &val); }) < 0)
            return -1;
        val = enable ? uint16_t(val | kSfpRemLbBit) : uint16_t(val & ~kSfpRemLbBit);
        return sfpTraced("ZV_SFPset(unit, port, 0x14, val)\n",
                         [&] { return ZV_SFPset(unit, port, kSfpRemLb, val); });
    }
    return -1;
}

int diag_phy_rem_lb_get(int unit, int port) {
    uint16_t val = 0;
    if (diag_ext_phy(unit, port)) {
        const uint8_t phy = uint8_t(soc_phy_addr_of_port(unit, port));
        // Both accesses must succeed: if the select failed, the read could return bit 15 of
        // another shadow, which is why 255 is given instead of a guess.
        if (soc_miim_write(unit, phy, kAuxCtrl, kRemLbSelect) < 0 ||
            soc_miim_read(unit, phy, kAuxCtrl, &val) < 0)
            return 255;
        return (val & kAuxLbBit) ? 1 : 0;
    }
    if (diag_sfp_port(unit, port)) {
        if (!ZV_SFPget(unit, port, kSfpRemLb, &val)) return 255;
        return (val & kSfpRemLbBit) ? 1 : 0;
    }
    return 0;
}

// Chooses how the loop is made. At 1000 the loopback bit of the copper or SFP PHY is set; at
// another speed only the port speed is set and no loopback bit is touched. It does not wait for
// link, which is left to diag_phy_ext_lb.
int _diag_phy_ext_lb(int unit, int port, int speed) {
    // 0 and -1 stand for the port's default, and the result is used only for the choice below.
    // Speed 0 on a port whose default is 1000 takes the loopback-bit path, while at other defaults
    // the original 0 is passed on.
    const int effective = (speed == 0 || speed == -1) ? diag_port_default_speed(unit, port) : speed;
    if (effective != 1000 && effective != -1000) {
        // An SFP port gets the speed without its sign, -100 becoming 100; other ports keep the
        // negative value.
        if (diag_sfp_port(unit, port) && speed < 0) speed = -speed;
        return traced("diag_port_speed(unit, port, speed)\n",
                      [&] { return diag_port_speed(unit, port, speed); });
    }
    if (diag_ext_phy(unit, port))
        return traced("diag_phy_ext_lb_set(unit, port, true)\n",
                      [&] { return diag_phy_ext_lb_set(unit, port, 1); });
    if (diag_sfp_port(unit, port))
        return traced("diag_sfp_ext_lb_set(unit, port, true)\n",
                      [&] { return diag_sfp_ext_lb_set(unit, port, 1); });
    return 0;
}

// A port with neither kind of PHY gives 0 at once, with nothing set. Otherwise the loop is set up
// and link awaited, and a copper PHY gets one more attempt, so the link waits alone can take up to
// 10 seconds.
int diag_phy_ext_lb(int unit, int port, int speed) {
    const bool ext = diag_ext_phy(unit, port) != 0;
    if (!ext && !diag_sfp_port(unit, port)) return 0;
    static const char kTrace[] = "_diag_phy_ext_lb(unit, port, speed)\n";
    if (traced(kTrace, [&] { return _diag_phy_ext_lb(unit, port, speed); }) < 0) return -1;
    const int linked = diag_wait_for_link(unit, port, 5);
    // Ends here on success, and also for an SFP port without link, since the reset and retry below
    // are for copper PHYs only.
    if (!ext || linked == 0) return linked;
    dswdiag::textf("# Reset the PHY (unit %d port %d)\n", unit, port);
    (void)diagDSW_port_init(unit, port, -1, 1);
    dswdiag::message("# Try external self loopback again ...\n", 0);
    // The loopback has to be set up again because the port was re-initialised just before.
    if (traced(kTrace, [&] { return _diag_phy_ext_lb(unit, port, speed); }) < 0) return -1;
    if (diag_wait_for_link(unit, port, 5) == 0) return 0;
    dswdiag::message("# Giving up.\n", 0);
    return -1;
}

int diag_wait_for_link(int unit, int port, int seconds) {
    pbmp_t pbm{};
    diag_pbmp_port(&pbm, port);
    // The wait takes microseconds: 10 seconds become 10,000,000. The product is an int, so seconds
    // must not exceed 2147.
    if (dsw_link_wait(unit, &pbm, seconds * 1000000) >= 0) return 0;
    dswdiag::textf("# No Link (unit:%d port:%d)\n", unit, port);
    return -1;
}

int diag_wait_for_pair(int unit, int port, int punit, int pport, int seconds) {
    pbmp_t pbm{};
    diag_pbmp_port(&pbm, port);
    // Adds the partner's bit by hand: port 37 is bit 5 of word 1. A partner on another unit cannot
    // be in this unit's bitmap, so then only the first port's link is awaited, although the
    // message below names both.
    if (punit == unit && pport >= 0 && pport < 64) pbm.pbits[pport / 32] |= 1u << (pport % 32);
    if (dsw_link_wait(unit, &pbm, seconds * 1000000) >= 0) return 0;
    dswdiag::textf("# No Link (%d/%d <=> %d/%d)\n", unit, port, punit, pport);
    return -1;
}

// The switch API's answer comes first, and the PHY is asked only when that shows neither MAC nor
// PHY loopback. PAIR_LOOPBACK is never reported, as it leaves nothing here to recognise it by.
int diag_port_loopback_get(int unit, int port, int *mode) {
    *mode = NO_LOOPBACK;
    int lb = 0;
    if (traced("dsw_port_loopback_get(unit, port, &dswlb)\n",
               [&] { return dsw_port_loopback_get(unit, port, &lb); }) < 0)
        return -1;
    if (lb == DSW_PORT_LOOPBACK_MAC) {
        *mode = MAC_LOOPBACK;
    } else if (lb == DSW_PORT_LOOPBACK_PHY) {
        *mode = PHY_LOOPBACK;
    } else if (diag_port_is_hg(unit, port)) {
        // Uses the internal PHY address, unlike the 1G and 10G queries, which use the external
        // one.
        if (diag_xphy_rem_lb_state(unit, uint8_t(soc_phy_addr_int_of_port(unit, port))) != 0)
            *mode = REM_LOOPBACK;
    } else if (diag_port_is_ge(unit, port)) {
        // External loopback wins if both bits are set. The remote query is compared with 1 because
        // it answers 255 when unreadable, and a plain non-zero test would take that for a
        // loopback.
        if (diag_phy_ext_lb_get(unit, port) != 0)
            *mode = EXT_LOOPBACK;
        else if (diag_phy_rem_lb_get(unit, port) == 1)
            *mode = REM_LOOPBACK;
    } else if (diag_port_is_xe(unit, port)) {
        // A PCS register that cannot be read counts as 0, so the port is then reported as not
        // looped and the call still succeeds.
        if (diag_xe_sys_lb_get(unit, port) != 0) *mode = SYS_LOOPBACK;
    }
    return 0;
}

// A port with neither a copper nor an SFP PHY comes out as a failure even when disabling, since
// the setter answers -1 for it.
diagResult diagDSW_phy_rem_lb(int unit, int port, uint8_t enable) {
    return dswdiag::wrap(diag_phy_rem_lb_set(unit, port, enable));
}
