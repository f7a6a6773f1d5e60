// The 10-Gigabit core of an xe or VaDur port brought out of reset: its MDIO identity, the LCPLL
// reference, the power and reset steps of MAC_XGXS_CTRL, the generation's core registers over
// MDIO, then the wait for the transmit PLL.
#include "soc/phy/fusioncore.h"

#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

constexpr uint32_t kFamilies = 0x3e3200;     // chip families with the per-port lookups
constexpr uint32_t kSimFamilies = 0x3ff200;  // families whose simulated cores sit at port + 0x41
constexpr unsigned int kSimFlag = 0x10000;
constexpr int kPllWaitUsec = 500000;

int generation(int unit) {
    constexpr soc_feature_t kGen[] = {soc_feature_xgxs_v1, soc_feature_xgxs_v2, soc_feature_xgxs_v3,
                                      soc_feature_xgxs_v4, soc_feature_xgxs_v5};
    for (int g = 0; g < 5; ++g) {
        if (soc_feature(unit, kGen[g])) return g + 1;
    }
    return 0;
}

bool vadur(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).hg.bitmap, port);
}

// A transmit-drive value as the core holds it: the low four bits reversed.
uint32_t rev4(int v) {
    return (_shr_bit_rev8(uint32_t(v) & 0xff) >> 4) & 0xf;
}

uint32_t cmicAddr(int unit, soc_reg_t reg) {
    return soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
}

// The core's MDIO writes, each failure returned: register 31 selects the block.
struct Core {
    int unit;
    uint8_t addr;
    int w(uint8_t reg, uint16_t v) const { return soc_miim_write(unit, addr, reg, v); }
    int blk(uint16_t b) const { return w(31, b); }
    // Register 17 of block 0x50: the core's sequencer, held while the core is set up.
    int seq(uint16_t v) const {
        SOC_IF_ERROR_RETURN(blk(0x0050));
        return w(17, v);
    }
    // Register 23 of block 0xA0: the transmit drive.
    int drive(uint16_t v) const {
        SOC_IF_ERROR_RETURN(blk(0x00a0));
        return w(23, v);
    }
};

constexpr uint16_t kSeqHold = 0x500e;
constexpr uint16_t kSeqRun = 0xd00e;

#define CORE_DO(x) SOC_IF_ERROR_RETURN(x)

int gen1(const Core &c, int plllock, uint16_t drive) {
    CORE_DO(c.seq(kSeqHold));
    CORE_DO(c.w(21, uint16_t(0x2e00 | (plllock & 0xf))));
    CORE_DO(c.w(27, 0x0001));
    CORE_DO(c.w(28, 0x0019));
    CORE_DO(c.w(29, 0x1005));
    CORE_DO(c.drive(drive));
    CORE_DO(c.blk(0x00f0));
    CORE_DO(c.w(22, 0x7300));
    CORE_DO(c.w(25, 0x0110));
    CORE_DO(c.seq(kSeqRun));
    return c.blk(0x0000);
}

int gen2(const Core &c, uint16_t drive) {
    CORE_DO(c.seq(kSeqHold));
    CORE_DO(c.w(26, 0x6c33));
    CORE_DO(c.w(29, 0x1028));
    CORE_DO(c.drive(drive));
    CORE_DO(c.seq(kSeqRun));
    return c.blk(0x0000);
}

// Generations 3 and 4 differ only in block 0xF's two writes.
int gen34(const Core &c, int gen, int port, uint16_t drive) {
    CORE_DO(c.seq(kSeqHold));
    CORE_DO(c.w(28, 0x0019));
    CORE_DO(c.blk(0x00f0));
    if (gen == 3) {
        CORE_DO(c.w(22, 0x7300));
        CORE_DO(c.w(25, 0x0900));
    } else {
        CORE_DO(c.w(25, 0x0910));
        CORE_DO(c.w(27, 0x0008));
    }
    CORE_DO(c.seq(kSeqRun));
    CORE_DO(c.drive(drive));
    CORE_DO(c.blk(0x0000));
    CORE_DO(c.w(16, 0x212f));
    if (soc_property_port_get(c.unit, port, "phy_xaui_rx_lane_swap", 0) != 0) {
        CORE_DO(c.w(24, 0xa050));
    }
    return SOC_E_NONE;
}

