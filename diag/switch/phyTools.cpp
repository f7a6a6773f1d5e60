// The diagnostic layer's PHY and SerDes tools: the external PHY's and the internal SerDes' register
// dumps and single registers, the XGXS PHY dump, the port status line and the SFP module's PHY
// loopback.
#include "diag/switch/phyTools.h"

#include <cstdio>
#include <initializer_list>

#include "diag/core/config.h"
#include "diag/switch/loopback.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/core/seam.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

using dswdiag::member;
using dswdiag::step;
using dswdiag::traced;

// Registers 0x18 and 0x1c each stand in front of several shadow registers: a read returns
// whichever shadow the last write selected, so both are read through shadowRead.
constexpr uint8_t REGx18 = 0x18, REGx1c = 0x1c;
constexpr uint16_t kNoPhy = 0xffff;  // what a PHY that does not answer reads as
constexpr uint16_t BLK0 = 0;

bool xePort(int unit, int port) {
    return soc_unit_valid(unit) && member(SOC_INFO(unit).xe, port);
}
bool gePort(int unit, int port) {
    return soc_unit_valid(unit) && member(SOC_INFO(unit).ge, port);
}

// The port's external or internal MII address; -1 for a port without PHY information.
int mii(int unit, int port, bool internal) {
    // The || chain has to keep this order: the unit's range is tested before phy_port_info is
    // indexed with it, and a null entry means that the unit has no PHY information.
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || phy_port_info[unit] == nullptr || port < 0 ||
        port >= SOC_PHY_MAX_PORTS)
        return -1;
    return internal ? soc_phy_addr_int_of_port(unit, port) : soc_phy_addr_of_port(unit, port);
}

// MII accesses at an address that may be unknown (-1 fails the access).
int miiRead(int unit, int addr, uint8_t reg, uint16_t *v) {
    // The sign is tested before the cast, because uint8_t(-1) is 0xff and the access would go out
    // to that address instead of failing.
    return addr < 0 ? -1 : soc_miim_read(unit, uint8_t(addr), reg, v);
}
int miiWrite(int unit, int addr, uint8_t reg, uint16_t v) {
    return addr < 0 ? -1 : soc_miim_write(unit, uint8_t(addr), reg, v);
}
int blkRead(int unit, int addr, uint16_t blk, uint8_t reg, uint16_t *v) {
    return addr < 0 ? -1 : diag_imiim_read(unit, uint8_t(addr), blk, reg, v);
}
int blkWrite(int unit, int addr, uint16_t blk, uint8_t reg, uint16_t v) {
    return addr < 0 ? -1 : diag_imiim_write(unit, uint8_t(addr), blk, reg, v);
}

// The copper PHY's auxiliary shadows the dump shows: register, shadow numbers, label width.
struct Shadows {
    uint8_t reg;
    uint8_t width;
    std::initializer_list<uint8_t> shadows;
};
const Shadows kAuxShadows{REGx18, 3, {0, 1, 2, 4, 7}};
const Shadows kMiscShadows{REGx1c, 5, {2, 4, 5, 8, 9, 10, 30, 31}};

// The value written to select a shadow for reading.
uint16_t shadowSelect(uint8_t reg, uint8_t shadow) {
    // Register 0x18 takes the shadow to read in bits 14-12 with 7 in the low bits, so shadow 2
    // gives 0x2007. Register 0x1c takes it in bits 14-10, so shadow 5 gives 0x1400; bit 15 stays
    // clear there, the bit diagDSW_phy_reg_set sets when it writes a shadow.
    return reg == REGx18 ? uint16_t((shadow & 7) << 12 | 0x0007) : uint16_t((shadow & 0x1f) << 10);
}

