// The switch-chip diagnostic layer's register tools.
#include "diag/switch/regTools.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "diag/core/result.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"

uint8_t diag_miim_flag = 0;

namespace {

using dswdiag::step;
using dswdiag::traced;

constexpr int kUnit = 0;  // the debug counters are those of the board's switch chip
constexpr uint32_t kCmicWindow = 0x10000;  // the chip's PCI memory window (BAR 0)
constexpr int kDrvNameLen = 64;

// A unit with a control record; otherwise the error line of -3 and false.
bool unitOk(int unit) {
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(unit) != nullptr) return true;
    diagTextf("Error: unit %d: %s\n", unit, _shr_errmsg_text(-3));
    return false;
}

// Bits most significant first, a blank after every `group` characters but the last.
char *bitsText(char *out, uint32_t value, int width, int group) {
    char *p = out;
    for (int i = width - 1; i >= 0; --i) {
        *p++ = (value >> i) & 1u ? '1' : '0';
        if (group > 0 && i > 0 && i % group == 0) *p++ = ' ';
    }
    *p = '\0';
    return out;
}

const char *prefixOr(const char *prefix) {
    return prefix != nullptr ? prefix : "    ";
}

const char *c45Name(uint8_t dev) {
    static char text[8];
    switch (dev) {
        case 1:
            return "PMAPMD";
        case 3:
            return "PCS   ";
        case 4:
            return "PHYXS ";
        default:
            std::snprintf(text, sizeof text, "0x%04x", dev);
            return text;
    }
}

// The counter register or its select; -1 out of range.
int debugReg(bool receive, int counter, bool select) {
    if (counter < 0 || counter > (receive ? 8 : 11)) return -1;
    int first = receive ? (select ? RDBGC0_SELECTr : RDBGC0r) : (select ? TDBGC0_SELECTr : TDBGC0r);
    return first + 2 * counter;  // each counter is followed by its select
}

// One block access: select, access, back to block 0.
template <typename Access>
int blockAccess(int unit, uint8_t phy, uint16_t block, const char *accessText, Access access) {
    if (traced("set_block(unit, phy, block)\n", [&] { return set_block(unit, phy, block); }) < 0)
        return -1;
    if (traced(accessText, access) < 0) return -1;
    return traced("reset_block(unit, phy)\n", [&] { return reset_block(unit, phy); });
}

// The XGXS form: the block shifted by 4, with the PHY's settling waits.
template <typename Access>
int xgxsAccess(int unit, uint8_t phy, uint16_t block, const char *accessText, Access access) {
    if (traced("soc_miim_write(unit, phy, XGXS_BLKNO_REG, (block << 4))\n",
               [&] { return soc_miim_write(unit, phy, XGXS_BLKNO_REG, uint16_t(block << 4)); }) < 0)
        return -1;
    sal_usleep(1000);
    if (traced(accessText, access) < 0) return -1;
    sal_usleep(2);
    return traced("soc_miim_write(unit, phy, XGXS_BLKNO_REG, (IEEE_BLOCK << 4))\n",
                  [&] { return soc_miim_write(unit, phy, XGXS_BLKNO_REG, IEEE_BLOCK << 4); });
}

// A read tool: one step; on a pass the value stored or shown.
template <typename Read, typename Show>
diagResult readTool(const char *text, uint16_t *out, Read read, Show show) {
    uint16_t v = 0;
    diagResult rv = DONE;
    if (step(&rv, text, [&] { return read(&v); }) != PASSED) return rv;
    if (out != nullptr)
        *out = v;
    else
        show(v);
    return rv;
}