// A lane map (nibble i the physical lane of lane i) as the core's map (lane in bits 2i+1..2i);
// false unless every lane 0..3 appears once.
bool laneMap(int map, uint16_t *hw) {
    uint32_t seen = 0;
    *hw = 0;
    for (int i = 0; i < 4; ++i) {
        const int l = (map >> (4 * i)) & 0xf;
        if (l > 3 || (seen & (1u << l))) return false;
        seen |= 1u << l;
        *hw = uint16_t(*hw | (l << (2 * i)));
    }
    return seen == 0xf;
}

int gen5(const Core &c, int port, int preemphasis, uint16_t *drive) {
    const int unit = c.unit;
    if (soc_feature(unit, soc_feature_xgxs_power)) {
        uint16_t v = 0;
        CORE_DO(c.blk(0x0010));
        CORE_DO(soc_miim_read(unit, c.addr, 26, &v));
        CORE_DO(c.w(26, uint16_t(v | 0x0400)));
    }
    CORE_DO(c.seq(0x5006));
    CORE_DO(c.w(21, 0x0000));
    CORE_DO(c.blk(0x0000));
    int dc = 0, pdc = 0;
    if (vadur(unit, port)) {
        if (!soc_xmac_lmd_port(unit, port)) CORE_DO(c.w(16, 0x292f));
        CORE_DO(c.w(30, 0x0000));
        dc = soc_property_port_get(unit, port, "xgxs_driver_current", 7);
        pdc = soc_property_port_get(unit, port, "xgxs_pre_driver_current", 9);
    } else {
        CORE_DO(c.w(30, 0x0200));
        CORE_DO(c.drive(0x5ff0));
        preemphasis = soc_property_port_get(unit, port, "xgxs_preemphasis", 10);
        dc = soc_property_port_get(unit, port, "xgxs_driver_current", 15);
        pdc = soc_property_port_get(unit, port, "xgxs_pre_driver_current", 15);
    }
    *drive = uint16_t(rev4(preemphasis) << 12 | rev4(dc) << 8 | rev4(pdc) << 4);
    CORE_DO(c.seq(0xf01e));
    if (soc_property_port_get(unit, port, "cx4_to_vadur", 0) != 0) {
        CORE_DO(c.blk(0x0100));
        CORE_DO(c.w(17, 0x80e4));
        CORE_DO(c.blk(0x00a0));
        CORE_DO(c.w(17, 0x1020));
    } else {
        struct Map {
            const char *var;
            uint8_t reg;
            const char *dir;
        };
        for (const Map &m :
             {Map{"xgxs_rx_lane_map", 16, "RX"}, Map{"xgxs_tx_lane_map", 17, "TX"}}) {
            const int map = soc_property_port_get(unit, port, m.var, 0x0123);
            if (map == 0x0123) continue;
            uint16_t hw = 0;
            if (!laneMap(map, &hw)) {
                soc_cm_debug(DK_CM_ERR, "unit %d port %s: Invalid %s lane map 0x%04x.\n", unit,
                             SOC_PORT_NAME(unit, port), m.dir, map);
                continue;
            }
            CORE_DO(c.blk(0x0100));
            CORE_DO(soc_miim_modify(unit, c.addr, m.reg, uint16_t(0x8000 | hw), 0x80ff));
        }
    }
    if (soc_property_port_get(unit, port, "polarity_swap", 0) != 0) {
        CORE_DO(c.blk(0x00a0));
        CORE_DO(c.w(17, 0x1020));
    }
    CORE_DO(c.drive(*drive));
    return c.blk(0x0000);
}