// One shadow selected and read. The read is skipped when the select failed: its value would be
// another shadow's. True when the value was read.
bool shadowRead(diagResult *rv, int unit, int addr, uint8_t reg, uint8_t shadow, uint16_t *val,
                bool dumpText) {
    const uint16_t sval = shadowSelect(reg, shadow);
    char text[64];
    if (dumpText)
        std::snprintf(text, sizeof text, "soc_miim_write(unit, phy_addr, REGx%02x, 0x%04x)", reg,
                      sval);
    else
        std::snprintf(text, sizeof text, "soc_miim_write(unit, phy_addr, REGx%02x, sval)", reg);
    if (step(rv, text, [&] { return miiWrite(unit, addr, reg, sval); }) != PASSED) return false;
    std::snprintf(text, sizeof text, "soc_miim_read( unit, phy_addr, REGx%02x, &val)", reg);
    return step(rv, text, [&] { return miiRead(unit, addr, reg, val); }) == PASSED;
}

// The copper PHY's registers 0x00-0x1e but the reserved ones; the shadowed registers by shadow.
void geDump(diagResult *rv, int unit, int addr, bool show) {
    uint16_t val = 0;
    // Register 0 is read first to find out whether anything answers. val starts at 0, so an access
    // refused for an unknown address is not mistaken for a silent PHY: it is recorded in *rv and
    // the dump runs on.
    step(rv, "soc_miim_read(unit, phy_addr, MII_CTRL_REG, &val)",
         [&] { return miiRead(unit, addr, MII_CTRL_REG, &val); });
    if (val == kNoPhy) {
        *rv = FAILED;
        return;
    }
    for (uint8_t reg = 0; reg <= 0x1e; ++reg) {
        if ((reg >= 0x0c && reg <= 0x0e) || reg == 0x15 || reg == 0x16) continue;
        if (reg == REGx18 || reg == REGx1c) {
            const Shadows &s = reg == REGx18 ? kAuxShadows : kMiscShadows;
            // The read stands to the left of && show, so a run with a null name still makes each
            // access and reports it as a step; with the two swapped, such a run would read none of
            // the shadows.
            for (uint8_t shadow : s.shadows)
                if (shadowRead(rv, unit, addr, reg, shadow, &val, true) && show)
                    diag_show_lbl_reg16(nullptr, reg, diag_bits_str(shadow, s.width), val);
            // Leaves out the plain read below, which would only return the shadow selected last.
            continue;
        }
        if (step(rv, "soc_miim_read(unit, phy_addr, reg, &val)",
                 [&] { return miiRead(unit, addr, reg, &val); }) == PASSED &&
            show)
            diag_show_reg16(nullptr, reg, val);
    }
}

// The clause-45 registers of a 10G PHY's dump: register, device.
struct C45Reg {
    uint16_t reg;
    uint8_t dev;
};
// The position in this table is also the index into xphyRegs and into xeDump's first[], both sized
// by kC45Count, so a new row needs no other change. The same number in devices 1, 3 and 4 is a
// different register each time.
constexpr C45Reg kC45Regs[] = {
    {0x0000, 1}, {0x0000, 3}, {0x0000, 4}, {0x0001, 1}, {0x0001, 3}, {0x0001, 4},
    {0x0008, 1}, {0x0008, 3}, {0x0008, 4}, {0x0018, 4}, {0x80a7, 4}, {0x805c, 4},
    {0x805d, 4}, {0xc804, 1}, {0xc804, 3}, {0xc809, 1}, {0xc809, 3},
};
constexpr int kC45Count = int(sizeof kC45Regs / sizeof kC45Regs[0]);
// The first pass's values.
uint16_t xphyRegs[kC45Count];

