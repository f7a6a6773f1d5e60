// The DIR546x gigabit PHY driver: init, the reset set-up, medium selection, link, the medium
// configurations and the per-medium port operations.
#include "soc/phy/phy546x.h"

#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/genphy.h"
#include "soc/phy/phy.h"
#include "soc/phy/phy54xx.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyreg.h"
#include "soc/phy/serdes.h"
#include "soc/property.h"
#include "soc/timeout.h"

namespace {

// Runs a gigabit PHY port over copper, over the chip's own fiber side, or over fiber passed
// through to the internal SerDes driver. Medium bits in the port's flags say which is active, and
// two records, copper and fiber, remember each medium's configuration. Init fills both records and
// picks the preferred medium, the reset set-up programs the chip for it, and the configuration
// update replays its record through the port operations. Those operations choose their path from
// the same flags, so the flags must be changed before the set-up and the replay. With automedium
// on, polling the link moves the port between media.
constexpr uint32_t DK_PHY = 0x40000;
constexpr uint32_t FIBER_SET = PHY_REG_1000X;
// Register names: MII registers, the shadows of 0x1C, the auxiliary shadows of 0x18 and the
// expansion registers behind 0x15.
constexpr uint8_t SHADOW = 0x1C, AUX = 0x18, EXP = 0x15;

// Port ability bits.
constexpr uint32_t M_1000HD = 0x10, M_1000FD = 0x20, M_PAUSE_TX = 0x400, M_PAUSE_RX = 0x800,
                   M_PAUSE = M_PAUSE_TX | M_PAUSE_RX, M_COMBO = 0x80000000;
// The fiber mask is the two pause bits and M_1000FD (0x400 | 0x800 | 0x20). Advertisements are cut
// to these masks before they are kept in a medium's record.
constexpr uint32_t COPPER_ADV_MASK = 0xC3F, FIBER_ADV_MASK = 0xC20;
constexpr uint32_t FIBER_ABILITY = 0x00319C20;

phy_ctrl_t *ext(int unit, int port) {
    return phy_port_info[unit][port].ext_pc;
}
phy_ctrl_t *intl(int unit, int port) {
    return phy_port_info[unit][port].int_pc;
}
// Returns a reference, so callers set and clear medium bits in place and the next operation sees
// them at once.
uint32_t &flags(int unit, int port) {
    return phy_port_info[unit][port].phy_flags;
}
bool has(int unit, int port, uint32_t flag) {
    return (flags(unit, port) & flag) != 0;
}

int rd(int unit, int port, uint32_t set, uint16_t bank, uint8_t reg, uint16_t *v) {
    return phy_reg_ge_read(unit, ext(unit, port), set, bank, reg, v);
}
int wr(int unit, int port, uint32_t set, uint16_t bank, uint8_t reg, uint16_t v) {
    return phy_reg_ge_write(unit, ext(unit, port), set, bank, reg, v);
}
int md(int unit, int port, uint32_t set, uint16_t bank, uint8_t reg, uint16_t v, uint16_t mask) {
    return phy_reg_ge_modify(unit, ext(unit, port), set, bank, reg, v, mask);
}
// Value and mask are the same bits, so the rest of the register is kept. A mask of several bits
// sets or clears them all together.
int bit(int unit, int port, uint32_t set, uint16_t bank, uint8_t reg, uint16_t b, bool on) {
    return md(unit, port, set, bank, reg, on ? b : 0, b);
}

// phy_5464_init rewrites model 0x0D to 0x0C, so this test covers both models only after that
// rewrite.
bool is_5461(const phy_ctrl_t *pc) {
    return pc->phy_oui == 0x1018 && pc->phy_model == 0x0C;
}
bool is_5464_or_5466(const phy_ctrl_t *pc) {
    return pc->phy_oui == 0x1018 && (pc->phy_model == 0x0B || pc->phy_model == 0x3B);
}
// Revision 0 is treated apart in two places: the reset set-up leaves out the automedium bit 0x0001
// of shadow 0x1E, and phy_5464_link_down acts for this revision alone.
bool is_5464_rev0(const phy_ctrl_t *pc) {
    return pc->phy_oui == 0x1018 && pc->phy_model == 0x0B && pc->phy_rev == 0;
}
bool is_0af7_power(const phy_ctrl_t *pc) {
    return pc->phy_oui == 0x0AF7 && (pc->phy_model == 0x08 || pc->phy_model == 0x09 ||
                                     (pc->phy_model >= 0x28 && pc->phy_model <= 0x2B));
}

// The active medium's configuration.
soc_phy_config_t &active(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    // Decided by the copper flag alone, so pass-through and plain fiber share the fiber record.
    return has(unit, port, PHY_FLAGS_COPPER) ? pc->copper : pc->fiber;
}

enum class Medium { Copper, PassThru, Fiber };
Medium medium_of(int unit, int port) {
    // Copper is tested first, so the pass-through flag counts only while copper is not active. A
    // port with none of the medium flags is handled as fiber.
    if (has(unit, port, PHY_FLAGS_COPPER)) return Medium::Copper;
    return has(unit, port, PHY_FLAGS_PASSTHRU) ? Medium::PassThru : Medium::Fiber;
}

// A slot of the internal SerDes driver: -1 without its record, -4 without a table, -16 without
// the slot.
template <typename... P, typename... A>
int internal(int unit, int port, int (*phy_driver_t::*slot)(int, int, P...), A... args) {
    phy_ctrl_t *ip = intl(unit, port);
    if (ip == nullptr) return SOC_E_INTERNAL;
    if (ip->pd == nullptr) return SOC_E_PARAM;
    auto f = ip->pd->*slot;
    if (f == nullptr) return SOC_E_UNAVAIL;
    // The slot's parameter types and the argument types are deduced separately, so arguments
    // convert to what the slot takes at this call. Results come back through pointers among the
    // arguments.
    return f(unit, port, args...);
}

// The fiber advertisement word and its abilities.
uint16_t fiber_adv_bits(soc_port_mode_t mode) {
    uint16_t v = uint16_t(((mode & M_1000FD) ? 0x20 : 0) | ((mode & M_1000HD) ? 0x40 : 0));
    // Pause takes two bits that are not one per direction: both directions give 0x0080, transmit
    // only 0x0100, receive only 0x0180. For example, M_PAUSE_RX with M_1000FD (0x820) becomes
    // 0x0020 | 0x0180 = 0x01A0.
    switch (mode & M_PAUSE) {
        case M_PAUSE:
            return v | 0x0080;
        case M_PAUSE_TX:
            return v | 0x0100;
        case M_PAUSE_RX:
            return v | 0x0180;
        default:
            return v;
    }
}
soc_port_mode_t fiber_adv_mode(uint16_t v) {
    soc_port_mode_t m = ((v & 0x20) ? M_1000FD : 0) | ((v & 0x40) ? M_1000HD : 0);
    // Exact inverse of the encoding in fiber_adv_bits, used for the port's own word and for the
    // partner's: 0x01A0 gives back 0x820. Bits outside 0x01E0 are ignored.
    switch (v & 0x0180) {
        case 0x0080:
            return m | M_PAUSE;
        case 0x0100:
            return m | M_PAUSE_TX;
        case 0x0180:
            return m | M_PAUSE_RX;
        default:
            return m;
    }
}

int fiber_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    return wr(unit, port, FIBER_SET, 0, 4, fiber_adv_bits(mode));
}
int fiber_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 4, &v));
    *mode = fiber_adv_mode(v);
    return SOC_E_NONE;
}
int fiber_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    uint16_t ctrl = 0, stat = 0, lp = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 0, &ctrl));
    // With autonegotiation off there is no partner word to trust, so the caller gets an error
    // rather than an empty ability set.
    if (!(ctrl & 0x1000)) return SOC_E_DISABLED;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 1, &stat));
    // Negotiation that has not completed is not an error: the call succeeds with mode 0, and the
    // partner's word is read only once it is complete.
    if (!(stat & 0x0020)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 5, &lp));
    *mode = fiber_adv_mode(lp);
    return SOC_E_NONE;
}
int fiber_an_get(int unit, int port, int *an, int *an_done) {
    uint16_t ctrl = 0, stat = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 0, &ctrl));
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 1, &stat));
    *an = (ctrl & 0x1000) ? 1 : 0;
    *an_done = (stat & 0x0020) ? 1 : 0;
    return SOC_E_NONE;
}