// The 10G MAC's registers by selector letter, in the order '*' reads them. MAC_RXLSSCTRL is no
// name of the DIR56218's description: the 10G test chip adds it at this id.
constexpr soc_reg_t MAC_RXLSSCTRLr = 1396;
struct XmacReg {
    char letter;
    soc_reg_t reg;
    bool is64;
    const char *line;
    const char *readText;
    const char *writeText;  // null: read only
};
constexpr XmacReg kXmacRegs[] = {
    {'C', MAC_CTRLr, true, "MAC_CTRL      (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_CTRLr(unit, port, &ctrl)", "WRITE_MAC_CTRLr(unit, port, u64)"},
    {'X', MAC_XGXS_CTRLr, true, "MAC_XGXS_CTRL (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_XGXS_CTRLr(unit, port, &ctrl)", "WRITE_MAC_XGXS_CTRLr(unit, port, u64)"},
    {'S', MAC_XGXS_STATr, true, "MAC_XGXS_STAT (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_XGXS_STATr(unit, port, &ctrl)", nullptr},
    {'T', MAC_TXCTRLr, true, "MAC_TXCTRL    (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_TXCTRLr(unit, port, &ctrl)", "WRITE_MAC_TXCTRLr(unit, port, u64)"},
    {'R', MAC_RXCTRLr, true, "MAC_RXCTRL    (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_RXCTRLr(unit, port, &ctrl)", "WRITE_MAC_RXCTRLr(unit, port, u64)"},
    {'L', MAC_RXLSSCTRLr, true, "MAC_RXLSSCTRL (%2d/%2d) = 0x%08x [%s]\n",
     "READ_MAC_RXLSSCTRLr(unit, port, &ctrl)", "WRITE_MAC_RXLSSCTRLr(unit, port, u64)"},
    {'F', XPORT_CONFIGr, false, "XPORT_CONFIG  (%2d/%2d) = 0x%08x [%s]\n",
     "READ_XPORT_CONFIGr(unit, port, &config)", "WRITE_XPORT_CONFIGr(unit, port, val)"},
};

// A chip whose description lacks the register is refused without an access: -4.
bool xmacOnChip(int unit, const XmacReg &r) {
    return soc_unit_valid(unit) && r.reg >= 0 && r.reg < NUM_SOC_REG &&
           SOC_REG_IS_VALID(unit, r.reg);
}

int xmacRead(int unit, int port, const XmacReg &r, uint64_t *v) {
    if (!xmacOnChip(unit, r)) return -4;
    const uint32_t addr = soc_reg_addr(unit, r.reg, port, 0);
    if (r.is64) return soc_reg_read(unit, r.reg, addr, v);
    uint32_t w = 0;
    const int rv = soc_reg32_read(unit, addr, &w);
    *v = w;
    return rv;
}

int xmacWrite(int unit, int port, const XmacReg &r, uint64_t v) {
    if (!xmacOnChip(unit, r)) return -4;
    const uint32_t addr = soc_reg_addr(unit, r.reg, port, 0);
    return r.is64 ? soc_reg_write(unit, r.reg, addr, v) : soc_reg32_write(unit, addr, uint32_t(v));
}

}  // namespace

const char *diag_c45_dev_name(uint8_t dev) {
    return c45Name(dev);
}

char *diag_bits_str(uint32_t value, int n) {
    static char text[12];
    if (n < 1 || n > 8) n = 8;
    return bitsText(text, value & 0xffu, n, n == 8 ? 4 : 0);
}

char *diag_bits16_str(uint16_t value) {
    static char text[20];
    return bitsText(text, value, 16, 4);
}

char *diag_bits32_str(uint32_t value) {
    static char text[36];
    return bitsText(text, value, 32, 8);
}

void diag_show_blk_reg16(const char *prefix, uint16_t reg, uint16_t block, uint16_t value) {
    dswdiag::textf("%s0x%04x[0x%04x] = 0x%04x [%s]\n", prefixOr(prefix), reg, block, value,
                   diag_bits16_str(value));
}

void diag_show_lbl_reg16(const char *prefix, uint16_t reg, const char *label, uint16_t value) {
    dswdiag::textf("%s0x%04x[%s] = 0x%04x [%s]\n", prefixOr(prefix), reg, label, value,
                   diag_bits16_str(value));
}

void diag_show_reg16(const char *prefix, uint16_t reg, uint16_t value) {
    dswdiag::textf("%s0x%04x = 0x%04x [%s]\n", prefixOr(prefix), reg, value,
                   diag_bits16_str(value));
}

void diag_show_reg32(const char *prefix, uint32_t addr, uint32_t value) {
    dswdiag::textf("%s0x%08x = 0x%08x [%s]\n", prefixOr(prefix), unsigned(addr), unsigned(value),
                   diag_bits32_str(value));
}

int set_block(int unit, uint8_t phy, uint16_t block) {
    return traced("soc_miim_write(unit, phy_addr, BLKNO_REG, blk)\n",
                  [&] { return soc_miim_write(unit, phy, BLKNO_REG, block); });
}