// The 10G PHY's registers read twice; a second value that differs is shown again.
void xeDump(diagResult *rv, int unit, int addr, bool show) {
    bool first[kC45Count] = {};
    for (int i = 0; i < kC45Count; ++i) {
        const C45Reg &r = kC45Regs[i];
        first[i] =
            step(rv, "soc_miimc45_read(unit, phy_addr, blk, reg, &v1)", [&] {
                return addr < 0 ? -1
                                : soc_miimc45_read(unit, uint8_t(addr), r.dev, r.reg, &xphyRegs[i]);
            }) == PASSED;
        if (first[i] && show)
            diag_show_lbl_reg16(nullptr, r.reg, diag_c45_dev_name(r.dev), xphyRegs[i]);
    }
    // The second pass starts after the whole first pass, so 16 other reads lie between the two
    // reads of a register, unlike in twice(), which reads back to back.
    for (int i = 0; i < kC45Count; ++i) {
        const C45Reg &r = kC45Regs[i];
        uint16_t v2 = 0;
        const bool read =
            step(rv, "soc_miimc45_read(unit, phy_addr, blk, reg, &v2)", [&] {
                return addr < 0 ? -1 : soc_miimc45_read(unit, uint8_t(addr), r.dev, r.reg, &v2);
            }) == PASSED;
        // A difference counts only if both reads worked: v2 is still 0 after a refused access,
        // which would otherwise look like a changed register.
        if (read && first[i] && v2 != xphyRegs[i] && show)
            diag_show_lbl_reg16("==> ", r.reg, diag_c45_dev_name(r.dev), v2);
    }
}

// An XE port's SerDes register read twice, the first value shown, the second when it differs.
void twice(diagResult *rv, int unit, int addr, uint16_t blk, uint8_t reg, bool show) {
    uint16_t v1 = 0, v2 = 0;
    const bool got1 = step(rv, "diag_imiim_read(unit, phy_addr, blk, reg, &v1)",
                           [&] { return blkRead(unit, addr, blk, reg, &v1); }) == PASSED;
    if (got1 && show) diag_show_blk_reg16(nullptr, reg, blk, v1);
    const bool got2 = step(rv, "diag_imiim_read(unit, phy_addr, blk, reg, &v2)",
                           [&] { return blkRead(unit, addr, blk, reg, &v2); }) == PASSED;
    if (got1 && got2 && v2 != v1 && show) diag_show_blk_reg16("==> ", reg, blk, v2);
}

// The extra SerDes registers of an XE port's dump: block, register.
constexpr struct {
    uint16_t blk;
    uint8_t reg;
} kXeSerdesExtra[] = {{0x0a0, 0x17}, {0x0f0, 0x10}, {0x0f0, 0x1a}, {0x0f0, 0x1c},
                      {0x100, 0x10}, {0x300, 0x18}, {0x340, 0x10}, {0x340, 0x11}};

// Block 0's register 0x1e read and written back with the bits cleared; nothing is written after
// a failed read.
void clear1e(diagResult *rv, int unit, int addr, uint16_t bits) {
    uint16_t v1 = 0;
    if (step(rv, "diag_imiim_read(unit, phy_addr, 0x00, 0x1e, &v1)",
             [&] { return blkRead(unit, addr, BLK0, 0x1e, &v1); }) != PASSED)
        return;
    v1 = uint16_t(v1 & ~bits);
    step(rv, "diag_imiim_write(unit, phy_addr, 0x00, 0x1e, v1)",
         [&] { return blkWrite(unit, addr, BLK0, 0x1e, v1); });
}