// Fiber signal detect of step 6 of the reset set-up.
int fiber_detect_setup(int unit, int port, const phy_ctrl_t *pc) {
    int d = pc->fiber_detect;
    // The accepted values depend on the chip: 0, 1, -1, 10 and -10 here, but 0, 4 and -4 for the
    // others, so 10 is valid on a 5461 and a configuration error elsewhere. The sign makes no
    // difference in this function; the reset set-up turns a negative value into bit 0x0100 of
    // shadow 0x1E.
    if (is_5461(pc)) {
        if (d == -1 || d == 0 || d == 1) return wr(unit, port, 0, 0x0C, SHADOW, 0x0020);
        if (d == -10 || d == 10) return wr(unit, port, 0, 0x0C, SHADOW, 0x0000);
        return SOC_E_CONFIG;
    }
    if (d != 0 && d != 4 && d != -4) return SOC_E_CONFIG;
    return bit(unit, port, 0, 0x0F, SHADOW, 0x0008, true);
}

int power_setup(int unit, int port, const phy_ctrl_t *pc) {
    uint16_t aux2 = 0, aux4 = 0, exp = 0;
    // One of the three words becomes non-zero, yet all three fields are written below, so a choice
    // left from an earlier set-up is cleared. A value other than 0, 10 or 100 falls to the
    // expansion register.
    if (pc->halfout == 0) {
        int low = soc_property_port_get(unit, port, "phy_low_power_mode", 7);
        // The property is cut to three bits and placed at bits 13 to 15. The default 7 gives
        // 0x0040 | 0xE000 = 0xE040, which fills the whole mask used below.
        aux2 = uint16_t(0x0040 | ((low & 7) << 13));
    } else if (pc->halfout == 10 || pc->halfout == 100) {
        aux4 = 0x0008;
    } else {
        exp = 0x0002;
    }
    SOC_IF_ERROR_RETURN(md(unit, port, 0, 2, AUX, aux2, 0xE040));
    SOC_IF_ERROR_RETURN(md(unit, port, 0, 4, AUX, aux4, 0x0008));
    return md(unit, port, 0, 0x0FF9, EXP, exp, 0x0002);
}

int speed_get_copper(int unit, int port, int *speed) {
    return phy_common_fe_ge_speed_get(unit, port, speed);
}

}  // namespace

