// The statistics DMA of the CMIC: its set-up from the counter maps and the port table, one pass
// into the counter buffer, and its shutdown.
#include <initializer_list>
#include <utility>

#include "sal/core/thread.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

// CMIC_DMA_STAT: the bits read here and the bit commands that clear them.
constexpr uint32_t kStatsDmaError = 0x10000;
constexpr uint32_t kStatsDmaActive = 0x20000;
// These are bit numbers, not masks: a write to CMIC_DMA_STAT names the one bit it acts on. The
// error bit shows the pairing, since its read mask 0x10000 is 1 << 16 and its clear command is 16.
constexpr uint32_t kClearOpnComplete = 13;
constexpr uint32_t kClearIterDone = 14;
constexpr uint32_t kClearError = 16;

constexpr uint32_t kBlknumLo[] = {CMIC_STAT_DMA_BLKNUM_MAP_7_0, CMIC_STAT_DMA_BLKNUM_MAP_15_8,
                                  CMIC_STAT_DMA_BLKNUM_MAP_23_16, CMIC_STAT_DMA_BLKNUM_MAP_31_24};
constexpr uint32_t kBlknumHi[] = {CMIC_STAT_DMA_BLKNUM_MAP_39_32, CMIC_STAT_DMA_BLKNUM_MAP_47_40,
                                  CMIC_STAT_DMA_BLKNUM_MAP_55_48};
// Four ports to a register, indexed by port / 4. The last eight entries are written only with
// soc_feature_register_hi, so the order of the list is what ties a port to its register.
constexpr uint32_t kPortnum[] = {CMIC_STAT_DMA_PORTNUM_MAP_3_0,   CMIC_STAT_DMA_PORTNUM_MAP_7_4,
                                 CMIC_STAT_DMA_PORTNUM_MAP_11_8,  CMIC_STAT_DMA_PORTNUM_MAP_15_12,
                                 CMIC_STAT_DMA_PORTNUM_MAP_19_16, CMIC_STAT_DMA_PORTNUM_MAP_23_20,
                                 CMIC_STAT_DMA_PORTNUM_MAP_27_24, CMIC_STAT_DMA_PORTNUM_MAP_31_28,
                                 CMIC_STAT_DMA_PORTNUM_MAP_35_32, CMIC_STAT_DMA_PORTNUM_MAP_39_36,
                                 CMIC_STAT_DMA_PORTNUM_MAP_43_40, CMIC_STAT_DMA_PORTNUM_MAP_47_44,
                                 CMIC_STAT_DMA_PORTNUM_MAP_51_48, CMIC_STAT_DMA_PORTNUM_MAP_55_52,
                                 CMIC_STAT_DMA_PORTNUM_MAP_59_56, CMIC_STAT_DMA_PORTNUM_MAP_63_60};

// Where each kind of counter ends in the maps (the last row of its kind plus 1), and the
// pipeline stages of the ingress and egress counters.
struct counter_ends_t {
    // -1 marks a kind for which no usable row was found; setup turns it into a count of 0.
    int ing = -1, egr = -1, gmac = -1, xmac = -1;
    int ing_stage = 0, egr_stage = 0;
};

// Scans each map from its last row down, so the first hit of a kind is its highest row. The < 0
// tests span the whole outer loop, so a kind found in one map is not replaced by a later map. Row
// 0 is not looked at.
counter_ends_t counter_ends(int unit) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    counter_ends_t e;
    for (int t = 0; t < SOC_MAX_NUM_COUNTER_TYPES; ++t) {
        const counter_map_t &map = soc->chip_driver->counter_maps[t];
        if (map.cmap_base == nullptr) continue;
        for (int k = map.cmap_size - 1; k >= 1; --k) {
            soc_reg_t reg = map.cmap_base[k].reg;
            if (reg < 0 || reg >= NUM_SOC_REG) continue;
            const soc_reg_info_t *ri = soc->chip_driver->reg_info[reg];
            // A register disabled on this unit cannot mark an end, so disabled rows at the tail do
            // not lengthen the counts.
            if (ri == nullptr || (ri->flags & soc->disabled_reg_flags)) continue;
            uint32_t b = ri->block;
            if (b == SOC_BLK_IPIPE && e.ing < 0) {
                e.ing = k + 1;
                // The top byte of the register offset is the pipeline stage: offset 0x05000000
                // gives stage 5.
                e.ing_stage = int(ri->offset >> 24);
            } else if (b == SOC_BLK_EPIPE && e.egr < 0) {
                e.egr = k + 1;
                e.egr_stage = int(ri->offset >> 24);
            } else if (b == SOC_BLK_GPORT && e.gmac < 0) {
                e.gmac = k + 1;
            } else if ((b == SOC_BLK_XPORT || b == SOC_BLK_GXPORT) && e.xmac < 0) {
                e.xmac = k + 1;
            }
        }
    }
    return e;
}