// Dumps block 0 and the extra registers as they stand, then repeats part of block 0 and reads
// block 0x120 with bits of register 0x1e cleared. That register is meant to change only for the
// time of the dump, so the save, the two clears and the restore must keep their order.
void xeSerdesDump(diagResult *rv, int unit, int addr, bool show) {
    for (uint8_t reg = 0; reg <= 0x1f; ++reg) twice(rv, unit, addr, BLK0, reg, show);
    for (const auto &x : kXeSerdesExtra) twice(rv, unit, addr, x.blk, x.reg, show);
    uint16_t saved = 0;
    // The save must come before the first clear1e, which overwrites the register; haveSaved
    // remembers whether there is a value to put back.
    const bool haveSaved = step(rv, "diag_imiim_read(unit, phy_addr, 0x00, 0x1e, &v)",
                                [&] { return blkRead(unit, addr, BLK0, 0x1e, &saved); }) == PASSED;
    clear1e(rv, unit, addr, 0x0002);
    for (uint8_t reg = 0; reg <= 0x0f; ++reg) twice(rv, unit, addr, BLK0, reg, show);
    for (uint8_t reg = 0; reg <= 0x1f; ++reg) twice(rv, unit, addr, 0x120, reg, show);
    clear1e(rv, unit, addr, 0x0003);
    uint16_t v1 = 0;
    // The read is made and counted in any case, while the line about bit 12 depends on
    // startupPrint and not on show: 0x1140 gives ONE, 0x0140 gives ZERO.
    if (step(rv, "diag_imiim_read(unit, phy_addr, 0x00, 0x00, &v1)",
             [&] { return blkRead(unit, addr, BLK0, 0x00, &v1); }) == PASSED &&
        diagDSWHooks.startupPrint)
        dswdiag::message(
            v1 & 0x1000 ? "Reg 0 Blk 0 Bit 12 is ONE \n" : "Reg 0 Blk 0 Bit 12 is ZERO\n", 0);
    // Without a saved value this would write 0, so the register is then left as the clears made
    // it. The restore has to be last, since the reads after the clears depend on the cleared bits.
    if (haveSaved)
        step(rv, "diag_imiim_write(unit, phy_addr, 0x00, 0x1e, v)",
             [&] { return blkWrite(unit, addr, BLK0, 0x1e, saved); });
}

// The XGXS PHY's registers; a register that cannot be read shows no line (its block access's
// trace reports it).
int diag_xphy_dump(int unit, uint8_t phyAddr, const char *title) {
    dswdiag::textf("%s XGXS Phy Address : 0x%02x\n", title != nullptr ? title : "", phyAddr);
    auto show = [&](uint16_t blk, uint8_t reg) {
        uint16_t v = 0;
        if (diag_xmiim_read(unit, phyAddr, blk, reg, &v) == 0)
            diag_show_blk_reg16(nullptr, reg, blk, v);
    };
    auto range = [&](uint16_t blk, uint8_t from, uint8_t to) {
        for (int reg = from; reg <= to; ++reg) show(blk, uint8_t(reg));
    };
    dswdiag::message("IEEE Registers\n", 0);
    range(0, 0x00, 0x03);
    dswdiag::message("XGXS Registers (Block 0)\n", 0);
    range(0, 0x10, 0x1f);
    dswdiag::message("XGXS Registers (Block 1)\n", 0);
    range(1, 0x10, 0x11);
    range(1, 0x1b, 0x1f);
    for (uint16_t blk = 2; blk <= 4; ++blk) {
        dswdiag::textf("XGXS Registers (Block %d)\n", blk);
        range(blk, 0x10, 0x1f);
    }
    dswdiag::message("XGXS Registers (Block B-E)\n", 0);
    for (uint8_t reg : {0x11, 0x18})
        for (uint16_t blk = 0x0b; blk <= 0x0e; ++blk) show(blk, reg);
    return 0;
}

// A column's text by value; "?" outside its table.
template <size_t N>
const char *columnText(const char *const (&texts)[N], int value) {
    return value >= 0 && size_t(value) < N ? texts[value] : "?";
}

// The SFP PHY's registers.
constexpr uint16_t kSfpCtrl = 0, kSfp1000tCtrl = 9, kSfpReg18 = 18, kSfpPage = 29,
                   kSfpPageData = 30;

// An SFP access traced; ZV_SFPset/_get answer 1 for success.
template <typename Access>
int sfpTraced(const char *text, Access access) {
    return traced(text, [&] { return access() ? 0 : -1; });
}

}  // namespace