int phy_5464_init(int unit, int port) {
    soc_cm_debug(DK_PHY, "phy_5464_init: u=%d p=%d phy_addr=%d\n", unit, port,
                 soc_phy_addr_of_port(unit, port));
    phy_ctrl_t *pc = ext(unit, port);
    phy_ctrl_t *ip = intl(unit, port);
    // Folds model 0x0D into 0x0C in the port's record, so each later model test takes the 5461
    // path.
    if (pc->phy_oui == 0x1018 && pc->phy_model == 0x0D) pc->phy_model = 0x0C;
    // The presence of an internal SerDes record is what selects SGMII; a port without one uses
    // GMII.
    pc->interface = ip != nullptr ? SOC_PORT_IF_SGMII : SOC_PORT_IF_GMII;

    int s = 0;
    // A 5461 reports this in bit 3 of shadow 0x1F, while the 5464 and 5466 models rely on the
    // phy_5464S property. Other models keep 0.
    if (is_5461(pc)) {
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, port, 0, 0x1F, SHADOW, &v));
        s = (v >> 3) & 1;
    } else if (is_5464_or_5466(pc)) {
        s = soc_property_port_get(unit, port, "phy_5464S", 0) ? 1 : 0;
    }
    int f;
    // Settles whether the port has a fiber side. With the dodeca SerDes feature a 5461 gets none,
    // and init fails if its bit read above is 0; other models follow s. Without the feature a 5461
    // follows s and the others have fiber. A model 0x0B without the property thus gets 0 in the
    // first case and 1 in the second.
    if (soc_feature(unit, soc_feature_dodeca_serdes)) {
        if (is_5461(pc) && !s) return SOC_E_FAIL;
        f = is_5461(pc) ? 0 : s;
    } else {
        f = is_5461(pc) ? s : 1;
    }
    int pref = 0;
    // Cleared before the test so that a port without fiber keeps automedium, preference and
    // detection at 0, whatever its properties say or an earlier init left.
    pc->automedium = pc->fiber_detect = 0;
    if (f) {
        pref = soc_property_port_get(unit, port, "phy_fiber_pref", 1);
        pc->automedium = soc_property_port_get(unit, port, "phy_automedium", 1);
        pc->fiber_detect = soc_property_port_get(unit, port, "phy_fiber_detect", 0);
    }
    soc_cm_debug(DK_PHY,
                 "phy_5464_init: u=%d p=%d type=546%d%s automedium=%d fiber_pref=%d detect=%d\n",
                 unit, port, pc->phy_model == 0x0C ? 1 : 4, s ? "S" : "", pc->automedium, pref,
                 pc->fiber_detect);

    // The two preferences are kept opposite: a fiber preference of 1 gives copper 0 and fiber 1.
    // phy_5464_medium_config_set keeps the same rule.
    pc->copper = {1, pref ? 0 : 1, 1, COPPER_ADV_MASK, 1000, 1, 2, 0};
    // The closing 3 and 2 match what the master and MDIX getters report on fiber. The 2 matters
    // for the replay, as phy_5464_mdix_set refuses other modes when copper is not active.
    pc->fiber = {f, pref, f, FIBER_ADV_MASK, 1000, 1, 3, 2};

    uint32_t &fl = flags(unit, port);
    // Clears the medium bits only; flags such as PHY_FLAGS_SGMII_AN and PHY_FLAGS_DISABLED survive
    // and steer the set-up below.
    fl &= ~(PHY_FLAGS_COPPER | PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU);
    // The starting medium comes from the preference, not from a look at the line. If automedium is
    // on, the first phy_5464_link_get corrects it. Fiber over SGMII also gets the pass-through
    // flag, which sends its operations to the internal SerDes.
    if (pc->fiber.preferred) {
        fl |= PHY_FLAGS_FIBER;
        if (pc->interface == SOC_PORT_IF_SGMII) fl |= PHY_FLAGS_PASSTHRU;
    } else {
        fl |= PHY_FLAGS_COPPER;
    }

    // Kept in the port's record because the reset set-up runs again on medium changes and takes
    // these values from there, so they must be filled before its first run.
    pc->ledmode[0] = uint8_t(soc_property_port_get(unit, port, "phy_led1_mode", 0));
    pc->ledmode[1] = uint8_t(soc_property_port_get(unit, port, "phy_led2_mode", 1));
    pc->ledmode[2] = uint8_t(soc_property_port_get(unit, port, "phy_led3_mode", 3));
    pc->ledmode[3] = uint8_t(soc_property_port_get(unit, port, "phy_led4_mode", 6));
    pc->ledctrl = uint16_t(soc_property_port_get(unit, port, "phy_led_ctrl", 8));
    pc->ledselect = uint16_t(soc_property_port_get(unit, port, "phy_led_select", 0));
    pc->halfout = soc_property_port_get(unit, port, "phy_half_power", 0);

    SOC_IF_ERROR_RETURN(_phy_5464_reset_setup(unit, port));
    return _phy_5464_active_medium_config_update(
        unit, port, has(unit, port, PHY_FLAGS_COPPER) ? &pc->copper : &pc->fiber);
}

