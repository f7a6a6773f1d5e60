// The XGXS 10G core as a port's internal PHY (table phy_xgxs_hg): link from the MAC's XGXS
// status (or the core's own status in LMD mode), power, loopback, fixed abilities, the
// transmit driver controls and raw block access.
#include "sal/shared/bitop.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/fusioncore.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyreg.h"
#include "soc/reg.h"

namespace {

// Runs the XGXS core as an internal PHY whose speed, duplex and autonegotiation are fixed, so many
// entries just accept a setting or report a constant. The entries that do real work reach the core
// through block and register accesses on the port's int_pc, choosing registers by port type and
// LMD mode. The disabled flag in the port's phy_flags is shared state: enabling and disabling
// updates it, and the link and enable queries answer from it. The table built at the end ties
// these entries together for the port layer.
constexpr uint32_t DK_PHY = 0x40000;

soc_phy_info_t &info(int unit, int port) {
    return phy_port_info[unit][port];
}
phy_ctrl_t *core(int unit, int port) {
    return info(unit, port).int_pc;
}

bool is_hg(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).hg.bitmap, port);
}
bool is_xe(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).xe.bitmap, port);
}
bool is_ge(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).ge.bitmap, port);
}
bool is_lmd(int unit, int port) {
    return soc_xmac_lmd_port(unit, port);
}

// A transmit-driver value (0..15) as its nibble holds it: the four bits reversed.
uint16_t rev4(uint32_t v) {
    // Reversing eight bits moves the low nibble to the top in mirrored order, and the shift brings
    // it back down: 3 becomes 0xc0, then 0xc. Applying it twice gives the original value, so the
    // setter and getter share it.
    return uint16_t((_shr_bit_rev8(v & 0xff) >> 4) & 0xf);
}

// Accepts any setting without acting on it; the table uses it for duplex and master mode.
int null_set(int, int, int) {
    return SOC_E_NONE;
}
int null_one(int, int, int *v) {
    *v = 1;
    return SOC_E_NONE;
}
int null_zero(int, int, int *v) {
    *v = 0;
    return SOC_E_NONE;
}

// The loopback bit of register 0 of block 0: bit 0 on a 10G Ethernet port of the newer cores
// (xgxs_v5 or xgxs_v6), else bit 14; set and read by the same rule.
uint16_t lb_bit(int unit, int port) {
    const bool newer =
        soc_feature(unit, soc_feature_xgxs_v5) || soc_feature(unit, soc_feature_xgxs_v6);
    return (is_xe(unit, port) && newer) ? 0x0001 : 0x4000;
}

int phy_xgxs_lb_set(int unit, int port, int enable) {
    phy_ctrl_t *pc = core(unit, port);
    // In LMD mode the whole register is written, with the low nibble all ones for loopback and all
    // zeros for none.
    if (is_lmd(unit, port))
        return phy_reg_xgxs_write(unit, pc, 0x8010, 23, enable ? 0xff0f : 0xff00);
    // Outside LMD mode two bits move together: bit 4 of this register and then the loopback bit
    // itself.
    SOC_IF_ERROR_RETURN(phy_reg_xgxs_modify(unit, pc, 0x80f0, 17, enable ? 0x0010 : 0, 0x0010));
    const uint16_t bit = lb_bit(unit, port);
    return phy_reg_xgxs_modify(unit, pc, 0x0000, 0, enable ? bit : 0, bit);
}

int phy_xgxs_lb_get(int unit, int port, int *enable) {
    phy_ctrl_t *pc = core(unit, port);
    uint16_t v = 0;
    if (is_lmd(unit, port)) {
        // Loopback counts as on only when all four low bits are set: 0xff0f gives 1, while a
        // nibble of 0x7 gives 0.
        SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x8010, 23, &v));
        *enable = (v & 0xf) == 0xf;
        return SOC_E_NONE;
    }
    // Only the loopback bit decides the answer; the companion bit in block 0x80f0 is not
    // consulted.
    const uint16_t bit = lb_bit(unit, port);
    SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x0000, 0, &v));
    *enable = (v & bit) != 0;
    return SOC_E_NONE;
}

int phy_xgxs_init(int unit, int port) {
    phy_ctrl_t *pc = core(unit, port);
    // Only a HiGig port that also has an external PHY gets this change. Bits 11..8 are replaced by
    // 1 and the others kept, so 0x0f34 becomes 0x0134.
    if ((info(unit, port).phy_flags & PHY_FLAGS_EXTERNAL) && is_hg(unit, port)) {
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x8000, 16, &v));
        SOC_IF_ERROR_RETURN(
            phy_reg_xgxs_write(unit, pc, 0x8000, 16, uint16_t((v & 0xf0ff) | 0x0100)));
    }
    // Loopback is switched off explicitly, so init does not depend on the state the core was left
    // in.
    SOC_IF_ERROR_RETURN(phy_xgxs_lb_set(unit, port, 0));
    soc_cm_debug(DK_PHY, "phy_xgxs_init: u=%d p=%d\n", unit, port);
    return SOC_E_NONE;
}