int reset_block(int unit, uint8_t phy) {
    return traced("soc_miim_write(unit, phy_addr, BLKNO_REG, 0x0000)\n",
                  [&] { return soc_miim_write(unit, phy, BLKNO_REG, 0x0000); });
}

int diag_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *value) {
    return blockAccess(unit, phy, block, "soc_miim_read(unit, phy, reg, data)\n",
                       [&] { return soc_miim_read(unit, phy, reg, value); });
}

int diag_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    return blockAccess(unit, phy, block, "soc_miim_write(unit, phy, reg, data)\n",
                       [&] { return soc_miim_write(unit, phy, reg, value); });
}

int diag_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *value) {
    return xgxsAccess(unit, phy, block, "soc_miim_read( unit, phy, reg, data)\n",
                      [&] { return soc_miim_read(unit, phy, reg, value); });
}

int diag_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    return xgxsAccess(unit, phy, block, "soc_miim_write(unit, phy, reg, data)\n",
                      [&] { return soc_miim_write(unit, phy, reg, value); });
}

diagResult diagDSW_schan_read(int unit, uint32_t addr, uint32_t *out, bool is64) {
    if (!unitOk(unit)) return FAILED;
    uint32_t v = 0;
    diagResult rv = DONE;
    diagResult r = is64 ? step(&rv, "soc_reg64_read(unit, addr, &dd)",
                               [&] {
                                   uint64_t dd = 0;
                                   const int code = soc_reg64_read(unit, addr, &dd);
                                   v = uint32_t(dd);
                                   return code;
                               })
                        : step(&rv, "soc_reg32_read(unit, addr, &d)",
                               [&] { return soc_reg32_read(unit, addr, &v); });
    if (r != PASSED) return r;
    if (out != nullptr)
        *out = v;
    else
        dswdiag::textf("(%d) 0x%08x = 0x%08x [%s]\n", unit, unsigned(addr), unsigned(v),
                       diag_bits32_str(v));
    return PASSED;
}

diagResult diagDSW_schan_write(int unit, uint32_t addr, uint32_t value, bool is64) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(is64 ? soc_reg64_write(unit, addr, uint64_t(value))
                              : soc_reg32_write(unit, addr, value));
}

// An operator's offset goes straight into the mapped window, so one past the window is refused
// before anything is accessed.
diagResult diagDSW_socpci_read(int unit, uint32_t offset, uint32_t *out) {
    if (!unitOk(unit) || offset >= kCmicWindow) return FAILED;
    const uint32_t v = soc_cmic_read(unit, offset);
    if (out != nullptr)
        *out = v;
    else
        diag_show_reg32(nullptr, offset, v);
    return DONE;
}

diagResult diagDSW_socpci_write(int unit, uint32_t offset, uint32_t value) {
    if (!unitOk(unit) || offset >= kCmicWindow) return FAILED;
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

diagResult diagDSW_miim22_read(int unit, uint8_t phy, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    diag_miim_flag = 1;
    return readTool(
        "soc_miim_read(unit, phy_addr, addr, &d)", out,
        [&](uint16_t *v) { return soc_miim_read(unit, phy, reg, v); },
        [&](uint16_t v) { diag_show_reg16(nullptr, reg, v); });
}

diagResult diagDSW_miim22_write(int unit, uint8_t phy, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    diag_miim_flag = 1;
    return dswdiag::wrap(soc_miim_write(unit, phy, reg, value));
}

diagResult diagDSW_miim45_read(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    return readTool(
        "soc_miimc45_read(unit, phy_addr, devad, addr, &d)", out,
        [&](uint16_t *v) { return soc_miimc45_read(unit, phy, dev, reg, v); },
        [&](uint16_t v) { diag_show_lbl_reg16(nullptr, reg, c45Name(dev), v); });
}

diagResult diagDSW_miim45_write(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(soc_miimc45_write(unit, phy, dev, reg, value));
}

diagResult diagDSW_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    return readTool(
        "diag_imiim_read(unit, phy_addr, block, addr, &d)", out,
        [&](uint16_t *v) { return diag_imiim_read(unit, phy, block, reg, v); },
        [&](uint16_t v) { diag_show_blk_reg16(nullptr, reg, block, v); });
}