// Programs the chip for the medium that the flags name now, so callers switch the flags first.
// Register settings of the medium's record are not restored here; each caller follows with
// _phy_5464_active_medium_config_update.
int _phy_5464_reset_setup(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    phy_ctrl_t *ip = intl(unit, port);
    bool copper = has(unit, port, PHY_FLAGS_COPPER);
    bool sgmii = pc->interface == SOC_PORT_IF_SGMII;
    bool sgmii_an = has(unit, port, PHY_FLAGS_SGMII_AN);
    soc_cm_debug(DK_PHY, "_phy_5464_reset_setup: u=%d p=%d medium=%s\n", unit, port,
                 copper ? "COPPER" : "FIBER");
    SOC_IF_ERROR_RETURN(phy_common_ge_init(unit, port));

    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 0, &v));
    // Bit 0x0800 powers the fiber side down. It stays powered with SGMII even when the fiber
    // medium is disabled.
    v = (pc->fiber.enable || sgmii) ? uint16_t(v & ~0x0800) : uint16_t(v | 0x0800);
    // Without PHY_FLAGS_SGMII_AN this turns off autonegotiation on the fiber side. For plain
    // fiber, the configuration update that follows the set-up puts it back from the record.
    v = sgmii_an ? uint16_t(v | 0x1000) : uint16_t(v & ~0x1000);
    SOC_IF_ERROR_RETURN(wr(unit, port, FIBER_SET, 0, 0, v));

    // Copper is powered down both when its medium is disabled and when the whole port is, so a
    // set-up caused by a medium change does not power up a disabled port.
    bool down = !pc->copper.enable || has(unit, port, PHY_FLAGS_DISABLED);
    SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0, 0x0800, down));

    if (ip != nullptr) {
        // A missing driver table or slot is an error here, so the internal driver must offer both
        // pd_init and pd_notify for a port that reaches the calls below.
        SOC_IF_ERROR_RETURN(internal(unit, port, &phy_driver_t::pd_init));
        // The internal SerDes is told to stop for copper and to resume for fiber, after its init
        // has run. With PHY_FLAGS_SGMII_AN set, neither event is sent.
        if (!sgmii_an) {
            if (copper) {
                SOC_IF_ERROR_RETURN(
                    internal(unit, port, &phy_driver_t::pd_notify, phyEventStop, PHY_STOP_COPPER));
            } else {
                // Raised before the SerDes resumes. With automedium on, phy_5464_link_get later
                // makes this bit follow the fiber link.
                if (pc->fiber.preferred)
                    SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0x10, 0x2000, true));
                SOC_IF_ERROR_RETURN(internal(unit, port, &phy_driver_t::pd_notify, phyEventResume,
                                             PHY_STOP_COPPER));
            }
        }
    }

    // Signal detect matters only where fiber can become active, so a fixed copper port skips it
    // and a bad phy_fiber_detect value does not fail its set-up.
    if (pc->automedium || pc->fiber.preferred) {
        if (sgmii) {
            SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0x0F03, EXP, 0x0001, true));
            if (!pc->automedium)
                SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0x17, SHADOW, 0x0002, true));
        }
        SOC_IF_ERROR_RETURN(fiber_detect_setup(unit, port, pc));
    }

    // Collects the medium selection word. Automedium with fiber preferred and a detect value of
    // -10 gives 0x0004 | 0x0001 | 0x0002 | 0x0100 = 0x0107. The mask 0x011F also clears bits
    // 0x0008 and 0x0010, which are not set here.
    uint16_t amd = 0x0004;
    if (pc->automedium && !is_5464_rev0(pc)) amd |= 0x0001;
    if (pc->fiber.preferred) amd |= 0x0002;
    if (pc->fiber_detect < 0) amd |= 0x0100;
    SOC_IF_ERROR_RETURN(md(unit, port, 0, 0x1E, SHADOW, amd, 0x011F));

    // A fixed medium on GMII needs its mode chosen by hand: 0x0002 for fiber and 0 for copper, in
    // the two-bit field 0x0006.
    if (!pc->automedium && pc->interface == SOC_PORT_IF_GMII) {
        SOC_IF_ERROR_RETURN(md(unit, port, 0, 0x1F, SHADOW, copper ? 0 : 0x0002, 0x0006));
        SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0x10, 0x8000, false));
    }
    SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0x1B, SHADOW, 0x0040, true));
    SOC_IF_ERROR_RETURN(md(unit, port, 0, 0, 0x10, 0x0021, 0x0021));
    SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, AUX, 0x4000, true));

    // Each register holds two LED modes of four bits, the higher-numbered LED in the upper half.
    // The default modes 0, 1, 3 and 6 give 0x10 here and 0x63 in the next write.
    SOC_IF_ERROR_RETURN(wr(unit, port, 0, 0x0D, SHADOW,
                           uint16_t(((pc->ledmode[1] & 0xF) << 4) | (pc->ledmode[0] & 0xF))));
    SOC_IF_ERROR_RETURN(wr(unit, port, 0, 0x0E, SHADOW,
                           uint16_t(((pc->ledmode[3] & 0xF) << 4) | (pc->ledmode[2] & 0xF))));
    SOC_IF_ERROR_RETURN(wr(unit, port, 0, 0x09, SHADOW, uint16_t(pc->ledctrl & 0x3FF)));
    SOC_IF_ERROR_RETURN(wr(unit, port, 0, 0x0F04, EXP, pc->ledselect));
    // Takes back bit 0x0020 that was set in the same register a few steps earlier, so it has to
    // stay after that write.
    if ((pc->ledctrl & 0x10) || pc->ledselect == 1) {
        SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0x10, 0x0020, false));
    }

    if (is_0af7_power(pc)) SOC_IF_ERROR_RETURN(power_setup(unit, port, pc));
    // Model 0x09 gets this bit as well as the power set-up above; model 0x0B gets only this one.
    if (pc->phy_oui == 0x0AF7 && (pc->phy_model == 0x09 || pc->phy_model == 0x0B)) {
        SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0x02, SHADOW, 0x0002, true));
    }
    return SOC_E_NONE;
}

int _phy_5464_medium_check(int unit, int port, int *medium) {
    phy_ctrl_t *pc = ext(unit, port);
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, 0, 0x1F, SHADOW, &v));
    bool fiber;
    // Configuration outranks the hardware. Forced copper or a disabled fiber medium yields copper,
    // even if copper is disabled too; next a disabled copper medium yields fiber. The status bits
    // decide only when both are enabled.
    if (has(unit, port, PHY_FLAGS_FORCED_COPPER) || !pc->fiber.enable) {
        fiber = false;
    } else if (!pc->copper.enable) {
        fiber = true;
    } else if (pc->fiber.preferred) {
        // With fiber preferred, copper wins only if 0x20 is set and 0x10 is clear. Without the
        // preference, 0x20 alone means copper. So a status of 0x30 gives fiber here and copper in
        // the other branch.
        fiber = (v & 0x30) != 0x20;
    } else {
        fiber = !(v & 0x20);
    }
    *medium = fiber ? 2 : 1;
    soc_cm_debug(DK_PHY | DK_CM_VERBOSE,
                 "_phy_5464_medium_check: u=%d p=%d fiber_pref=%d 0x1c(11111)=%04x\n", unit, port,
                 pc->fiber.preferred, v);
    soc_cm_debug(DK_PHY | DK_CM_VERBOSE, "_phy_5464_medium_check: u=%d p=%d fiber=%d\n", unit, port,
                 fiber ? 1 : 0);
    return SOC_E_NONE;
}