int block_cmic(int unit, int blk) {
    return blk >= 0 ? SOC_CONTROL(unit)->chip_driver->block_info[blk].cmic : 0;
}

}  // namespace

int counter_stat_dma_setup(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int ing_blk = block_cmic(unit, SOC_INFO(unit).ipipe_block);
    int egr_blk = block_cmic(unit, SOC_INFO(unit).epipe_block);
    pbmp_t ports = soc->counter_pbmp;

    counter_ends_t e = counter_ends(unit);
    int ing_cnt = e.ing < 0 ? 0 : e.ing;
    // Ends become lengths on the footing that the rows run ingress, egress, then MAC. With ends
    // ing 30, egr 50, gmac 110 and xmac 90 the counts are 30, 20, 60 and 40. Both MAC counts
    // subtract the same start, because GMAC and XMAC rows begin at the same row. Maps in another
    // order would give wrong counts.
    int egr_cnt = e.egr < 0 ? 0 : e.egr - ing_cnt;
    int gmac_cnt = e.gmac < 0 ? 0 : e.gmac - egr_cnt - ing_cnt;
    int xmac_cnt = e.xmac < 0 ? 0 : e.xmac - egr_cnt - ing_cnt;

    uint32_t blknum[8] = {};
    uint32_t portnum[16] = {};
    const soc_port_info_t *pi = soc->chip_driver->port_info;
    for (int p = 0; p < 64; ++p) {
        if (!((ports.pbits[p / 32] >> (p % 32)) & 1u)) continue;
        if (p >= SOC_INFO(unit).port_num) continue;
        uint32_t blk = uint32_t(block_cmic(unit, pi[p].blk));
        uint32_t bindex = uint32_t(pi[p].bindex);
        // Port 13 lands in blknum[1] at bits 20 to 23 and in portnum[3] at bits 8 to 15. The masks
        // keep an oversized value from spilling into a neighbour's field.
        blknum[p / 8] |= (blk & 0xF) << (4 * (p % 8));
        portnum[p / 4] |= (bindex & 0xFF) << (8 * (p % 4));
    }
    soc_cm_debug(DK_CM_COUNTER,
                 "ing_c_cnt = %d egr_c_cnt = %d gmac_c_cnt = %d\nxmac_c_cnt =%d ing_pstage = %d "
                 "egr_pstage = %d\n",
                 ing_cnt, egr_cnt, gmac_cnt, xmac_cnt, e.ing_stage, e.egr_stage);

    soc_cmic_write(unit, CMIC_STAT_DMA_ADDR, soc_cm_l2p(unit, soc->counter_buf64));
    soc_cmic_write(unit, CMIC_STAT_DMA_PORTS, ports.pbits[0]);
    for (int i = 0; i < 4; ++i) soc_cmic_write(unit, kBlknumLo[i], blknum[i]);
    for (int i = 0; i < 8; ++i) soc_cmic_write(unit, kPortnum[i], portnum[i]);
    if (soc_feature(unit, soc_feature_register_hi)) {
        soc_cmic_write(unit, CMIC_STAT_DMA_PORTS_HI, ports.pbits[1]);
        uint32_t wide_hi = SOC_INFO(unit).hg.bitmap.pbits[1] | SOC_INFO(unit).xe.bitmap.pbits[1];
        soc_cmic_write(unit, CMIC_STAT_DMA_PORT_TYPE_MAP_HI, wide_hi);
        for (int i = 0; i < 3; ++i) soc_cmic_write(unit, kBlknumHi[i], blknum[4 + i]);
        for (int i = 8; i < 16; ++i) soc_cmic_write(unit, kPortnum[i], portnum[i]);
    }

    // Each configuration register: its fields set in a zero value, then written.
    auto config = [unit](soc_reg_t reg, uint32_t addr,
                         std::initializer_list<std::pair<soc_field_t, int>> fields) {
        // Starting from zero means that a field not named in the list is written as 0, not kept
        // from the register.
        uint32_t v = 0;
        for (const auto &f : fields) soc_reg_field_set(unit, reg, &v, f.first, uint32_t(f.second));
        soc_cmic_write(unit, addr, v);
    };
    config(CMIC_STAT_DMA_ING_STATS_CFGr, CMIC_STAT_DMA_ING_STATS_CFG,
           {{ING_ETH_BLK_NUMf, ing_blk},
            {ING_STAT_COUNTERS_NUMf, ing_cnt},
            {ING_STATS_PIPELINE_STAGE_NUMf, e.ing_stage}});
    config(CMIC_STAT_DMA_EGR_STATS_CFGr, CMIC_STAT_DMA_EGR_STATS_CFG,
           {{EGR_ETH_BLK_NUMf, egr_blk},
            {EGR_STAT_COUNTERS_NUMf, egr_cnt},
            {EGR_STATS_PIPELINE_STAGE_NUMf, e.egr_stage}});
    config(CMIC_STAT_DMA_MAC_STATS_CFGr, CMIC_STAT_DMA_MAC_STATS_CFG,
           {{MAC_G_STAT_COUNTERS_NUMf, gmac_cnt},
            {MAC_X_STAT_COUNTERS_NUMf, xmac_cnt},
            {CPU_STATS_PORT_NUMf, SOC_INFO(unit).cmic_port}});
    // An earlier pass may have left the done bit latched. It is cleared before the interrupt is
    // enabled, as the other order could raise an interrupt for that old pass.
    soc_cmic_write(unit, CMIC_DMA_STAT, kClearIterDone);

    soc_intr_enable(unit, IRQ_STAT_ITER_DONE);
    return SOC_E_NONE;
}

