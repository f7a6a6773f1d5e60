// The switch-chip diagnostic layer's register tools.
#include "diag/switch/regTools.h"

#include <cstring>

#include "diag/core/result.h"
#include "sal/core/libc.h"
#include "sal/core/seam.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"

namespace {

constexpr int kUnit = 0;  // the debug counters are those of the board's switch chip
constexpr uint8_t kBlockReg = 0x1F;
constexpr uint16_t kUnknownRev = 0xFFFF;

// A unit with a control record; otherwise the error line of -3 and false.
bool unitOk(int unit) {
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(unit) != nullptr) return true;
    diagTextf("Error: unit %d: %s\n", unit, _shr_errmsg_text(-3));
    return false;
}

diagResult result(int rv) {
    return rv < 0 ? FAILED : PASSED;
}

void printValue(int unit, uint32_t addr, uint32_t value) {
    diagTextf("(%d) 0x%08x = 0x%08x [%s]\n", unit, unsigned(addr), unsigned(value),
              _l2b(value, '1', '0'));
}

void printPhy(const char *indent, uint16_t reg, uint16_t value) {
    diagTextf("%s0x%04x = 0x%04x [%s]\n", indent, reg, value, _w2b(value, '1', '0'));
}

void printBlock(uint16_t reg, uint16_t block, uint16_t value) {
    diagTextf("%s0x%04x[0x%04x] = 0x%04x [%s]\n", "    ", reg, block, value, _w2b(value, '1', '0'));
}

// The counter register or its select; -1 out of range.
int debugReg(bool receive, int counter, bool select) {
    if (counter < 0 || counter > (receive ? 8 : 11)) return -1;
    int first = receive ? (select ? RDBGC0_SELECTr : RDBGC0r) : (select ? TDBGC0_SELECTr : TDBGC0r);
    return first + 2 * counter;  // each counter is followed by its select
}

// A register of a block: the block selected in register 0x1F, then the register.
diagResult blockRead(int unit, uint8_t phy, uint16_t select, uint8_t reg, uint16_t block,
                     uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    uint16_t v = 0;
    if (soc_miim_write(unit, phy, kBlockReg, select) < 0 || soc_miim_read(unit, phy, reg, &v) < 0)
        return FAILED;
    if (out != nullptr)
        *out = v;
    else
        printBlock(reg, block, v);
    return PASSED;
}

diagResult blockWrite(int unit, uint8_t phy, uint16_t select, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    if (soc_miim_write(unit, phy, kBlockReg, select) < 0) return FAILED;
    return result(soc_miim_write(unit, phy, reg, value));
}

}  // namespace

diagResult diagDSW_schan_read(int unit, uint32_t addr, uint32_t *out, bool is64) {
    if (!unitOk(unit)) return FAILED;
    uint32_t v = 0;
    if (is64) {
        uint64_t v64 = 0;
        if (soc_reg64_read(unit, addr, &v64) < 0) return FAILED;
        v = uint32_t(v64);
    } else if (soc_reg32_read(unit, addr, &v) < 0) {
        return FAILED;
    }
    if (out != nullptr)
        *out = v;
    else
        printValue(unit, addr, v);
    return PASSED;
}

diagResult diagDSW_schan_write(int unit, uint32_t addr, uint32_t value, bool is64) {
    if (!unitOk(unit)) return FAILED;
    return result(is64 ? soc_reg64_write(unit, addr, uint64_t(value))
                       : soc_reg32_write(unit, addr, value));
}

diagResult diagDSW_socpci_read(int unit, uint32_t offset, uint32_t *out) {
    if (offset % 4 != 0 || !unitOk(unit)) return FAILED;
    uint32_t v = soc_cmic_read(unit, offset);
    if (out != nullptr)
        *out = v;
    else
        printValue(unit, offset, v);
    return DONE;
}

diagResult diagDSW_socpci_write(int unit, uint32_t offset, uint32_t value) {
    if (offset % 4 != 0 || !unitOk(unit)) return FAILED;
    soc_cmic_write(unit, offset, value);
    return DONE;
}

int diagDSW_SCHAN_LOCK(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return -1;
    return sal_mutex_take(SOC_CONTROL(unit)->schan_mutex, -1);
}

int diagDSW_SCHAN_UNLOCK(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return -1;
    return sal_mutex_give(SOC_CONTROL(unit)->schan_mutex);
}

diagResult diagDSW_debug_sel(bool receive, int counter, uint32_t mask) {
    int reg = debugReg(receive, counter, true);
    if (reg < 0 || !unitOk(kUnit)) return FAILED;
    if (mask != 0xFFFFFFFFu) {
        uint32_t addr = soc_reg_addr(kUnit, reg, REG_ANY_PORT, 0);
        if (soc_reg32_write(kUnit, addr, mask) < 0) return FAILED;
    }
    return PASSED;
}

diagResult diagDSW_debug_get(bool receive, int counter, int port, const char *portText) {
    int reg = debugReg(receive, counter, false);
    if (reg < 0 || !unitOk(kUnit)) return FAILED;
    uint32_t v = 0;
    if (soc_reg32_read(kUnit, soc_reg_addr(kUnit, reg, port, 0), &v) < 0) return FAILED;
    diagTextf("%s %cDBGC%d = 0x%08x [%s]\n", portText ? portText : "", receive ? 'R' : 'T', counter,
              unsigned(v), _l2b(v, '1', '0'));
    return PASSED;
}

diagResult diagDSW_debug_clr(bool receive, int counter) {
    int reg = debugReg(receive, counter, false);
    if (reg < 0 || !unitOk(kUnit)) return FAILED;
    pbmp_t all;
    std::memset(&all, 0xFF, sizeof all);  // every port of the counter's blocks
    return result(soc_reg_write_ports(kUnit, reg, all, 0));
}

