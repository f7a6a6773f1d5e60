// Table DMA and SLAM DMA through the CMIC's table engines, and table clears by SLAM.
#include "soc/mem_dma.h"

#include <algorithm>
#include <cstring>

#include "sal/appl/dma.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

constexpr int kForever = -1;
constexpr int kMinPolls = 10000;

// One engine's registers, interrupt source and its unit state.
struct Engine {
    const char *name;  // of the routine, for its messages
    soc_reg_t cfg_reg;
    uint32_t pci_addr;
    uint32_t sbus_addr;
    uint32_t count;
    uint32_t cfg;
    uint32_t irq;
    sal_mutex_id soc_control_t::*mutex;
    int soc_control_t::*timeout;
    sal_sem_id soc_control_t::*intr;
    int soc_control_t::*intr_enb;
    bool error_before_done;  // SLAM honours ERROR without DONE
    int abort_min_polls;
};

const Engine kTableDma = {"_soc_dov3_mem_dma",
                          CMIC_TABLE_DMA_CFGr,
                          CMIC_TABLE_DMA_PCIMEM_START_ADDR,
                          CMIC_TABLE_DMA_SBUS_START_ADDR,
                          CMIC_TABLE_DMA_ENTRY_COUNT,
                          CMIC_TABLE_DMA_CFG,
                          IRQ_TDMA_DONE,
                          &soc_control_t::table_dma_mutex,
                          &soc_control_t::table_dma_timeout,
                          &soc_control_t::table_dma_intr,
                          &soc_control_t::table_dma_intr_enb,
                          false,
                          0};

const Engine kSlam = {"_soc_dov3_mem_slam",
                      CMIC_SLAM_DMA_CFGr,
                      CMIC_SLAM_DMA_PCIMEM_START_ADDR,
                      CMIC_SLAM_DMA_SBUS_START_ADDR,
                      CMIC_SLAM_DMA_ENTRY_COUNT,
                      CMIC_SLAM_DMA_CFG,
                      IRQ_TSLAM_DONE,
                      &soc_control_t::tslam_dma_mutex,
                      &soc_control_t::tslam_dma_timeout,
                      &soc_control_t::tslam_dma_intr,
                      &soc_control_t::tslam_dma_intr_enb,
                      true,
                      kMinPolls};

uint32_t field(int unit, const Engine &e, uint32_t value, soc_field_t f) {
    return soc_reg_field_get(unit, e.cfg_reg, value, f);
}

// Programs and starts one transfer (the engine's mutex held) and waits for its end: 0, -9 or -11.
// After a time-out the engine is aborted; the configuration is left 0 in every outcome.
int run(int unit, const Engine &e, uint32_t bus_addr, uint32_t sbus_addr, int count, uint32_t cfg) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int timeout = soc->*e.timeout;
    soc_cmic_write(unit, e.pci_addr, bus_addr);
    soc_cmic_write(unit, e.sbus_addr, sbus_addr);
    soc_cmic_write(unit, e.count, static_cast<uint32_t>(count));
    soc_cmic_write(unit, e.cfg, cfg);
    int rv = SOC_E_TIMEOUT;
    if (soc->*e.intr_enb == 0) {
        soc_timeout_t to;
        soc_timeout_init(&to, timeout, kMinPolls);
        for (;;) {
            uint32_t v = soc_cmic_read(unit, e.cfg);
            bool done = field(unit, e, v, DONEf) != 0;
            bool error = field(unit, e, v, ERRORf) != 0;
            if (e.error_before_done && error) {
                rv = SOC_E_FAIL;
                break;
            }
            if (done) {
                rv = error ? SOC_E_FAIL : SOC_E_NONE;
                break;
            }
            if (soc_timeout_check(&to)) break;
        }
    } else {
        soc_intr_enable(unit, e.irq);
        (void)sal_sem_take(soc->*e.intr, timeout);
        soc_intr_disable(unit, e.irq);
        uint32_t v = soc_cmic_read(unit, e.cfg);
        bool done = field(unit, e, v, DONEf) != 0;
        bool error = field(unit, e, v, ERRORf) != 0;
        if (e.error_before_done && error) {
            rv = SOC_E_FAIL;
        } else if (done) {
            rv = error ? SOC_E_FAIL : SOC_E_NONE;
        }
    }
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "%s: %s\n", e.name, rv == SOC_E_FAIL ? "failed(NAK)" : "timeout");
    }
    if (rv == SOC_E_TIMEOUT) {
        uint32_t abort = 0;
        soc_reg_field_set(unit, e.cfg_reg, &abort, ABORTf, 1);
        soc_cmic_write(unit, e.cfg, abort);
        soc_timeout_t to;
        soc_timeout_init(&to, timeout, e.abort_min_polls);
        while (field(unit, e, soc_cmic_read(unit, e.cfg), DONEf) == 0) {
            if (soc_timeout_check(&to)) {
                soc_cm_debug(DK_CM_ERR, "%s: Abort Failed\n", e.name);
                break;
            }
        }
    }
    soc_cmic_write(unit, e.cfg, 0);
    return rv;
}