const char *diag_speed_text(int speed) {
    switch (speed) {
        case 0:
            return " ";
        case 10:
            return "10Mb";
        case 100:
            return "100Mb";
        case 1000:
            return "1Gb";
        case 10000:
            return "10Gb";
        default: {
            // Static because the pointer outlives the call. The text holds until the next unlisted
            // speed, so use it before asking again; 42 comes out with one leading blank, and 2500
            // in full, as %3d is only a minimum width.
            static char text[16];
            std::snprintf(text, sizeof text, "%3d", speed);
            return text;
        }
    }
}

diagResult diagDSW_port_info(int unit, int port, char *text, uint8_t *link) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    int enable = 0, up = 0, autoneg = 0, speed = 0, duplex = 0, pauseTx = 0, pauseRx = 0;
    int stp = 0, loopback = 0, linkscan = 0, medium = 0;
    diagResult rv = DONE;
    step(&rv, "dsw_port_enable_get( unit, port, &enable)",
         [&] { return dsw_port_enable_get(unit, port, &enable); });
    step(&rv, "dsw_port_link_status_get(unit, port, &linkstatus)",
         [&] { return dsw_port_link_status_get(unit, port, &up); });
    step(&rv, "dsw_port_autoneg_get( unit, port, &autoneg)",
         [&] { return dsw_port_autoneg_get(unit, port, &autoneg); });
    step(&rv, "dsw_port_speed_get( unit, port, &speed)",
         [&] { return dsw_port_speed_get(unit, port, &speed); });
    step(&rv, "dsw_port_duplex_get( unit, port, &duplex)",
         [&] { return dsw_port_duplex_get(unit, port, &duplex); });
    step(&rv, "dsw_port_pause_get( unit, port, &pause_tx, &pause_rx)",
         [&] { return dsw_port_pause_get(unit, port, &pauseTx, &pauseRx); });
    step(&rv, "dsw_port_stp_get( unit, port, &stpstate)",
         [&] { return dsw_port_stp_get(unit, port, &stp); });
    step(&rv, "diag_port_loopback_get( unit, port, &loopback)",
         [&] { return diag_port_loopback_get(unit, port, &loopback); });
    step(&rv, "dsw_port_linkscan_get( unit, port, &linkscan)",
         [&] { return dsw_port_linkscan_get(unit, port, &linkscan); });
    step(&rv, "dsw_port_medium_get( unit, port, &medium)",
         [&] { return dsw_port_medium_get(unit, port, &medium); });
    // When the port reports no speed, the configured one fills the column; it is taken only if the
    // lookup answers 1, else the speed stays 0 and shows as a blank.
    if (speed == 0) {
        uint32_t configured = 0;
        if (config_param_dswport_get(CONFIG_PARAM_SPEED, unit, port, &configured) == 1)
            speed = int(configured);
    }
    // Used when the caller gives no buffer. Its size is also the limit for writing into the
    // caller's buffer, so enlarging it enlarges what every caller has to provide.
    static char own[96];
    char *out = text != nullptr ? text : own;
    uint8_t usable = 0;
    if (rv == PASSED) {
        static const char *const kStp[] = {"not-fwd", "Blocked", "Listen", "Learn", "Forward"};
        static const char *const kLoop[] = {"not-lb", "MAC-LB", "PHY-LB", "EXT-LB",
                                            "PairLB", "REM-LB", "Sys-LB"};
        static const char *const kScan[] = {"NO", "SW", "HW"};
        static const char *const kMedium[] = {"  ", "CU", "FI"};
        // For example, an enabled 1000 Mb/s port with link, autonegotiation, full duplex, pause
        // both ways, spanning tree state 4, no loopback, linkscan 1 and medium 1 gives ENA LINK
        // 1Gb Auto Full 1/1 Forward not-lb SW CU, padded into columns.
        std::snprintf(out, sizeof own, "%3s %4s %5s %4s %4s %d/%d %-7s %-6s %-2s %-2s",
                      enable ? "ENA" : "dis", up ? "LINK" : "down", diag_speed_text(speed),
                      autoneg ? "Auto" : "Manu", duplex ? "Full" : " ", pauseTx, pauseRx,
                      columnText(kStp, stp), columnText(kLoop, loopback),
                      columnText(kScan, linkscan), columnText(kMedium, medium));
        // Link alone is not enough: a disabled port with link shows dis and LINK in the line but
        // gives 0 here. After a failed query usable keeps its 0.
        usable = up && enable ? 1 : 0;
    } else {
        std::snprintf(out, sizeof own, "Error");
    }
    if (link != nullptr) *link = usable;
    if (text == nullptr) {
        dswdiag::textf("# (%d/%2d) ", unit, port);
        dswdiag::message(own, 0);
        dswdiag::message("\n", 0);
    }
    return rv;
}