int _phy_5464_medium_change(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    int medium = 0;
    SOC_IF_ERROR_RETURN(_phy_5464_medium_check(unit, port, &medium));
    uint32_t &fl = flags(unit, port);
    if (medium == 1) {
        // No change of medium: the changed flag from the previous call is dropped, and the bits
        // 0x0006 that the set-up wrote to shadow 0x1E are cleared. The matching fiber case below
        // only drops the flag.
        if (fl & PHY_FLAGS_COPPER) {
            fl &= ~PHY_FLAGS_MEDIUM_CHANGED;
            return md(unit, port, 0, 0x1E, SHADOW, 0, 0x0006);
        }
        soc_cm_debug(DK_PHY, "_phy_5464_link_auto_detect: u=%d p=%d [F->C]\n", unit, port);
        // The flags change before the set-up because both it and the configuration update choose
        // their registers from them. The changed flag stays up until a later call finds the medium
        // unchanged.
        fl = (fl | PHY_FLAGS_COPPER | PHY_FLAGS_MEDIUM_CHANGED) &
             ~(PHY_FLAGS_FIBER | PHY_FLAGS_PASSTHRU);
        SOC_IF_ERROR_RETURN(_phy_5464_reset_setup(unit, port));
        return _phy_5464_active_medium_config_update(unit, port, &pc->copper);
    }
    if (!(fl & PHY_FLAGS_COPPER)) {
        fl &= ~PHY_FLAGS_MEDIUM_CHANGED;
        return SOC_E_NONE;
    }
    soc_cm_debug(DK_PHY, "_phy_5464_link_auto_detect: u=%d p=%d [C->F]\n", unit, port);
    fl = (fl | PHY_FLAGS_FIBER | PHY_FLAGS_MEDIUM_CHANGED) & ~PHY_FLAGS_COPPER;
    // Restores the pass-through flag that the move to copper removed; without it the fiber
    // operations would go to the chip's own fiber registers instead of the internal SerDes.
    if (pc->interface == SOC_PORT_IF_SGMII) fl |= PHY_FLAGS_PASSTHRU;
    SOC_IF_ERROR_RETURN(_phy_5464_reset_setup(unit, port));
    return _phy_5464_active_medium_config_update(unit, port, &pc->fiber);
}

int _phy_5464_active_medium_config_update(int unit, int port, soc_phy_config_t *cfg) {
    // The slots remember into the same record: work from a copy.
    soc_phy_config_t c = *cfg;
    // Each step goes through the public operation, which picks the path of the active medium, so
    // cfg must be the active medium's record. The first failing step ends the replay.
    SOC_IF_ERROR_RETURN(phy_5464_speed_set(unit, port, c.force_speed));
    SOC_IF_ERROR_RETURN(phy_5464_duplex_set(unit, port, c.force_duplex));
    SOC_IF_ERROR_RETURN(phy_5464_master_set(unit, port, c.master));
    SOC_IF_ERROR_RETURN(phy_5464_adv_local_set(unit, port, c.autoneg_advert));
    // Comes after the advertisement, because enabling also restarts negotiation on fiber and the
    // new exchange must carry the word just written.
    SOC_IF_ERROR_RETURN(phy_5464_autoneg_set(unit, port, c.autoneg_enable));
    return phy_5464_mdix_set(unit, port, c.mdix);
}

int phy_5464_link_get(int unit, int port, int *link) {
    phy_ctrl_t *pc = ext(unit, port);
    *link = 0;
    // A disabled port, or one with both media disabled, reports no link without touching the
    // hardware or switching medium.
    if (has(unit, port, PHY_FLAGS_DISABLED) || (!pc->copper.enable && !pc->fiber.enable)) {
        return SOC_E_NONE;
    }
    // Must precede the link read, so that the link comes from the medium now in use. This poll is
    // what makes an automedium port follow its cable.
    if (pc->automedium) SOC_IF_ERROR_RETURN(_phy_5464_medium_change(unit, port));
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            SOC_IF_ERROR_RETURN(phy_common_fe_ge_link_get(unit, port, link));
            break;
        case Medium::PassThru:
            SOC_IF_ERROR_RETURN(internal(unit, port, &phy_driver_t::pd_link_get, link));
            break;
        case Medium::Fiber:
            SOC_IF_ERROR_RETURN(_phy_5464_fiber_link_get(unit, port, link));
            break;
    }
    // The bit is set only while fiber is active and has link. It is cleared when copper takes over
    // or the fiber link drops.
    if (pc->automedium && pc->fiber.preferred) {
        SOC_IF_ERROR_RETURN(
            bit(unit, port, 0, 0, 0x10, 0x2000, has(unit, port, PHY_FLAGS_FIBER) && *link));
    }
    uint32_t fl = flags(unit, port);
    soc_cm_debug(DK_PHY | DK_CM_VERBOSE, "phy_5464_link_get: u=%d p=%d mode=%s%s%s link=%d\n", unit,
                 port, (fl & PHY_FLAGS_COPPER) ? "C" : "", (fl & PHY_FLAGS_FIBER) ? "F" : "",
                 (fl & PHY_FLAGS_PASSTHRU) ? "P" : "", *link);
    return SOC_E_NONE;
}

int _phy_5464_fiber_link_get(int unit, int port, int *link) {
    *link = 0;
    uint16_t stat = 0, ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 1, &stat));
    if (!(stat & 0x0004)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 0, &ctrl));
    // Without autonegotiation the signal alone makes the link. With it, the link counts only after
    // negotiation completes, hence the wait below.
    if (!(ctrl & 0x1000)) {
        *link = 1;
        return SOC_E_NONE;
    }
    soc_timeout_t to;
    soc_timeout_init(&to, soc_phy_an_timeout_get(unit, port), 0);
    // Reads the status afresh each turn. Losing the signal ends the wait as a plain link down;
    // running out of time returns SOC_E_BUSY with the link still reported as 0.
    for (;;) {
        SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 1, &stat));
        if (!(stat & 0x0004)) return SOC_E_NONE;
        if (stat & 0x0020) {
            *link = 1;
            return SOC_E_NONE;
        }
        if (soc_timeout_check(&to)) return SOC_E_BUSY;
    }
}

int phy_5464_medium_status(int unit, int port, int *medium) {
    *medium = has(unit, port, PHY_FLAGS_COPPER) ? 1 : 2;
    return SOC_E_NONE;
}

// Hands out the remembered record, not the registers. Without automedium only the active medium
// can be asked for, and the other gives SOC_E_UNAVAIL.
int phy_5464_medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg) {
    phy_ctrl_t *pc = ext(unit, port);
    if (medium == 1) {
        if (!pc->automedium && !has(unit, port, PHY_FLAGS_COPPER)) return SOC_E_UNAVAIL;
        *cfg = pc->copper;
        return SOC_E_NONE;
    }
    if (medium == 2) {
        if (!pc->automedium && !has(unit, port, PHY_FLAGS_FIBER)) return SOC_E_UNAVAIL;
        *cfg = pc->fiber;
        return SOC_E_NONE;
    }
    return SOC_E_PARAM;
}