diagResult diagDSW_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(diag_imiim_write(unit, phy, block, reg, value));
}

diagResult diagDSW_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    return readTool(
        "diag_xmiim_read(unit, phy_addr, block, addr, &d)", out,
        [&](uint16_t *v) { return diag_xmiim_read(unit, phy, block, reg, v); },
        [&](uint16_t v) { diag_show_blk_reg16(nullptr, reg, block, v); });
}

diagResult diagDSW_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(diag_xmiim_write(unit, phy, block, reg, value));
}

diagResult diagDSW_ieee_reg_get(int unit, uint8_t phy, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    return readTool(
        "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, reg, &v)", out,
        [&](uint16_t *v) { return diag_xmiim_read(unit, phy, IEEE_BLOCK, reg, v); },
        [&](uint16_t v) { diag_show_reg16("IEEE", reg, v); });
}

diagResult diagDSW_ieee_reg_set(int unit, uint8_t phy, uint8_t reg, uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(diag_xmiim_write(unit, phy, IEEE_BLOCK, reg, value));
}

diagResult diagDSW_xgxs_reg_get(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *out) {
    if (!unitOk(unit)) return FAILED;
    const uint8_t r = uint8_t(IEEE_NOT_BIT | reg);
    return readTool(
        "diag_xmiim_read(unit, phy_addr, blk, (IEEE_NOT_BIT | reg), &v)", out,
        [&](uint16_t *v) { return diag_xmiim_read(unit, phy, block, r, v); },
        [&](uint16_t v) { diag_show_blk_reg16("XGXS", r, block, v); });
}

diagResult diagDSW_xgxs_reg_set(int unit, uint8_t phy, uint16_t block, uint8_t reg,
                                uint16_t value) {
    if (!unitOk(unit)) return FAILED;
    return dswdiag::wrap(diag_xmiim_write(unit, phy, block, uint8_t(IEEE_NOT_BIT | reg), value));
}

void diag_miim_dump(uint32_t param, uint32_t addr) {
    if (!diag_miim_flag) return;
    dswdiag::textf("MIIM ADDR  = 0x%08x [%s]\n", unsigned(addr), diag_bits32_str(addr));
    dswdiag::textf("MIIM PARAM = 0x%08x [%s]\n", unsigned(param), diag_bits32_str(param));
    diag_miim_flag = 0;
}

int diag_ext_phy(int unit, int port) {
    if (!soc_unit_valid(unit)) return 0;
    const soc_info_t &si = SOC_INFO(unit);
    const bool ge = dswdiag::member(si.fe, port) || dswdiag::member(si.ge, port);
    const bool xe = dswdiag::member(si.xe, port);
    if (!ge && !xe) return 0;
    char name[kDrvNameLen] = "";
    if (dsw_port_phy_drv_name_get(unit, port, name, sizeof name) < 0) return 0;
    return std::strncmp(name, xe ? "87" : "54", 2) == 0 ? 1 : 0;
}

namespace {
diagSfpPortHook sfpPortHook = nullptr;
}  // namespace

void diagDSW_sfp_port_set(diagSfpPortHook hook) {
    sfpPortHook = hook;
}

int diag_sfp_port(int unit, int port) {
    return sfpPortHook != nullptr && sfpPortHook(unit, port) ? 1 : 0;
}

int diag_fe_phy_port(int, int) {
    return 0;
}

diagResult diagDSW_port_valid(int unit, int port) {
    return soc_unit_valid(unit) && SOC_PORT_VALID(unit, port) ? PASSED : FAILED;
}

diagResult diagDSW_debug_sel(bool receive, int counter, uint32_t mask) {
    const bool show = mask == 0xFFFFFFFFu;
    const int reg = debugReg(receive, counter, true);
    if (!show) {
        if (reg < 0) return FAILED;
        soc_reg32_write(kUnit, soc_reg_addr(kUnit, reg, REG_ANY_PORT, 0), mask);
    }
    if (!diagDSWEngrMode) return PASSED;
    if (reg < 0) return FAILED;
    uint32_t v = 0;
    soc_reg32_read(kUnit, soc_reg_addr(kUnit, reg, REG_ANY_PORT, 0), &v);
    dswdiag::textf("%cDBGC%d_SELECT = 0x%08X [%s]\n", receive ? 'R' : 'T', counter, unsigned(v),
                   diag_bits32_str(v));
    return PASSED;
}