// One power or reset step of MAC_XGXS_CTRL: the fields given (-1 leaves one), then the delay.
int xgxsStep(int unit, int port, int iddq, int pwrdwn, int rstl, int afifo, int txfifo,
             unsigned int delay) {
    const uint32_t addr = soc_reg_addr(unit, MAC_XGXS_CTRLr, port, 0);
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read(unit, MAC_XGXS_CTRLr, addr, &v));
    const struct {
        soc_field_t f;
        int value;
    } steps[] = {{IDDQf, iddq},
                 {PWRDWNf, pwrdwn},
                 {HW_RSTLf, rstl},
                 {AFIFO_RSTf, afifo},
                 {TXFIFO_RSTLf, txfifo}};
    for (const auto &s : steps) {
        if (s.value >= 0) soc_reg64_field32_set(unit, MAC_XGXS_CTRLr, &v, s.f, uint32_t(s.value));
    }
    SOC_IF_ERROR_RETURN(soc_reg_write(unit, MAC_XGXS_CTRLr, addr, v));
    sal_usleep(delay);
    return SOC_E_NONE;
}

}  // namespace

bool soc_xmac_debug(int unit) {
    (void)unit;
    return soc_cm_debug_check(0x8 | 0x80000) != 0;
}

bool soc_xmac_lmd_port(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).lmd_bitmap, port);
}

int _xmac_pll_control_field(int unit, int port) {
    if (!(SOC_INFO(unit).chip & kFamilies) || port < 24 || port > 27) return -1;
    constexpr int kFields[] = {PLL_CONTROL_13f, PLL_CONTROL_12f, PLL_CONTROL_11f, PLL_CONTROL_10f};
    return kFields[port - 24];
}

int _xmac_mdio_config_reg(int unit, int port) {
    if (!(SOC_INFO(unit).chip & kFamilies) || port < 24 || port > 27) return -1;
    constexpr int kRegs[] = {CMIC_XGXS_MDIO_CONFIG_0r, CMIC_XGXS_MDIO_CONFIG_1r,
                             CMIC_XGXS_MDIO_CONFIG_2r, CMIC_XGXS_MDIO_CONFIG_3r};
    return kRegs[port - 24];
}