int phy_xgxs_link_get(int unit, int port, int *link) {
    // A disabled port reports link down without touching the hardware, whatever the core or MAC
    // would show.
    if (info(unit, port).phy_flags & PHY_FLAGS_DISABLED) {
        *link = 0;
        return SOC_E_NONE;
    }
    if (is_lmd(unit, port)) {
        phy_ctrl_t *pc = core(unit, port);
        uint16_t saved = 0, status = 0;
        // Register 30 of block 0x8000 must read zero while the status is taken, so a nonzero value
        // is saved, cleared and put back afterwards. This is the register where
        // phy_xgxs_enable_set keeps its 0x0800 bit. When it is already zero, both extra writes are
        // skipped.
        SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x8000, 30, &saved));
        if (saved != 0) SOC_IF_ERROR_RETURN(phy_reg_xgxs_write(unit, pc, 0x8000, 30, 0));
        SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x0010, 8, &status));
        if (saved != 0) SOC_IF_ERROR_RETURN(phy_reg_xgxs_write(unit, pc, 0x8000, 30, saved));
        *link = status & 1;
        return SOC_E_NONE;
    }
    // Outside LMD mode the link state comes from the MAC's status register, not from the core.
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg_read(unit, MAC_XGXS_STATr, soc_reg_addr(unit, MAC_XGXS_STATr, port, 0), &v));
    *link = int(soc_reg64_field32_get(unit, MAC_XGXS_STATr, v, LINKf));
    return SOC_E_NONE;
}

int phy_xgxs_enable_set(int unit, int port, int enable) {
    // This is a reference, so the assignment below changes the port table entry that
    // phy_xgxs_link_get and phy_xgxs_enable_get read.
    uint32_t &flags = info(unit, port).phy_flags;
    flags = enable ? (flags & ~PHY_FLAGS_DISABLED) : (flags | PHY_FLAGS_DISABLED);
    phy_ctrl_t *pc = core(unit, port);
    // A set bit means disabled in both cases: bit 0 of register 9 on 10G Ethernet ports, bit
    // 0x0800 of register 30 in block 0x8000 on others.
    if (is_xe(unit, port)) return phy_reg_xgxs_modify(unit, pc, 0x0000, 9, enable ? 0 : 1, 0x0001);
    return phy_reg_xgxs_modify(unit, pc, 0x8000, 30, enable ? 0 : 0x0800, 0x0800);
}

// Answers from the software flag, not from the core's registers.
int phy_xgxs_enable_get(int unit, int port, int *enable) {
    *enable = (info(unit, port).phy_flags & PHY_FLAGS_DISABLED) ? 0 : 1;
    return SOC_E_NONE;
}

// Any requested speed succeeds and is ignored; phy_xgxs_speed_get keeps reporting 10000.
int phy_xgxs_speed_set(int, int, int) {
    return SOC_E_NONE;
}
int phy_xgxs_speed_get(int, int, int *speed) {
    *speed = 10000;
    return SOC_E_NONE;
}
// Autonegotiation requests succeed without effect, and the getter reports it as both off and not
// done.
int phy_xgxs_an_set(int, int, int) {
    return SOC_E_NONE;
}
int phy_xgxs_an_get(int, int, int *an, int *an_done) {
    *an = 0;
    *an_done = 0;
    return SOC_E_NONE;
}

// The mode is only logged, not stored, so it does not affect what phy_xgxs_adv_local_get returns.
int phy_xgxs_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    soc_cm_debug(DK_PHY, "phy_xgxs_adv_local_set:unit=%d p=%d mode=0x%08x\n", unit, port, mode);
    return SOC_E_NONE;
}

int phy_xgxs_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = is_ge(unit, port) ? 0x8020 : 0x20200;
    soc_cm_debug(DK_PHY, "phy_xgxs_adv_local_get:unit=%d p=%d mode=0x%08x\n", unit, port, *mode);
    return SOC_E_NONE;
}

int phy_xgxs_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    SOC_IF_ERROR_RETURN(phy_null_mode_get(unit, port, mode));
    soc_cm_debug(DK_PHY, "phy_xgxs_adv_local_get:unit=%d p=%d mode=0x%08x\n", unit, port, *mode);
    return SOC_E_NONE;
}

int phy_xgxs_interface_set(int, int, soc_port_if_t) {
    return SOC_E_NONE;
}
int phy_xgxs_interface_get(int, int, soc_port_if_t *pif) {
    *pif = soc_port_if_t(6);
    return SOC_E_NONE;
}

int phy_xgxs_ability_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0x125c00 | (is_lmd(unit, port) ? 0x80 : 0x200);
    return SOC_E_NONE;
}

// The nibble of register 23 of block 0x80a0 a transmit-driver control takes: its shift.
int driver_shift(int type) {
    // Types 1 to 3 map to bits 15..12, 11..8 and 7..4; bits 3..0 belong to no type. The -1 tells
    // callers to reject the type before shifting.
    switch (type) {
        case 1:
            return 12;  // preemphasis
        case 2:
            return 8;  // driver current
        case 3:
            return 4;  // pre-driver current
        default:
            return -1;
    }
}