// A caller's buffer the engine can reach, or DMA memory that stands in for it (`*bounce` set;
// null when there is none to be had).
void *reachable(int unit, void *buffer, int bytes, void **bounce) {
    *bounce = nullptr;
    if (sal_dma_is_dma_memory(buffer, static_cast<unsigned>(bytes))) return buffer;
    *bounce = soc_cm_salloc(unit, bytes, "tdma bounce");
    return *bounce;
}

}  // namespace

int soc_mem_dmaable(int unit, soc_mem_t mem, int copyno) {
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->table_dma_mutex == nullptr) return 0;
    if (copyno >= 0 && copyno < SOC_MEM_COPIES && soc->mem_state[mem].cache[copyno] != nullptr) {
        return 0;
    }
    if ((SOC_INFO(unit).chip & CHIP_DOV3) != 0) return 1;
    // The older engine cannot read these tables or entries of five words or more.
    if (mem == HASH_TRAP_INFOm || mem == MMU_MEMORIES1_CCPm || mem == MMU_MEMORIES1_CFAPm ||
        (mem >= MMU_MEMORIES2_XQ0m && mem <= MMU_MEMORIES2_XQ13m)) {
        return 0;
    }
    return SOC_MEM_WORDS(unit, mem) < 5 ? 1 : 0;
}

int soc_mem_slamable(int unit, soc_mem_t mem, int) {
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    return SOC_CONTROL(unit)->tslam_dma_mutex != nullptr ? 1 : 0;
}

int _soc_dov3_mem_dma(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                      void *buffer) {
    soc_cm_debug(
        DK_CM_DMA | DK_CM_SOCMEM, "_soc_dov3_mem_dma: unit %d mem %s.%s index %d-%d buffer %p\n",
        unit, soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), index_min, index_max, buffer);
    int w = SOC_MEM_WORDS(unit, mem);
    SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_min));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_max));
    SAL_ASSERT(index_min <= index_max);
    int count = index_max - index_min + 1;
    if (count <= 0) return SOC_E_NONE;
    int bytes = w * count * 4;
    void *bounce = nullptr;
    void *target = reachable(unit, buffer, bytes, &bounce);
    if (target == nullptr) return SOC_E_MEMORY;

    soc_control_t *soc = SOC_CONTROL(unit);
    sal_mutex_take(soc->table_dma_mutex, kForever);
    uint32_t addr = soc_mem_addr(unit, mem, copyno, index_min);
    soc_cm_debug(DK_CM_DMA | DK_CM_SOCMEM,
                 "_soc_dov3_mem_dma: table dma of %d entries of %d beats from 0x%x\n", count, w,
                 addr);
    uint32_t cfg = 0;
    soc_reg_field_set(unit, CMIC_TABLE_DMA_CFGr, &cfg, BEATSf, static_cast<uint32_t>(w));
    soc_reg_field_set(unit, CMIC_TABLE_DMA_CFGr, &cfg, ENf, 1);
    int rv = run(unit, kTableDma, soc_cm_l2p(unit, target), addr, count, cfg);
    soc_cm_sinval(unit, target, bytes);
    sal_mutex_give(soc->table_dma_mutex);

    if (bounce != nullptr) {
        std::memcpy(buffer, bounce, static_cast<size_t>(bytes));
        soc_cm_sfree(unit, bounce);
    }
    return rv;
}