int diag_hg_port_regs(int unit, int port, const char *title) {
    for (diagDSWDevice d : {DSW_DEV_FIRE, DSW_DEV_DIZAD, DSW_DEV_BRAD, DSW_DEV_RORO})
        if (diagDSW_is_unit(unit, d)) return SKIPPED;
    // No chip description of this firmware holds the IPIC port's registers.
    QEL_SEAM("diag_hg_port_regs: the VaDur port register dump of a chip with an IPIC port");
    (void)port;
    (void)title;
    return -16;  // feature unavailable
}

// Register 29 picks the page and register 30 holds that page's data, so the page has to be written
// before the data is read and changed. Each access needs the one before it, so the first failure
// ends the call.
int diag_sfp_ext_bit_set(int unit, int port, int page, int bit, uint8_t on) {
    uint16_t val = 0;
    if (sfpTraced("ZV_SFPget(unit, port, 29, &val)\n",
                  [&] { return ZV_SFPget(unit, port, kSfpPage, &val); }) < 0)
        return -1;
    // Only the low five bits carry the page and the others are kept: 0x0123 with page 16 becomes
    // 0x0130.
    val = uint16_t((val & ~0x1f) | (page & 0x1f));
    if (sfpTraced("ZV_SFPset(unit, port, 29, val)\n",
                  [&] { return ZV_SFPset(unit, port, kSfpPage, val); }) < 0)
        return -1;
    if (page == 0) return 0;
    if (sfpTraced("ZV_SFPget(unit, port, 30, &val)\n",
                  [&] { return ZV_SFPget(unit, port, kSfpPageData, &val); }) < 0)
        return -1;
    // bit must lie within 0 to 15, as the result is cut to 16 bits; bit 3 stands for 0x0008.
    val = on ? uint16_t(val | 1u << bit) : uint16_t(val & ~(1u << bit));
    return sfpTraced("ZV_SFPset(unit, port, 30, val)\n",
                     [&] { return ZV_SFPset(unit, port, kSfpPageData, val); });
}