// Runs one pass with counter_lock held from the trigger to the error check, so two callers cannot
// overlap. It needs counter_stat_dma_setup to have programmed the maps and enabled the interrupt.
// A timeout and a DMA error both come back as SOC_E_INTERNAL; only the log tells them apart.
int counter_stat_dma_pass(int unit, int timeout_usec) {
    soc_control_t *soc = SOC_CONTROL(unit);
    bool failed = false;
    soc_cm_debug(DK_CM_COUNTER | DK_CM_VERBOSE, "soc_counter_thread: trigger DMA\n");
    sal_mutex_take(soc->counter_lock, -1);
    soc_cmic_write(unit, CMIC_DMA_STAT, kClearOpnComplete);
    uint32_t setup = soc_cmic_read(unit, CMIC_STAT_DMA_SETUP);
    soc_reg_field_set(unit, CMIC_STAT_DMA_SETUPr, &setup, ENf, 1);
    soc_cmic_write(unit, CMIC_STAT_DMA_SETUP, setup);

    if (sal_sem_take(soc->counter_intr, timeout_usec) != 0) {
        soc_cm_debug(DK_CM_ERR, "soc_counter_thread: DMA did not finish buf32=%p\n",
                     static_cast<void *>(soc->counter_buf32));
        failed = true;
    } else {
        // The engine wrote memory behind the CPU cache, so stale lines are dropped before the
        // counters are read.
        soc_cm_sinval(unit, soc->counter_buf32, soc->counter_buf_bytes);
        soc_cm_debug(DK_CM_COUNTER | DK_CM_VERBOSE, "soc_counter_thread: DMA iter done\n");
    }
    // Checked after a timeout as well as after a completed wait, so a latched error is cleared
    // either way and does not fail the next pass.
    if (soc_cmic_read(unit, CMIC_DMA_STAT) & kStatsDmaError) {
        soc_cmic_write(unit, CMIC_DMA_STAT, kClearError);
        soc_cm_debug(DK_CM_ERR, "soc_counter_thread: unit = %d DMA Error\n", unit);
        failed = true;
    }
    sal_mutex_give(soc->counter_lock);
    return failed ? SOC_E_INTERNAL : SOC_E_NONE;
}

// Turns the interrupt off first, then disables the engine and empties its port set, and only then
// waits for the active bit to drop. SOC_E_INTERNAL means the engine was still active at the
// timeout, so the counter buffer may still be written to.
int counter_stat_dma_shutdown(int unit, int timeout_usec) {
    soc_intr_disable(unit, IRQ_STAT_ITER_DONE);
    uint32_t setup = soc_cmic_read(unit, CMIC_STAT_DMA_SETUP);
    soc_reg_field_set(unit, CMIC_STAT_DMA_SETUPr, &setup, ENf, 0);
    soc_reg_field_set(unit, CMIC_STAT_DMA_SETUPr, &setup, E_Tf, 0);
    soc_cmic_write(unit, CMIC_STAT_DMA_SETUP, setup);
    soc_cmic_write(unit, CMIC_STAT_DMA_PORTS, 0);
    if (soc_feature(unit, soc_feature_register_hi)) soc_cmic_write(unit, CMIC_STAT_DMA_PORTS_HI, 0);
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_stop: waiting for idle\n");
    soc_timeout_t to;
    soc_timeout_init(&to, timeout_usec, 0);
    while (soc_cmic_read(unit, CMIC_DMA_STAT) & kStatsDmaActive) {
        if (soc_timeout_check(&to)) return SOC_E_INTERNAL;
    }
    return SOC_E_NONE;
}