int soc_fusioncore_reset(int unit, int port, int speed) {
    if (soc_xmac_debug(unit)) {
        soc_cm_print("xmac: unit %d port %s: fusioncore reset\n", unit, SOC_PORT_NAME(unit, port));
    }
    const int gen = generation(unit);
    const bool hg = vadur(unit, port);

    // Both lookups answer -1 outside ports 24-27: those writes are skipped, reported.
    if (gen == 5) {
        const int reg = _xmac_mdio_config_reg(unit, port);
        if (reg < 0) {
            soc_cm_debug(DK_CM_ERR, "unit %d port %s: no XGXS MDIO configuration register\n", unit,
                         SOC_PORT_NAME(unit, port));
        } else {
            const uint32_t addr = cmicAddr(unit, reg);
            uint32_t v = soc_cmic_read(unit, addr);
            soc_reg_field_set(unit, reg, &v, MD_DEVADf, 0);
            soc_reg_field_set(unit, reg, &v, IEEE_DEVICES_IN_PKGf, hg ? 3 : 0x15);
            soc_cmic_write(unit, addr, v);
        }
    }
    const unsigned int boot = sal_boot_flags_get();
    if (soc_feature(unit, soc_feature_xgxs_lcpll)) {
        if (hg && speed > 0) {
            const int f = _xmac_pll_control_field(unit, port);
            if (f < 0) {
                soc_cm_debug(DK_CM_ERR, "unit %d port %s: no XGXS PLL control field\n", unit,
                             SOC_PORT_NAME(unit, port));
            } else {
                const uint32_t addr = cmicAddr(unit, CMIC_XGXS_PLL_CONTROL_1r);
                uint32_t v = soc_cmic_read(unit, addr);
                soc_reg_field_set(unit, CMIC_XGXS_PLL_CONTROL_1r, &v, f, speed == 12000 ? 1 : 0);
                soc_cmic_write(unit, addr, v);
            }
        }
        uint32_t refen = 0;
        if (soc_property_port_get(unit, port, "xgxs_lcpll", (boot & kSimFlag) ? 0 : 1) != 0) {
            refen = 1;
            soc_xgxs_lcpll_lock_check(unit);
        }
        const uint32_t addr = soc_reg_addr(unit, MAC_XGXS_CTRLr, port, 0);
        uint64_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg_read(unit, MAC_XGXS_CTRLr, addr, &v));
        soc_reg64_field32_set(unit, MAC_XGXS_CTRLr, &v, LCREFENf, refen);
        SOC_IF_ERROR_RETURN(soc_reg_write(unit, MAC_XGXS_CTRLr, addr, v));
    }

    const int plllock = soc_property_port_get(unit, port, "xgxs_plllock", 7);
    const int pre = soc_property_port_get(unit, port, "xgxs_preemphasis", gen <= 2 ? 8 : 0);
    const int dc = soc_property_port_get(unit, port, "xgxs_driver_current", 11);
    const int pdc = soc_property_port_get(unit, port, "xgxs_pre_driver_current", 11);
    uint16_t drive = uint16_t(rev4(pre) << 12 | rev4(dc) << 8 | rev4(pdc) << 4);
    const Core core{unit, uint8_t(soc_phy_addr_int_of_port(unit, port))};
    unsigned int delay = 100;

    if (boot & kSimFlag) {
        if (SOC_INFO(unit).chip & kSimFamilies) {
            const uint8_t a = uint8_t(port + 0x41);
            SOC_IF_ERROR_RETURN(soc_miim_write(unit, a, 0, 0x0800));
            SOC_IF_ERROR_RETURN(soc_miim_write(unit, a, 0, hg ? 0 : 2));
        } else {
            SOC_IF_ERROR_RETURN(soc_miim_write(unit, uint8_t(port + 1), 0, 0));
        }
        delay = 500000;
    }

    SOC_IF_ERROR_RETURN(xgxsStep(unit, port, 0, 0, 1, -1, -1, delay));
    SOC_IF_ERROR_RETURN(xgxsStep(unit, port, 1, 1, 0, 1, 1, delay));
    SOC_IF_ERROR_RETURN(xgxsStep(unit, port, 0, 0, -1, -1, -1, delay));
    SOC_IF_ERROR_RETURN(xgxsStep(unit, port, -1, -1, 1, -1, -1, delay));

    switch (gen) {
        case 1:
            SOC_IF_ERROR_RETURN(gen1(core, plllock, drive));
            break;
        case 2:
            SOC_IF_ERROR_RETURN(gen2(core, drive));
            break;
        case 3:
        case 4:
            SOC_IF_ERROR_RETURN(gen34(core, gen, port, drive));
            break;
        case 5:
            SOC_IF_ERROR_RETURN(gen5(core, port, pre, &drive));
            break;
        default:
            break;
    }

    if (boot & kSimFlag) {
        if (soc_xmac_debug(unit)) {
            soc_cm_print("SIMULATION: xmac: unit %d port %s: skipped waiting for pll lock\n", unit,
                         SOC_PORT_NAME(unit, port));
        }
        return SOC_E_NONE;
    }

    soc_timeout_t to;
    soc_timeout_init(&to, kPllWaitUsec, 0);
    bool locked = false;
    const uint32_t stat = soc_reg_addr(unit, MAC_XGXS_STATr, port, 0);
    while (!soc_timeout_check(&to)) {
        uint64_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg_read(unit, MAC_XGXS_STATr, stat, &v));
        if (soc_reg64_field32_get(unit, MAC_XGXS_STATr, v, TXPLL_LOCKf)) {
            locked = true;
            break;
        }
    }
    if (locked) {
        if (soc_xmac_debug(unit)) {
            soc_cm_print("unit %d port %s: FusionCore PLL locked in %d usec\n", unit,
                         SOC_PORT_NAME(unit, port), soc_timeout_elapsed(&to));
        }
        return SOC_E_NONE;
    }
    uint16_t pll = 0;
    SOC_IF_ERROR_RETURN(core.blk(0x0050));
    SOC_IF_ERROR_RETURN(soc_miim_read(unit, core.addr, 16, &pll));
    SOC_IF_ERROR_RETURN(core.blk(0x0000));
    soc_cm_debug(DK_CM_ERR, "unit %d port %s: FusionCore PLL did not lock PLL_STAT %04x\n", unit,
                 SOC_PORT_NAME(unit, port), pll);
    return SOC_E_NONE;
}