int phy_5464_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg) {
    if (cfg == nullptr) return SOC_E_PARAM;
    phy_ctrl_t *pc = ext(unit, port);
    soc_phy_config_t *target, *other;
    uint32_t mask;
    if (medium == 1) {
        if (!pc->automedium && !has(unit, port, PHY_FLAGS_COPPER)) return SOC_E_UNAVAIL;
        target = &pc->copper, other = &pc->fiber, mask = COPPER_ADV_MASK;
    } else if (medium == 2) {
        if (!pc->automedium && !has(unit, port, PHY_FLAGS_FIBER)) return SOC_E_UNAVAIL;
        target = &pc->fiber, other = &pc->copper, mask = FIBER_ADV_MASK;
    } else {
        return SOC_E_PARAM;
    }
    // The comparisons must run before the record is overwritten, since they detect a change of
    // enable or preference, the two settings that can move the port to the other medium.
    bool changed = target->enable != cfg->enable;
    if (target->preferred != cfg->preferred) {
        // Keeps the two preferences opposite, so that exactly one medium is preferred after a
        // change.
        other->preferred = !cfg->preferred;
        changed = true;
    }
    *target = *cfg;
    target->autoneg_advert &= mask;
    if (changed) return _phy_5464_medium_change(unit, port);
    // Settings for the inactive medium are only stored; _phy_5464_medium_change applies them when
    // that medium becomes active.
    if (target == &active(unit, port)) {
        return _phy_5464_active_medium_config_update(unit, port, target);
    }
    return SOC_E_NONE;
}

int phy_5464_link_down(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    // Only revision 0 running on copper needs the full set-up and replay after a link loss; for
    // other ports the event does nothing.
    if (!is_5464_rev0(pc) || !has(unit, port, PHY_FLAGS_COPPER)) return SOC_E_NONE;
    soc_cm_debug(DK_PHY, "5464_link_down: port=%d activated\n", port);
    SOC_IF_ERROR_RETURN(_phy_5464_reset_setup(unit, port));
    return _phy_5464_active_medium_config_update(unit, port, &pc->copper);
}

void phy_5464_shadow_dump(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    uint16_t v = 0;
    // Each pass writes a selector and reads the same register back, so i = 3 writes 0x3007. The
    // test mask 0xFFF8 ignores the low three bits, which hold the 7 of the selector itself, so
    // shadows that are otherwise zero are not printed.
    for (int i = 0; i < 8; ++i) {
        v = 0;
        (void)pc->write(unit, pc->phy_id, 0x18, uint16_t((i << 12) | 7));
        (void)pc->read(unit, pc->phy_id, 0x18, &v);
        if (v & 0xFFF8) soc_cm_print("0x18[0x%x]=0x%04x\n", i, v);
    }
    // The selector sits in bits 10 to 14 here: i = 3 writes 0x0C00. The mask 0x83FF leaves those
    // bits out of the test, though the printed value still contains them.
    for (int i = 0; i < 32; ++i) {
        v = 0;
        (void)pc->write(unit, pc->phy_id, 0x1C, uint16_t(i << 10));
        (void)pc->read(unit, pc->phy_id, 0x1C, &v);
        if (v & 0x83FF) soc_cm_print("0x1c[0x%x]=0x%04x\n", i, v);
    }
    // Expansion registers are selected through 0x17 and read through 0x15, so no selector bits
    // come back and the whole word can be tested. The loop covers selectors 0x0F00 to 0x0F13.
    for (int i = 0; i < 20; ++i) {
        v = 0;
        (void)pc->write(unit, pc->phy_id, 0x17, uint16_t(0x0F00 | i));
        (void)pc->read(unit, pc->phy_id, 0x15, &v);
        if (v) soc_cm_print("0x17[0x%x]=0x%04x\n", i, v);
    }
}

// Port operations.

int phy_5464_enable_set(int unit, int port, int enable) {
    phy_ctrl_t *pc = ext(unit, port);
    // With automedium both sides are switched, not only the active one, so that the idle medium
    // cannot bring up a disabled port. The bit means power-down, hence the inverted argument.
    if (pc->automedium || has(unit, port, PHY_FLAGS_COPPER)) {
        SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0, 0x0800, !enable));
    }
    if (pc->automedium || has(unit, port, PHY_FLAGS_FIBER)) {
        // In pass-through the SerDes driver switches the fiber path; otherwise the chip's own
        // fiber control register does.
        if (has(unit, port, PHY_FLAGS_PASSTHRU)) {
            SOC_IF_ERROR_RETURN(internal(unit, port, &phy_driver_t::pd_enable_set, enable));
        } else {
            SOC_IF_ERROR_RETURN(bit(unit, port, FIBER_SET, 0, 0, 0x0800, !enable));
        }
    }
    return phy_common_fe_ge_enable_set(unit, port, enable);
}

int phy_5464_enable_get(int unit, int port, int *enable) {
    return phy_common_fe_ge_enable_get(unit, port, enable);
}

int phy_5464_duplex_set(int unit, int port, int duplex) {
    soc_cm_debug(DK_PHY, "phy_5464_duplex_set: u=%d p=%d d=%d\n", unit, port, duplex);
    // Fiber runs at full duplex only: asking for it succeeds without a write, and half duplex is
    // refused.
    if (medium_of(unit, port) != Medium::Copper) return duplex ? SOC_E_NONE : SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(phy_common_fe_ge_duplex_set(unit, port, duplex));
    // Remembered only after the hardware accepted it, so a later medium change does not replay a
    // refused value. Speed, master and MDIX follow the same rule.
    ext(unit, port)->copper.force_duplex = duplex;
    return SOC_E_NONE;
}

int phy_5464_duplex_get(int unit, int port, int *duplex) {
    if (medium_of(unit, port) == Medium::Copper) {
        return phy_common_fe_ge_duplex_get(unit, port, duplex);
    }
    *duplex = 1;
    return SOC_E_NONE;
}