diagResult diagDSW_miim22_read(int unit, uint8_t phy, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    uint16_t v = 0;
    if (soc_miim_read(unit, phy, reg, &v) < 0) return FAILED;
    if (out != nullptr)
        *out = v;
    else
        printPhy("    ", reg, v);
    return PASSED;
}

diagResult diagDSW_miim22_write(int unit, uint8_t phy, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return result(soc_miim_write(unit, phy, reg, value));
}

diagResult diagDSW_miim45_read(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    uint16_t v = 0;
    if (soc_miimc45_read(unit, phy, dev, reg, &v) < 0) return FAILED;
    if (out != nullptr)
        *out = v;
    else
        diagTextf("    0x%04x.%d = 0x%04x [%s]\n", reg, dev, v, _w2b(v, '1', '0'));
    return PASSED;
}

diagResult diagDSW_miim45_write(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return result(soc_miimc45_write(unit, phy, dev, reg, value));
}

diagResult diagDSW_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    return blockRead(unit, phy, block, reg, block, out);
}
diagResult diagDSW_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    return blockWrite(unit, phy, block, reg, value);
}
diagResult diagDSW_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    return blockRead(unit, phy, uint16_t(block << 4), reg, block, out);
}
diagResult diagDSW_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    return blockWrite(unit, phy, uint16_t(block << 4), reg, value);
}
diagResult diagDSW_xgxs_reg_get(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    return blockRead(unit, phy, block, uint8_t(reg | 0x10), block, out);
}
diagResult diagDSW_xgxs_reg_set(int unit, uint8_t phy, uint16_t block, uint8_t reg,
                                uint16_t value) {
    return blockWrite(unit, phy, block, uint8_t(reg | 0x10), value);
}

diagResult diagDSW_ieee_reg_get(int unit, uint8_t phy, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    uint16_t v = 0;
    if (soc_miim_write(unit, phy, kBlockReg, 0) < 0 || soc_miim_read(unit, phy, reg, &v) < 0)
        return FAILED;
    if (out != nullptr)
        *out = v;
    else
        printPhy("    ", reg, v);
    return PASSED;
}

diagResult diagDSW_ieee_reg_set(int unit, uint8_t phy, uint8_t reg, uint16_t value) {
    return blockWrite(unit, phy, 0, reg, value);
}

void diagDSW_phy_rev(int unit, int port, const char *name) {
    uint16_t rev = kUnknownRev;
    const char *phy = "";
    if (unit >= 0 && unit < SOC_PHY_MAX_UNITS && phy_port_info[unit] != nullptr && port >= 0 &&
        port < SOC_PHY_MAX_PORTS) {
        const soc_phy_info_t &pi = phy_port_info[unit][port];
        const phy_ctrl_t *pc = pi.ext_pc ? pi.ext_pc : pi.int_pc;
        if (pc != nullptr) rev = pc->phy_rev;
        if (pi.phy_name != nullptr) phy = pi.phy_name;
    }
    if (rev == kUnknownRev)
        diagTextf("%16s %s rev=?\n", name ? name : "", phy);
    else
        diagTextf("%16s %s rev=%d\n", name ? name : "", phy, rev);
}

diagResult diagDSW_FBHX_bist(int unit) {
    (void)unit;
    return SKIPPED;
}

diagResult diagDSW_xmac_reg_get(int unit, int port, char reg) {
    (void)unit;
    (void)port;
    (void)reg;
    QEL_SEAM("diagDSW_xmac_reg_get: 10G MAC registers, on a chip that has them");
    return FAILED;
}

diagResult diagDSW_xmac_reg_set(int unit, int port, char reg, uint32_t value) {
    (void)unit;
    (void)port;
    (void)reg;
    (void)value;
    QEL_SEAM("diagDSW_xmac_reg_set: 10G MAC registers, on a chip that has them");
    return FAILED;
}

diagResult diagDSW_packet_test(int unit, uint8_t pattern) {
    (void)unit;
    (void)pattern;
    QEL_SEAM("diagDSW_packet_test: the layer's packet buffers");
    return FAILED;
}

// The register at an S-bus address, read over the S-channel and shown as its value (its name and
// fields wait for the chip shell's register decoder); the error when the read fails.
diagResult gea_schan32_read(int unit, uint32_t addr, uint32_t *out) {
    if (out == nullptr || !unitOk(unit)) return FAILED;
    QEL_SEAM("gea_schan32_read: the chip shell's register decoder (name and fields)");
    int rv = soc_reg32_read(unit, addr, out);
    if (rv < 0) {
        diagTextf("Error: unit %d: 0x%08x: %s\n", unit, unsigned(addr), _shr_errmsg_text(rv));
        return FAILED;
    }
    printValue(unit, addr, *out);
    return DONE;
}

diagResult gea_schan64_read(int unit, uint32_t addr, uint64_t *out) {
    if (!unitOk(unit)) return FAILED;
    QEL_SEAM("gea_schan64_read: the chip shell's register decoder (name and fields)");
    uint64_t v = 0;
    int rv = soc_reg64_read(unit, addr, &v);
    if (rv < 0) {
        diagTextf("Error: unit %d: 0x%08x: %s\n", unit, unsigned(addr), _shr_errmsg_text(rv));
        return FAILED;
    }
    diagTextf("(%d) 0x%08x = 0x%08x%08x\n", unit, unsigned(addr), unsigned(v >> 32),
              unsigned(v & 0xFFFFFFFFu));
    if (out != nullptr) *out = v;
    return DONE;
}
