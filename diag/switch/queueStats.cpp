// Queue statistics over the memory manager's registers, the CPU totals of the unit's control
// record and the switch API's queued counts.
#include "diag/switch/queueStats.h"

#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "soc/drv/control.h"
#include "soc/reg.h"

namespace {

// A chip-wide register, 0 when it cannot be read.
uint32_t chipWide(int unit, soc_reg_t reg) {
    uint32_t v = 0;
    if (soc_reg32_read(unit, soc_reg_addr(unit, reg, REG_ANY_PORT, 0), &v) < 0) return 0;
    return v;
}

bool hasMmuState(int unit) {
    return dswdiag::zedovira(unit) && SOC_REG_IS_VALID(unit, BKP_DISC_BMAPr) &&
           SOC_REG_IS_VALID(unit, HOL_STAT_BMAPr) &&
           SOC_REG_IS_VALID(unit, HOLD_COS_PORT_SELECTr) && SOC_REG_IS_VALID(unit, HOLD_COS0r);
}

}  // namespace

diagResult diagDSW_ibp_hol_stats(int unit) {
    diagResult rv = PASSED;
    if (!hasMmuState(unit)) return rv;
    // Each bitmap's plain register holds ports 0-31, its _HI partner (where the chip has one)
    // ports 32-63 by bit (port - 32); a port of either half fails the check.
    const struct {
        soc_reg_t reg;
        const char *name;
    } bitmaps[] = {
        {BKP_DISC_BMAPr, "BKP_DISC_BMP"},
        {BKP_DISC_BMAP_HIr, "BKP_DISC_BMP_HI"},
        {HOL_STAT_BMAPr, "HOL_STAT_BMP"},
        {HOL_STAT_BMAP_HIr, "HOL_STAT_BMP_HI"},
    };
    uint32_t v = 0;
    for (const auto &b : bitmaps) {
        if (!SOC_REG_IS_VALID(unit, b.reg)) continue;
        v = chipWide(unit, b.reg);
        if (v != 0) {
            dswdiag::textf(" %s : 0x%08x [%s]\n", b.name, unsigned(v), diag_bits32_str(v));
            rv = FAILED;
        }
    }
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int port = ether.min; port >= 0 && port <= ether.max; ++port) {
        if (!dswdiag::member(ether, port)) continue;
        soc_reg32_write(unit, soc_reg_addr(unit, HOLD_COS_PORT_SELECTr, REG_ANY_PORT, 0),
                        uint32_t(port));
        v = chipWide(unit, HOLD_COS0r);
        if (v != 0) {
            dswdiag::textf("%2d HOLD_COS0   : 0x%08x [%s]\n", port, unsigned(v),
                           diag_bits32_str(v));
            rv = FAILED;
        }
    }
    return rv;
}

diagResult diagDSW_ibp_hol_clear(int) {
    return DONE;
}

diagResult diagDSW_cmic_stats(int unit) {
    if (!soc_unit_valid(unit)) return DONE;
    const soc_stat_t &s = SOC_CONTROL(unit)->stats;
    dswdiag::textf("    RX 0x%08x [0x%08x]\n", unsigned(s.dma_rx_packets),
                   unsigned(s.dma_rx_bytes));
    dswdiag::textf("    TX 0x%08x [0x%08x]\n", unsigned(s.dma_tx_packets),
                   unsigned(s.dma_tx_bytes));
    return DONE;
}

diagResult diagDSW_cmic_clear(int unit) {
    if (!soc_unit_valid(unit)) return DONE;
    soc_stat_t &s = SOC_CONTROL(unit)->stats;
    s.dma_rx_packets = s.dma_rx_bytes = s.dma_tx_packets = s.dma_tx_bytes = 0;
    return DONE;
}

diagResult diagDSW_queued(int unit) {
    if (!soc_unit_valid(unit)) return PASSED;
    const soc_ptype_t &all = SOC_INFO(unit).all;
    for (int port = all.min; port >= 0 && port <= all.max; ++port) {
        if (!dswdiag::member(all, port)) continue;
        uint32_t count = 0;
        if (dsw_port_queued_count_get(unit, port, &count) == 0 && count != 0)
            dswdiag::textf("(%2d %2d) Out Queue Len = 0x%08x\n", unit, port, unsigned(count));
    }
    return PASSED;
}
