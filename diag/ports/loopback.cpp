// The port loopback test's settings: speed, frame length, pattern, count and their reset; and the
// clearing of a port's latched faults before a test.
#include "diag/ports/loopback.h"

#include "diag/core/cli.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portMap.h"
#include "diag/switch/phyTools.h"

const uint8_t LB_PatAA55[16] = {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55,
                                 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55};
const uint8_t LB_PatOnes[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t LB_PatZeros[16] = {};
const uint8_t LB_PatSeq[256] = {
#define QEL_SEQ16(h) h##0, h##1, h##2, h##3, h##4, h##5, h##6, h##7, \
                     h##8, h##9, h##a, h##b, h##c, h##d, h##e, h##f
    QEL_SEQ16(0x0), QEL_SEQ16(0x1), QEL_SEQ16(0x2), QEL_SEQ16(0x3),
    QEL_SEQ16(0x4), QEL_SEQ16(0x5), QEL_SEQ16(0x6), QEL_SEQ16(0x7),
    QEL_SEQ16(0x8), QEL_SEQ16(0x9), QEL_SEQ16(0xa), QEL_SEQ16(0xb),
    QEL_SEQ16(0xc), QEL_SEQ16(0xd), QEL_SEQ16(0xe), QEL_SEQ16(0xf),
#undef QEL_SEQ16
};
uint8_t LB_PatUser[16] = {};

const uint8_t *LB_Pat = LB_PatAA55;
int LB_Plen = 16;
int LB_Count = 0;
int LB_Len = 0;
int LB_Speed = -1;
int LB_SpeedList[2] = {-1, -2};
int LB_LenList[2] = {0, -2};

namespace {

// A step one level below the caller's, under the step rule.
template <typename Check>
diagResult nestedStep(diagResult *rv, const char *text, Check check) {
    ++gLevel;
    diagResult r = diagStep(rv, text, check);
    --gLevel;
    return r;
}

}  // namespace

diagResult diagPortClearFaults(diagPortRec *p) {
    uint16_t local = 0;
    uint16_t *val = gEngrMode ? nullptr : &local;
    if (p == nullptr || (p->flags & DIAG_PF_XE) == 0) {
        diagWait(1, 0);
        return DONE;
    }
    const char *name = gEngrMode ? port2info(p, true, nullptr, 1) : nullptr;
    diagResult rv = DONE;
    for (int pass = 0; pass < 2; ++pass) {
        nestedStep(&rv, "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
                   [&] { return diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val); });
        nestedStep(&rv, "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
                   [&] { return diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val); });
    }
    nestedStep(&rv, "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
               [&] { return diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name); });
    nestedStep(&rv, "diagDSW_phy_regs( p->dsw_unit, p->dsw_port, name)",
               [&] { return diagDSW_phy_regs(p->dsw_unit, p->dsw_port, name); });
    return rv;
}

QEL_SEAM_HANDLER(diagPort_LB_speed)
QEL_SEAM_HANDLER(diagPort_LB_len)
QEL_SEAM_HANDLER(diagPort_LB_pat)
QEL_SEAM_HANDLER(diagPort_LB_count)
QEL_SEAM_HANDLER(diagPort_LB_reset)
