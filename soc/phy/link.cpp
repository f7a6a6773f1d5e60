// Link masks and the hardware link scan of a unit.
#include "soc/phy/link.h"

#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/zedovira.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"
#include "sal/core/time.h"

namespace {

constexpr uint32_t DK_LINK = 0x100000;
constexpr uint32_t SC_LINK_SCAN_EN_CLR = 0x13;
constexpr uint32_t SC_LINK_SCAN_EN_SET = 0x93;
constexpr uint32_t SC_SCAN_BUSY_TST = 0x4000;
constexpr uint32_t CC_GE_SCAN = 0x1010;  // CMIC_CONFIG bits for scanned Gigabit ports

pbmp_t pbmp_and(pbmp_t a, pbmp_t b) {
    return {{a.pbits[0] & b.pbits[0], a.pbits[1] & b.pbits[1]}};
}
pbmp_t pbmp_or(pbmp_t a, pbmp_t b) {
    return {{a.pbits[0] | b.pbits[0], a.pbits[1] | b.pbits[1]}};
}
bool pbmp_empty(pbmp_t a) {
    return a.pbits[0] == 0 && a.pbits[1] == 0;
}

uint32_t reg_offset(int unit, soc_reg_t reg) {
    return soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
}

int soc_link_update(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    pbmp_t fwd = SOC_PERSIST(unit)->link_fwd;
    pbmp_t ports = pbmp_and(pbmp_and(fwd, soc->link_mask1), soc->link_mask2);
    char b[4][SHR_PBMP_FMT_LEN];
    soc_cm_debug(DK_LINK | DK_CM_VERBOSE, "_soc_link_update: link=%s m1=%s m2=%s pbm=%s\n",
                 _shr_pbmp_format(fwd, b[0]), _shr_pbmp_format(soc->link_mask1, b[1]),
                 _shr_pbmp_format(soc->link_mask2, b[2]), _shr_pbmp_format(ports, b[3]));
    uint32_t chip = SOC_INFO(unit).chip;
    if (!(chip & 0x3ff374)) return SOC_E_NONE;
    soc_reg_t reg = EPC_LINKr;
    if (chip & 0x3ff300) {
        reg = EPC_LINK_BMAPr;
        if (soc_feature(unit, soc_feature_register_hi)) {
            int rv = soc_reg32_write(unit, soc_reg_addr(unit, EPC_LINK_BMAP_HIr, REG_ANY_PORT, 0),
                                     ports.pbits[1]);
            if (rv < 0) return rv;
        }
    }
    uint32_t cur = 0;
    int rv = soc_reg_read_any_block(unit, reg, &cur);
    if (rv < 0) return rv;
    if (cur != ports.pbits[0]) {
        rv = soc_reg_write_all_blocks(unit, reg, ports.pbits[0]);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

// Sets the port's bit of a per-port CMIC map (the _HI register for ports 32-63).
void map_bit_set(int unit, soc_reg_t lo, soc_reg_t hi, int port) {
    soc_reg_t reg = lo;
    if (port >= 32) {
        if (!soc_feature(unit, soc_feature_register_hi)) return;
        reg = hi;
    }
    uint32_t off = reg_offset(unit, reg);
    soc_cmic_write(unit, off, soc_cmic_read(unit, off) | (1u << (port % 32)));
}

bool is_hg_or_xe(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    auto in = [port](const soc_ptype_t &t) {
        return (t.bitmap.pbits[port / 32] >> (port % 32)) & 1;
    };
    return in(si.hg) || in(si.xe);
}

int linkscan_hw_port_init(int unit, int port) {
    const soc_phy_info_t &pi = phy_port_info[unit][port];
    if (is_hg_or_xe(unit, port) && (pi.phy_flags & PHY_FLAGS_C45)) {
        map_bit_set(unit, CMIC_MIIM_PROTOCOL_MAPr, CMIC_MIIM_PROTOCOL_MAP_HIr, port);
    }
    if (pi.phy_addr & 0x40) {
        map_bit_set(unit, CMIC_MIIM_PORT_TYPE_MAPr, CMIC_MIIM_PORT_TYPE_MAP_HIr, port);
    }
    if (!(pi.phy_flags & PHY_FLAGS_EXTERNAL)) {
        map_bit_set(unit, CMIC_MIIM_INT_SEL_MAPr, CMIC_MIIM_INT_SEL_MAP_HIr, port);
    }
    if (port / 4 >= 16) {
        _sal_assert("(port / 4) < (sizeof(map_r)/sizeof(map_r[0]))", "link", __LINE__);
    } else {
        soc_reg_t reg = soc_phy_addr_map_regs[port / 4];
        uint32_t off = reg_offset(unit, reg);
        uint32_t old = soc_cmic_read(unit, off), v = old;
        soc_reg_field_set(unit, reg, &v, soc_phy_addr_map_fields[port % 4], pi.phy_addr & 0x1f);
        if (v != old) soc_cmic_write(unit, off, v);
    }
    uint32_t old = soc_cmic_read(unit, CMIC_CONFIG), v = old;
    soc_reg_field_set(unit, CMIC_CONFIGr, &v, MIIM_ADDR_MAP_ENABLEf, 1);
    if (v != old) soc_cmic_write(unit, CMIC_CONFIG, v);
    return SOC_E_NONE;
}

}  // namespace

int soc_link_fwd_set(int unit, pbmp_t fwd) {
    SOC_PERSIST(unit)->link_fwd = fwd;
    return soc_link_update(unit);
}

void soc_link_fwd_get(int unit, pbmp_t *fwd) {
    *fwd = SOC_PERSIST(unit)->link_fwd;
}

int soc_link_mask1_set(int unit, pbmp_t mask) {
    SOC_CONTROL(unit)->link_mask1 = mask;
    return soc_link_update(unit);
}

void soc_link_mask1_get(int unit, pbmp_t *mask) {
    *mask = SOC_CONTROL(unit)->link_mask1;
}

int soc_link_mask2_set(int unit, pbmp_t mask) {
    SOC_CONTROL(unit)->link_mask2 = mask;
    return soc_link_update(unit);
}

void soc_link_mask2_get(int unit, pbmp_t *mask) {
    *mask = SOC_CONTROL(unit)->link_mask2;
}

void soc_linkscan_pause(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int s = sal_splhi();
    if (++soc->link_pause == 1 && (soc->soc_flags & SOC_F_LSE)) {
        soc_cmic_write(unit, CMIC_SCHAN_CTRL, SC_LINK_SCAN_EN_CLR);
        // The pass in progress ends within one PHY read; a scanner that stays busy is reported
        // after the MIIM timeout instead of holding the unit with interrupts locked. Interrupts
        // are locked, so the wait polls without sleeping.
        uint32_t start = sal_time_usecs();
        while (soc_cmic_read(unit, CMIC_SCHAN_CTRL) & SC_SCAN_BUSY_TST) {
            if (sal_time_usecs() - start >= uint32_t(soc->miim_timeout)) {
                soc_cm_debug(DK_CM_ERR, "soc_linkscan_pause: unit %d: link scan stays busy\n",
                             unit);
                break;
            }
        }
    }
    sal_spl(s);
}

void soc_linkscan_continue(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int s = sal_splhi();
    if (soc->link_pause <= 0) {
        sal_spl(s);
        _sal_assert("0", "link", __LINE__);
        return;
    }
    if (--soc->link_pause == 0 && (soc->soc_flags & SOC_F_LSE)) {
        if (soc_feature(unit, soc_feature_phy_cl45)) {
            soc_cmic_write(unit, reg_offset(unit, CMIC_MIIM_ADDRESSr), 0x10001);
        } else {
            soc_cmic_write(unit, CMIC_MIIM_PARAM, 0x1000000);
        }
        soc_cmic_write(unit, CMIC_SCHAN_CTRL, SC_LINK_SCAN_EN_SET);
    }
    sal_spl(s);
}

int soc_linkscan_register(int unit, void (*f)(int unit)) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (f != nullptr && soc->link_stat_callout != nullptr) return SOC_E_EXISTS;
    soc->link_stat_callout = f;
    return SOC_E_NONE;
}

int soc_linkscan_config(int unit, pbmp_t hw_mii, pbmp_t hw_direct) {
    soc_control_t *soc = SOC_CONTROL(unit);
    const soc_info_t &si = SOC_INFO(unit);
    if (!pbmp_empty(pbmp_and(hw_mii, hw_direct))) {
        _sal_assert("SOC_PBMP_IS_NULL(pbm)", "link", __LINE__);
    }
    if (!pbmp_empty(pbmp_and(hw_direct, si.fe.bitmap))) return SOC_E_UNAVAIL;
    if (!pbmp_empty(pbmp_and(hw_mii, si.ge.bitmap)) &&
        !pbmp_empty(pbmp_and(hw_direct, si.ge.bitmap))) {
        return SOC_E_UNAVAIL;
    }
    pbmp_t all = pbmp_or(hw_mii, hw_direct);
    int s = sal_splhi();
    soc_linkscan_pause(unit);
    uint32_t cfg = soc_cmic_read(unit, CMIC_CONFIG) & ~CC_GE_SCAN;
    if (!pbmp_empty(all)) {
        soc->soc_flags |= SOC_F_LSE;
    } else {
        soc->soc_flags &= ~SOC_F_LSE;
    }
    if (!pbmp_empty(pbmp_and(all, si.ge.bitmap))) cfg |= CC_GE_SCAN;
    soc_cmic_write(unit, CMIC_SCAN_PORTS, hw_mii.pbits[0]);
    if (soc_feature(unit, soc_feature_register_hi)) {
        soc_cmic_write(unit, reg_offset(unit, CMIC_SCAN_PORTS_HIr), hw_mii.pbits[1]);
    }
    soc_cmic_write(unit, CMIC_CONFIG, cfg);
    soc_linkscan_continue(unit);
    sal_spl(s);
    return SOC_E_NONE;
}

int soc_linkscan_hw_init(int unit) {
    if (!(SOC_INFO(unit).chip & 0x3ff300)) return SOC_E_NONE;
    // Before the PHY software set-up there is no PHY information to map from.
    if (phy_port_info[unit] == nullptr) return SOC_E_NONE;
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int port = 0; port < 64; ++port) {
        if (!((ports.bitmap.pbits[port / 32] >> (port % 32)) & 1)) continue;
        int rv = linkscan_hw_port_init(unit, port);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}