int phy_5464_speed_set(int unit, int port, int speed) {
    soc_cm_debug(DK_PHY, "phy_5464_speed_set: u=%d p=%d s=%d fiber=%d\n", unit, port, speed,
                 has(unit, port, PHY_FLAGS_FIBER) ? 1 : 0);
    if (medium_of(unit, port) == Medium::Copper) {
        SOC_IF_ERROR_RETURN(phy_common_fe_ge_speed_set(unit, port, speed));
        ext(unit, port)->copper.force_speed = speed;
        return SOC_E_NONE;
    }
    // Off copper nothing is written or remembered; the call only checks that the speed fits. 0 and
    // 1000 pass, and 100 passes only with PHY_FLAGS_100FX.
    if (speed == 0 || speed == 1000 || (speed == 100 && has(unit, port, PHY_FLAGS_100FX))) {
        return SOC_E_NONE;
    }
    return SOC_E_CONFIG;
}

int phy_5464_speed_get(int unit, int port, int *speed) {
    if (medium_of(unit, port) == Medium::Copper) return speed_get_copper(unit, port, speed);
    *speed = 1000;
    return SOC_E_NONE;
}

int phy_5464_master_set(int unit, int port, int master) {
    soc_cm_debug(DK_PHY, "phy_5464_master_set: u=%d p=%d master=%d fiber=%d\n", unit, port, master,
                 has(unit, port, PHY_FLAGS_FIBER) ? 1 : 0);
    // Success rather than an error, because the configuration update calls this for fiber too and
    // must be able to go on.
    if (medium_of(unit, port) != Medium::Copper) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(phy_common_fe_ge_master_set(unit, port, master));
    ext(unit, port)->copper.master = master;
    return SOC_E_NONE;
}

int phy_5464_master_get(int unit, int port, int *master) {
    if (medium_of(unit, port) == Medium::Copper) {
        return phy_common_fe_ge_master_get(unit, port, master);
    }
    *master = 3;
    return SOC_E_NONE;
}

int phy_5464_autoneg_set(int unit, int port, int an) {
    int rv;
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            rv = phy_common_fe_ge_an_set(unit, port, an);
            break;
        case Medium::PassThru:
            rv = internal(unit, port, &phy_driver_t::pd_an_set, an);
            break;
        default:
            // 0x1200 is the enable bit with the restart bit, so enabling also starts a new
            // negotiation. Disabling clears both.
            rv = md(unit, port, FIBER_SET, 0, 0, an ? 0x1200 : 0, 0x1200);
            break;
    }
    // The record is chosen by the active medium, so a pass-through setting lands in the fiber
    // record and is replayed when the port returns to fiber.
    if (rv >= 0) active(unit, port).autoneg_enable = an ? 1 : 0;
    soc_cm_debug(DK_PHY, "phy_5464_autoneg_set: u=%d p=%d autoneg=%d auto=%d rv=%d\n", unit, port,
                 an, ext(unit, port)->automedium, rv);
    return rv;
}

int phy_5464_autoneg_get(int unit, int port, int *an, int *an_done) {
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            return phy_common_fe_ge_an_get(unit, port, an, an_done);
        case Medium::PassThru:
            return internal(unit, port, &phy_driver_t::pd_an_get, an, an_done);
        default:
            return fiber_an_get(unit, port, an, an_done);
    }
}

int phy_5464_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    int rv;
    uint32_t mask = FIBER_ADV_MASK;
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            rv = phy_common_ge_adv_local_set(unit, port, mode);
            mask = COPPER_ADV_MASK;
            break;
        case Medium::PassThru:
            rv = internal(unit, port, &phy_driver_t::pd_adv_local_set, mode);
            break;
        default:
            rv = fiber_adv_local_set(unit, port, mode);
            break;
    }
    // Only bits that suit the medium are remembered: a mode of 0xC3F is kept whole for copper and
    // as 0xC20 for fiber.
    if (rv >= 0) active(unit, port).autoneg_advert = mode & mask;
    soc_cm_debug(DK_PHY, "phy_5464_adv_local_set: u=%d p=%d mode=0x%x rv=%d\n", unit, port, mode,
                 rv);
    return rv;
}

int phy_5464_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            return phy_common_ge_adv_local_get(unit, port, mode);
        case Medium::PassThru:
            return internal(unit, port, &phy_driver_t::pd_adv_local_get, mode);
        default:
            return fiber_adv_local_get(unit, port, mode);
    }
}

int phy_5464_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            return phy_common_ge_adv_remote_get(unit, port, mode);
        case Medium::PassThru:
            return internal(unit, port, &phy_driver_t::pd_adv_remote_get, mode);
        default:
            return fiber_adv_remote_get(unit, port, mode);
    }
}

int phy_5464_lb_set(int unit, int port, int enable) {
    int rv;
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            rv = phy_common_fe_ge_lb_set(unit, port, enable);
            break;
        case Medium::PassThru:
            rv = internal(unit, port, &phy_driver_t::pd_lb_set, enable);
            break;
        default:
            // Loopback has no place in the medium's record, so the configuration update does not
            // replay it after a medium change.
            rv = bit(unit, port, FIBER_SET, 0, 0, 0x4000, enable != 0);
            break;
    }
    soc_cm_debug(DK_PHY, "phy_5464_lb_set: u=%d p=%d en=%d rv=%d\n", unit, port, enable, rv);
    return rv;
}

int phy_5464_lb_get(int unit, int port, int *enable) {
    switch (medium_of(unit, port)) {
        case Medium::Copper:
            return phy_common_fe_ge_lb_get(unit, port, enable);
        case Medium::PassThru:
            return internal(unit, port, &phy_driver_t::pd_lb_get, enable);
        default: {
            uint16_t v = 0;
            SOC_IF_ERROR_RETURN(rd(unit, port, FIBER_SET, 0, 0, &v));
            *enable = (v & 0x4000) ? 1 : 0;
            return SOC_E_NONE;
        }
    }
}

int phy_5464_interface_set(int, int, soc_port_if_t pif) {
    // Only checks the request. The interface reported by phy_5464_interface_get is the one init
    // derived from the internal SerDes record.
    return pif == SOC_PORT_IF_GMII || pif == SOC_PORT_IF_SGMII ? SOC_E_NONE : SOC_E_UNAVAIL;
}