// Switching off runs the same path without the speed change, the write to register 18 and the
// wait. The order matters: register 9 is written before the reset in register 0, and the page bits
// after it.
int diag_sfp_ext_lb_set(int unit, int port, uint8_t on) {
    uint16_t val = 0;
    if (on) {
        if (traced("diag_port_speed(unit, port, 1000)\n",
                   [&] { return diag_port_speed(unit, port, 1000); }) < 0 ||
            sfpTraced("ZV_SFPset(unit, port, 18, 0x0000)\n",
                      [&] { return ZV_SFPset(unit, port, kSfpReg18, 0x0000); }) < 0)
            return -1;
    }
    if (sfpTraced("ZV_SFPget(unit, port, 9, &val)\n",
                  [&] { return ZV_SFPget(unit, port, kSfp1000tCtrl, &val); }) < 0)
        return -1;
    // Bits 12 and 11 of the IEEE 1000BASE-T control register: the master/slave role is set by
    // hand, to master. This happens when the loopback is switched off as well.
    val |= 0x1800;
    if (sfpTraced("ZV_SFPset(unit, port, 9, val)\n",
                  [&] { return ZV_SFPset(unit, port, kSfp1000tCtrl, val); }) < 0 ||
        sfpTraced("ZV_SFPget(unit, port, 0, &val)\n",
                  [&] { return ZV_SFPget(unit, port, kSfpCtrl, &val); }) < 0)
        return -1;
    val |= 0x8000;
    if (sfpTraced("ZV_SFPset(unit, port, 0, val)\n",
                  [&] { return ZV_SFPset(unit, port, kSfpCtrl, val); }) < 0)
        return -1;
    // The page bits go by the wanted state; their failures are not looked at.
    diag_sfp_ext_bit_set(unit, port, 7, 3, on);
    diag_sfp_ext_bit_set(unit, port, 16, 1, on);
    diag_sfp_ext_bit_set(unit, port, 18, 0, on);
    // Page 0 makes diag_sfp_ext_bit_set stop after the page select, so this call puts register 29
    // back to page 0 and its last two arguments have no effect.
    diag_sfp_ext_bit_set(unit, port, 0, 0, on);
    if (on) sal_sleep(2);  // the SFP PHY comes out of reset
    return 0;
}

// A null name still makes all the accesses, and the result alone then tells how they went. The
// register set goes by port type: clause 22 for ge ports, clause 45 for xe ports, no access for
// others.
diagResult diagDSW_phy_regs(int unit, int port, const char *name) {
    if (!diag_ext_phy(unit, port)) return SKIPPED;
    const int addr = mii(unit, port, false);
    const bool show = name != nullptr;
    if (show) dswdiag::textf("%s Phy Regs - Phy Addr 0x%02x\n", name, addr & 0xff);
    diagResult rv = DONE;
    if (gePort(unit, port))
        geDump(&rv, unit, addr, show);
    else if (xePort(unit, port))
        xeDump(&rv, unit, addr, show);
    return rv;
}

diagResult diagDSW_iphy_regs(int unit, int port, const char *name) {
    const int addr = mii(unit, port, true);
    const bool show = name != nullptr;
    if (show) dswdiag::textf("%s Int Phy Regs - IPhy Addr 0x%02x\n", name, addr & 0xff);
    diagResult rv = DONE;
    // On a 10G port the SerDes is read through register blocks; elsewhere it takes plain MII
    // reads, and the loop below goes through all 31 registers without shadows or gaps.
    if (xePort(unit, port)) {
        xeSerdesDump(&rv, unit, addr, show);
        return rv;
    }
    uint16_t val = 0;
    step(&rv, "soc_miim_read(unit, phy_addr, MII_CTRL_REG, &val)",
         [&] { return miiRead(unit, addr, MII_CTRL_REG, &val); });
    if (val == kNoPhy) return FAILED;
    for (uint8_t reg = 0; reg <= 0x1e; ++reg)
        if (step(&rv, "soc_miim_read(unit, phy_addr, reg, &val)",
                 [&] { return miiRead(unit, addr, reg, &val); }) == PASSED &&
            show)
            diag_show_reg16(nullptr, reg, val);
    return rv;
}

int diagDSW_xphy_regs(int unit, uint8_t phyAddr, const char *name) {
    return diag_xphy_dump(unit, phyAddr, name);
}

diagResult diagDSW_phy_reg_get(int unit, int port, uint8_t reg, uint8_t shadow) {
    // A 10G PHY is dumped with clause 45 accesses, which the clause 22 reads below cannot replace.
    if (xePort(unit, port) || !diag_ext_phy(unit, port)) return SKIPPED;
    const int addr = mii(unit, port, false);
    diagResult rv = DONE;
    uint16_t val = 0;
    const bool shadowed = reg == REGx18 || reg == REGx1c;
    const bool read = shadowed ? shadowRead(&rv, unit, addr, reg, shadow, &val, false)
                               : step(&rv, "soc_miim_read(unit, phy_addr, reg, &val)",
                                      [&] { return miiRead(unit, addr, reg, &val); }) == PASSED;
    if (!read) return rv;
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "phy 0x%02x @ ", addr & 0xff);
    if (shadowed)
        diag_show_lbl_reg16(prefix, reg, diag_bits_str(shadow, reg == REGx18 ? 3 : 5), val);
    else
        diag_show_reg16(prefix, reg, val);
    return rv;
}