int _soc_dov3_mem_slam(int unit, soc_mem_t mem, int copyno, int index_begin, int index_end,
                       const void *buffer) {
    soc_cm_debug(
        DK_CM_DMA | DK_CM_SOCMEM, "_soc_dov3_mem_slam: unit %d mem %s.%s index %d-%d buffer %p\n",
        unit, soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), index_begin, index_end, buffer);
    int w = SOC_MEM_WORDS(unit, mem);
    SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_begin));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_end));
    bool descending = index_end < index_begin;
    int low = descending ? index_end : index_begin;
    int count = (descending ? index_begin - index_end : index_end - index_begin) + 1;
    if (count <= 0) return SOC_E_NONE;
    uint32_t addr = soc_mem_addr(unit, mem, copyno, low);

    uint32_t cfg = 0;
    soc_reg_field_set(unit, CMIC_SLAM_DMA_CFGr, &cfg, REV_MODULO_COUNTf,
                      static_cast<uint32_t>(count % (64 / w)));
    soc_reg_field_set(unit, CMIC_SLAM_DMA_CFGr, &cfg, BEATSf, static_cast<uint32_t>(w));
    soc_reg_field_set(unit, CMIC_SLAM_DMA_CFGr, &cfg, ORDERf, descending ? 1 : 0);
    soc_reg_field_set(unit, CMIC_SLAM_DMA_CFGr, &cfg, ENf, 1);
    soc_cm_debug(DK_CM_DMA | DK_CM_SOCMEM,
                 "_soc_dov3_mem_slam: tslam dma of %d entries of %d beats from 0x%x to index "
                 "%d-%d\n",
                 count, w, addr, index_begin, index_end);

    int bytes = w * count * 4;
    void *bounce = nullptr;
    void *source = reachable(unit, const_cast<void *>(buffer), bytes, &bounce);
    if (source == nullptr) return SOC_E_MEMORY;
    if (bounce != nullptr) std::memcpy(bounce, buffer, static_cast<size_t>(bytes));

    soc_control_t *soc = SOC_CONTROL(unit);
    sal_mutex_take(soc->tslam_dma_mutex, kForever);
    soc_cm_sflush(unit, source, bytes);
    int rv = run(unit, kSlam, soc_cm_l2p(unit, source), addr, count, cfg);
    sal_mutex_give(soc->tslam_dma_mutex);
    if (bounce != nullptr) soc_cm_sfree(unit, bounce);
    return rv;
}

int _soc_dov3_mem_clear_slam(int unit, soc_mem_t mem, int copyno, const void *null_entry) {
    int w = SOC_MEM_WORDS(unit, mem);
    // A chunk smaller than one entry would never make progress: it holds one entry at least.
    int size = std::max<int>(SOC_CONTROL(unit)->mem_clear_chunk, w * 4);
    auto *buf = static_cast<uint32_t *>(soc_cm_salloc(unit, size, "mem_clear_buf"));
    if (buf == nullptr) return SOC_E_MEMORY;
    int per = size / (w * 4);
    for (int i = 0; i < per; ++i) {
        std::memcpy(buf + static_cast<size_t>(i) * w, null_entry, static_cast<size_t>(w) * 4);
    }
    int last_index = SOC_MEM_INDEX_MAX(unit, mem);
    int rv = SOC_E_NONE;
    for (int first = soc_mem_info(unit, mem)->index_min; first <= last_index; first += per) {
        int last = std::min(first + per - 1, last_index);
        rv = soc_mem_write_range(unit, mem, copyno, first, last, buf);
        if (rv < 0) {
            soc_cm_debug(DK_CM_ERR, "soc_mem_write_range: write %s.%s[%d-%d] failed: %s\n",
                         soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), first, last,
                         _shr_errmsg_text(rv));
            break;
        }
    }
    soc_cm_sfree(unit, buf);
    return rv;
}