int phy_5464_interface_get(int unit, int port, soc_port_if_t *pif) {
    *pif = soc_port_if_t(ext(unit, port)->interface);
    return SOC_E_NONE;
}

int phy_5464_ability_get(int unit, int port, soc_port_mode_t *mode) {
    int rv = SOC_E_NONE;
    if (medium_of(unit, port) == Medium::Copper) {
        rv = phy_common_ge_ability_get(unit, port, mode);
    } else {
        *mode = FIBER_ABILITY;
    }
    // Added for either active medium, so a caller can tell that the port is able to switch.
    if (ext(unit, port)->automedium) *mode |= M_COMBO;
    return rv;
}

int phy_5464_mdix_set(int unit, int port, int mode) {
    // Mode 2 is what the fiber record holds, so the replay passes on fiber while requests for
    // other modes are refused.
    if (!has(unit, port, PHY_FLAGS_COPPER)) return mode == 2 ? SOC_E_NONE : SOC_E_UNAVAIL;
    switch (mode) {
        case 0:
        case 1:
            SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0x10, 0x4000, false));
            SOC_IF_ERROR_RETURN(bit(unit, port, 0, 7, AUX, 0x0200, mode == 1));
            break;
        case 2:
        case 3: {
            int speed = 0;
            SOC_IF_ERROR_RETURN(speed_get_copper(unit, port, &speed));
            // Modes 2 and 3 are accepted only at 10 or 100, or while the speed reads as 0. At 1000
            // the call fails before any register is written.
            if (speed != 0 && speed != 10 && speed != 100) return SOC_E_UNAVAIL;
            SOC_IF_ERROR_RETURN(bit(unit, port, 0, 0, 0x10, 0x4000, true));
            SOC_IF_ERROR_RETURN(wr(unit, port, 0, 0, 0x1E, mode == 2 ? 0x0000 : 0x0080));
            break;
        }
        default:
            return SOC_E_PARAM;
    }
    ext(unit, port)->copper.mdix = mode;
    return SOC_E_NONE;
}

int phy_5464_mdix_get(int unit, int port, int *mode) {
    phy_ctrl_t *pc = ext(unit, port);
    if (mode == nullptr || pc == nullptr) return SOC_E_PARAM;
    if (!has(unit, port, PHY_FLAGS_COPPER)) {
        *mode = 2;
        return SOC_E_NONE;
    }
    int speed = 0;
    // At 1000 the answer is 0 whatever mode is stored; at other speeds the remembered mode is
    // returned.
    SOC_IF_ERROR_RETURN(speed_get_copper(unit, port, &speed));
    *mode = speed == 1000 ? 0 : pc->copper.mdix;
    return SOC_E_NONE;
}

int phy_5464_mdix_status_get(int unit, int port, int *status) {
    if (status == nullptr || ext(unit, port) == nullptr) return SOC_E_PARAM;
    if (!has(unit, port, PHY_FLAGS_COPPER)) {
        *status = 0;
        return SOC_E_NONE;
    }
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, 0, 0, 0x11, &v));
    *status = (v & 0x2000) ? 1 : 0;
    return SOC_E_NONE;
}

// The address word is that of the 54xx drivers: flags, bank and register.
int phy_5464_reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data) {
    return phy_54xx_reg_read(unit, port, flags, addr, data);
}

int phy_5464_reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data) {
    return phy_54xx_reg_write(unit, port, flags, addr, data);
}

int phy_5464_reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                        uint32_t mask) {
    return phy_54xx_reg_modify(unit, port, flags, addr, data, mask);
}

namespace {

constexpr phy_driver_t phy_5464_table() {
    // Slots not assigned below stay null. pd_notify is one of them, and a caller such as
    // internal() reports a null slot as unavailable.
    phy_driver_t d = {};
    d.drv_name = "546X/548X Gigabit PHY Driver";
    d.pd_init = phy_5464_init;
    d.pd_reset = phy_common_fe_ge_reset;
    d.pd_link_get = phy_5464_link_get;
    d.pd_enable_set = phy_5464_enable_set;
    d.pd_enable_get = phy_5464_enable_get;
    d.pd_duplex_set = phy_5464_duplex_set;
    d.pd_duplex_get = phy_5464_duplex_get;
    d.pd_speed_set = phy_5464_speed_set;
    d.pd_speed_get = phy_5464_speed_get;
    d.pd_master_set = phy_5464_master_set;
    d.pd_master_get = phy_5464_master_get;
    d.pd_an_set = phy_5464_autoneg_set;
    d.pd_an_get = phy_5464_autoneg_get;
    d.pd_adv_local_set = phy_5464_adv_local_set;
    d.pd_adv_local_get = phy_5464_adv_local_get;
    d.pd_adv_remote_get = phy_5464_adv_remote_get;
    d.pd_lb_set = phy_5464_lb_set;
    d.pd_lb_get = phy_5464_lb_get;
    d.pd_interface_set = phy_5464_interface_set;
    d.pd_interface_get = phy_5464_interface_get;
    d.pd_ability_get = phy_5464_ability_get;
    d.pd_linkdn_evt = phy_5464_link_down;
    d.pd_mdix_set = phy_5464_mdix_set;
    d.pd_mdix_get = phy_5464_mdix_get;
    d.pd_mdix_status_get = phy_5464_mdix_status_get;
    d.pd_medium_config_set = phy_5464_medium_config_set;
    d.pd_medium_config_get = phy_5464_medium_config_get;
    d.pd_medium_get = phy_5464_medium_status;
    d.pd_cable_diag = phy_5464_cable_diag;
    d.pd_reg_read = phy_5464_reg_read;
    d.pd_reg_write = phy_5464_reg_write;
    d.pd_reg_modify = phy_5464_reg_modify;
    return d;
}

}  // namespace

// The builder is constexpr, so the table is filled by constant initialization and is ready before
// static constructors run.
phy_driver_t phy_5464drv_ge = phy_5464_table();