diagResult diagDSW_iphy_reg_get(int unit, int port, uint8_t reg, uint16_t *value) {
    const int addr = mii(unit, port, true);
    const bool xe = xePort(unit, port);
    diagResult rv = DONE;
    uint16_t v = 0;
    if (xe)
        step(&rv, "diag_imiim_read(unit, phy_addr, BLK0, MII_CTRL_REG, &v)",
             [&] { return blkRead(unit, addr, BLK0, MII_CTRL_REG, &v); });
    else
        step(&rv, "soc_miim_read(unit, phy_addr, MII_CTRL_REG, &v)",
             [&] { return miiRead(unit, addr, MII_CTRL_REG, &v); });
    // The probe of register 0 comes first, so that a silent SerDes gives FAILED and its 0xffff is
    // not taken for the content of the wanted register.
    if (v == kNoPhy) return FAILED;
    // The read's own result is kept apart from rv, which also holds the probe's: after a failed
    // probe and a good read the value is still delivered, while rv reports the failure.
    const diagResult r = xe ? step(&rv, "diag_imiim_read(unit, phy_addr, BLK0, reg, &v)",
                                   [&] { return blkRead(unit, addr, BLK0, reg, &v); })
                            : step(&rv, "soc_miim_read(unit, phy_addr, reg, &v)",
                                   [&] { return miiRead(unit, addr, reg, &v); });
    if (r != PASSED) return rv;
    if (value != nullptr) {
        *value = v;
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "get iphy 0x%02x @ ", addr & 0xff);
        diag_show_reg16(prefix, reg, v);
    }
    return rv;
}

// Three accesses in a fixed order: probe, write, read back. A silent SerDes is left before the
// write; after a failed write the read back still runs and shows what the register holds.
diagResult diagDSW_iphy_reg_set(int unit, int port, uint8_t reg, uint16_t value) {
    const int addr = mii(unit, port, true);
    const bool xe = xePort(unit, port);
    diagResult rv = DONE;
    uint16_t v = 0;
    if (xe)
        step(&rv, "diag_imiim_read( unit, phy_addr, BLK0, MII_CTRL_REG, &v)",
             [&] { return blkRead(unit, addr, BLK0, MII_CTRL_REG, &v); });
    else
        step(&rv, "soc_miim_read( unit, phy_addr, MII_CTRL_REG, &v)",
             [&] { return miiRead(unit, addr, MII_CTRL_REG, &v); });
    if (v == kNoPhy) return FAILED;
    if (xe)
        step(&rv, "diag_imiim_write(unit, phy_addr, BLK0, reg, val)",
             [&] { return blkWrite(unit, addr, BLK0, reg, value); });
    else
        step(&rv, "soc_miim_write(unit, phy_addr, reg, val)",
             [&] { return miiWrite(unit, addr, reg, value); });
    // The value read is printed but not compared with the one written, and the two can differ: a
    // self-clearing bit such as the MII reset, 0x8000, may already be gone.
    const diagResult r = xe ? step(&rv, "diag_imiim_read( unit, phy_addr, BLK0, reg, &v)",
                                   [&] { return blkRead(unit, addr, BLK0, reg, &v); })
                            : step(&rv, "soc_miim_read( unit, phy_addr, reg, &v)",
                                   [&] { return miiRead(unit, addr, reg, &v); });
    if (r == PASSED) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "set iphy 0x%02x @ ", addr & 0xff);
        diag_show_reg16(prefix, reg, v);
    }
    return rv;
}