int _phy_xgxs_control_tx_driver_set(int unit, phy_ctrl_t *pc, int type, uint32_t value) {
    // A larger value would not fit the nibble, and rev4 would silently drop its upper bits.
    if (value > 15) return SOC_E_PARAM;
    const int shift = driver_shift(type);
    if (shift < 0) return SOC_E_PARAM;
    // Only the chosen nibble changes. Type 2 with value 3 gives data 0x0c00 under mask 0x0f00.
    return phy_reg_xgxs_modify(unit, pc, 0x80a0, 23, uint16_t(rev4(value) << shift),
                               uint16_t(0xf << shift));
}

int _phy_xgxs_control_tx_driver_get(int unit, phy_ctrl_t *pc, int type, uint32_t *value) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(phy_reg_xgxs_read(unit, pc, 0x80a0, 23, &v));
    const int shift = driver_shift(type);
    if (shift < 0) return SOC_E_PARAM;
    *value = rev4((v >> shift) & 0xf);
    return SOC_E_NONE;
}

int phy_xgxs_control_set(int unit, int port, int type, uint32_t value) {
    if (type < 0 || type > 3) return SOC_E_PARAM;
    // Type 0 lies within the accepted range but has no control here, so it gets a different error
    // from an out-of-range type.
    if (type == 0) return SOC_E_UNAVAIL;
    return _phy_xgxs_control_tx_driver_set(unit, core(unit, port), type, value);
}

int phy_xgxs_control_get(int unit, int port, int type, uint32_t *value) {
    // The null test comes first because the helper writes through value.
    if (value == nullptr || type < 0 || type > 3) return SOC_E_PARAM;
    if (type == 0) return SOC_E_UNAVAIL;
    return _phy_xgxs_control_tx_driver_get(unit, core(unit, port), type, value);
}

// Register addresses: the block in bits 23..8, the register in bits 7..0.
int phy_xgxs_reg_read(int unit, int port, uint32_t, uint32_t addr, uint32_t *data) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(
        phy_reg_xgxs_read(unit, core(unit, port), uint16_t(addr >> 8), uint8_t(addr), &v));
    *data = v;
    return SOC_E_NONE;
}

int phy_xgxs_reg_write(int unit, int port, uint32_t, uint32_t addr, uint32_t data) {
    return phy_reg_xgxs_write(unit, core(unit, port), uint16_t(addr >> 8), uint8_t(addr),
                              uint16_t(data));
}

// Data and mask are both cut to 16 bits, the width of a core register.
int phy_xgxs_reg_modify(int unit, int port, uint32_t, uint32_t addr, uint32_t data, uint32_t mask) {
    return phy_reg_xgxs_modify(unit, core(unit, port), uint16_t(addr >> 8), uint8_t(addr),
                               uint16_t(data), uint16_t(mask));
}

constexpr phy_driver_t xgxs_table() {
    // Starts empty, so any operation not assigned below stays unset; no link-down handler is
    // assigned, for one.
    phy_driver_t d = {};
    d.drv_name = "XGXS 10G PHY Driver";
    d.pd_init = phy_xgxs_init;
    d.pd_reset = phy_null_reset;
    d.pd_link_get = phy_xgxs_link_get;
    d.pd_enable_set = phy_xgxs_enable_set;
    d.pd_enable_get = phy_xgxs_enable_get;
    d.pd_duplex_set = null_set;
    // Duplex reads back as 1 and master mode as 0, whatever was last set.
    d.pd_duplex_get = null_one;
    d.pd_speed_set = phy_xgxs_speed_set;
    d.pd_speed_get = phy_xgxs_speed_get;
    d.pd_master_set = null_set;
    d.pd_master_get = null_zero;
    d.pd_an_set = phy_xgxs_an_set;
    d.pd_an_get = phy_xgxs_an_get;
    d.pd_adv_local_set = phy_xgxs_adv_local_set;
    d.pd_adv_local_get = phy_xgxs_adv_local_get;
    d.pd_adv_remote_get = phy_xgxs_adv_remote_get;
    d.pd_lb_set = phy_xgxs_lb_set;
    d.pd_lb_get = phy_xgxs_lb_get;
    d.pd_interface_set = phy_xgxs_interface_set;
    d.pd_interface_get = phy_xgxs_interface_get;
    d.pd_ability_get = phy_xgxs_ability_get;
    d.pd_mdix_set = phy_null_mdix_set;
    d.pd_mdix_get = phy_null_mdix_get;
    d.pd_mdix_status_get = phy_null_mdix_status_get;
    d.pd_medium_get = phy_null_medium_get;
    d.pd_control_set = phy_xgxs_control_set;
    d.pd_control_get = phy_xgxs_control_get;
    d.pd_reg_read = phy_xgxs_reg_read;
    d.pd_reg_write = phy_xgxs_reg_write;
    d.pd_reg_modify = phy_xgxs_reg_modify;
    return d;
}

}  // namespace

phy_driver_t phy_xgxs_hg = xgxs_table();