diagResult diagDSW_debug_get(bool receive, int counter, int port, const char *portText) {
    const int reg = debugReg(receive, counter, false);
    if (reg < 0) return FAILED;
    uint32_t v = 0;
    soc_reg32_read(kUnit, soc_reg_addr(kUnit, reg, port, 0), &v);
    dswdiag::textf("%s %cDBGC%d = 0x%08x [%s]\n", portText ? portText : "", receive ? 'R' : 'T',
                   counter, unsigned(v), diag_bits32_str(v));
    return PASSED;
}

diagResult diagDSW_debug_clr(bool receive, int counter) {
    const int reg = debugReg(receive, counter, false);
    if (reg < 0) return FAILED;
    // The counter is one per port: every port of its blocks is cleared.
    pbmp_t all;
    std::memset(&all, 0xFF, sizeof all);
    soc_reg_write_ports(kUnit, reg, all, 0);
    return PASSED;
}

diagResult diagDSW_xmac_reg_get(int unit, int port, char reg) {
    const char letter = char(std::toupper(static_cast<unsigned char>(reg)));
    diagResult result = DONE;
    bool known = false;
    for (const XmacReg &r : kXmacRegs) {
        if (letter != '*' && letter != r.letter) continue;
        known = true;
        uint64_t v = 0;
        // A value that was not read is not shown.
        if (step(&result, r.readText, [&] { return xmacRead(unit, port, r, &v); }) == PASSED)
            dswdiag::textf(r.line, unit, port, unsigned(uint32_t(v)), diag_bits32_str(uint32_t(v)));
    }
    if (!known) {
        dswdiag::message("    Unknown MAC Register\n", 0);
        return FAILED;
    }
    return result;
}

diagResult diagDSW_xmac_reg_set(int unit, int port, char reg, uint32_t value) {
    const char letter = char(std::toupper(static_cast<unsigned char>(reg)));
    const XmacReg *r = nullptr;
    for (const XmacReg &x : kXmacRegs)
        if (x.letter == letter && x.writeText != nullptr) r = &x;
    if (r == nullptr) {
        dswdiag::message("Must be ctrl|xgxs|stat|txctrl|rxctrl|lss|config\n", 0);
        return FAILED;
    }
    diagResult result = DONE;
    if (!r->is64) {
        step(&result, r->writeText, [&] { return xmacWrite(unit, port, *r, value); });
        return result;
    }
    // The upper word as read, the lower one replaced; after a failed read nothing is written.
    uint64_t v = 0;
    if (step(&result, r->readText, [&] { return xmacRead(unit, port, *r, &v); }) != PASSED)
        return result;
    v = (v & 0xFFFFFFFF00000000ull) | value;
    step(&result, r->writeText, [&] { return xmacWrite(unit, port, *r, v); });
    return result;
}

int diagDSW_xmac_clear_local_faults(int unit, int port) {
    const XmacReg &lss = kXmacRegs[5];
    for (uint32_t low : {3u, 0u}) {
        uint64_t v = 0;
        int rv = xmacRead(unit, port, lss, &v);
        if (rv >= 0) rv = xmacWrite(unit, port, lss, (v & 0xFFFFFFFF00000000ull) | low);
        if (rv < 0) return rv;
        if (low != 0) sal_usleep(100000);
    }
    return 0;
}

diagRegShowFn diagDSW_reg_show = nullptr;

diagResult gea_schan32_read(int unit, uint32_t addr, uint32_t *out) {
    if (out == nullptr || !unitOk(unit)) return FAILED;
    if (soc_reg32_read(unit, addr, out) < 0) return FAILED;
    if (diagDSW_reg_show != nullptr) diagDSW_reg_show(unit, addr, *out);
    return DONE;
}

diagResult gea_schan64_read(int unit, uint32_t addr, uint32_t *out) {
    uint64_t v = 0;
    if (!unitOk(unit) || soc_reg64_read(unit, addr, &v) < 0) return FAILED;
    if (diagDSW_reg_show != nullptr) diagDSW_reg_show(unit, addr, v);
    if (out != nullptr) {
        out[0] = uint32_t(v >> 32);
        out[1] = uint32_t(v);
    }
    return DONE;
}
