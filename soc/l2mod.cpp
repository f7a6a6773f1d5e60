// The L2 modification FIFO thread: drains L2_MOD_FIFO when the ARL transfer interrupt fires or
// its interval passes, and reports each record to the L2 change callbacks.
#include <cstdio>
#include <cstring>

#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2xmsg.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

constexpr int kStackBytes = 16384;
constexpr uint32_t kDov3Families = 0x3ff300;  // the chip generation with the FIFO

bool fifo_generation(int unit) {
    return (SOC_INFO(unit).chip & kDov3Families) != 0;
}

void soc_l2mod_thread(void *arg) {
    const int unit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    soc_control_t *soc = SOC_CONTROL(unit);
    const int words = SOC_MEM_WORDS(unit, L2_MOD_FIFOm);
    const int index_min = soc_mem_info(unit, L2_MOD_FIFOm)->index_min;
    const int entries = SOC_MEM_INDEX_MAX(unit, L2_MOD_FIFOm) - index_min + 1;
    uint32_t *buf = static_cast<uint32_t *>(
        soc_cm_salloc(unit, entries * words * int(sizeof(uint32_t)), "L2_MOD_FIFOm"));
    int errors = 0;
    while (buf != nullptr && soc->l2x_interval != 0) {
        sal_sem_take(soc->arl_notify, soc->l2x_interval);
        soc->arl_notified = 0;  // the next interrupt gives the semaphore again
        if (soc->l2x_interval == 0) break;
        _soc_l2mod_fifo_lock(unit, 1);
        int count = 0;
        _soc_l2mod_fifo_get_count(unit, &count);
        if (count > 0) {
            int rv = soc_mem_read_range(unit, L2_MOD_FIFOm, COPYNO_ALL, index_min,
                                        index_min + entries - 1, buf);
            if (rv < 0) {
                soc_cm_debug(DK_CM_ERR, "soc_l2mod_fifo_thread: DMA failed: %s\n",
                             _shr_errmsg_text(rv));
                _soc_l2mod_fifo_lock(unit, 0);
                if (++errors == soc_property_get(unit, "l2xmsg_maxerr", 5)) {
                    soc_cm_debug(DK_CM_ERR, "soc_l2mod_fifo_thread: Too many errors\n");
                    // Nothing drains it any more: the FIFO and its interrupt go off, so that
                    // inserts and deletes do not fail on a full FIFO.
                    _soc_l2mod_fifo_enable(unit, 0);
                    soc_intr_disable(unit, IRQ_ARL_DMA_XFER);
                    break;
                }
                soc_intr_enable(unit, IRQ_ARL_DMA_XFER);
                continue;
            }
            if (errors > 0) --errors;
        }
        _soc_l2mod_fifo_lock(unit, 0);
        if (count > entries) count = entries;
        for (int i = 0; i < count; ++i) _soc_l2mod_fifo_process(unit, 0, buf + i * words);
        // The interrupt handler turned the source off: records that came meanwhile wake the
        // thread again at once.
        if (soc->l2x_interval != 0) soc_intr_enable(unit, IRQ_ARL_DMA_XFER);
    }
    if (buf != nullptr) soc_cm_sfree(unit, buf);
    soc_cm_debug(DK_CM_ARL, "soc_l2mod_fifo_thread: exiting\n");
    soc->l2x_pid = SAL_THREAD_ERROR;
    sal_thread_exit(0);
}

}  // namespace

int _soc_l2mod_fifo_enable(int unit, int enable) {
    if (!fifo_generation(unit)) return SOC_E_NONE;
    return soc_reg_field32_modify(unit, AUX_ARB_CONTROLr, REG_ANY_PORT, L2_MOD_FIFO_ENABLEf,
                                  enable ? 1u : 0u);
}

int _soc_l2mod_fifo_lock(int unit, int lock) {
    if (!fifo_generation(unit)) return SOC_E_NONE;
    return soc_reg_field32_modify(unit, AUX_ARB_CONTROLr, REG_ANY_PORT, L2_MOD_FIFO_LOCKf,
                                  lock ? 1u : 0u);
}

int _soc_l2mod_fifo_get_count(int unit, int *count) {
    if (!fifo_generation(unit)) return SOC_E_NONE;
    uint32_t value = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, L2_MOD_FIFO_CNTr, REG_ANY_PORT, 0), &value));
    *count = int(soc_reg_field_get(unit, L2_MOD_FIFO_CNTr, value, NUM_OF_ENTRIESf));
    return SOC_E_NONE;
}

void _soc_l2mod_fifo_process(int unit, uint32_t flags, const uint32_t *fifo_entry) {
    (void)flags;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, L2_MOD_FIFOm, fifo_entry, WR_DATAf, entry);
    switch (soc_mem_field32_get(unit, L2_MOD_FIFOm, fifo_entry, OPERf)) {
        case 0:
            soc_l2x_callback(unit, nullptr, entry);
            break;
        case 2:
            soc_l2x_callback(unit, entry, entry);
            break;
        case 3:
            soc_l2x_callback(unit, entry, nullptr);
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_l2mod_fifo_thread: invalid operation\n");
            break;
    }
}

int soc_l2mod_start(int unit, uint32_t flags, int interval) {
    if (!fifo_generation(unit) || !soc_feature(unit, soc_feature_arl_hashed)) {
        return SOC_E_UNAVAIL;
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->l2x_interval != 0) SOC_IF_ERROR_RETURN(soc_l2mod_stop(unit));
    std::snprintf(soc->l2x_name, sizeof(soc->l2x_name), "dswL2MOD.%d", unit);
    soc->l2x_flags = int(flags);
    soc->l2x_interval = interval;
    if (interval == 0) return SOC_E_NONE;
    if (soc->l2x_pid == SAL_THREAD_ERROR) {
        soc->l2x_pid = sal_thread_create(
            soc->l2x_name, kStackBytes, soc_property_get(unit, "l2xmsg_thread_pri", 50),
            soc_l2mod_thread, reinterpret_cast<void *>(intptr_t(unit)));
        if (soc->l2x_pid == SAL_THREAD_ERROR) {
            soc_cm_debug(DK_CM_ERR, "soc_l2mod_start: Could not start L2MOD thread\n");
            return SOC_E_MEMORY;
        }
    }
    soc_intr_enable(unit, IRQ_ARL_DMA_XFER);
    _soc_l2mod_fifo_enable(unit, 1);
    return SOC_E_NONE;
}

int soc_l2mod_stop(int unit) {
    if (!fifo_generation(unit)) return SOC_E_UNAVAIL;
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_CM_ARL, "soc_l2mod_stop: unit=%d\n", unit);
    _soc_l2mod_fifo_enable(unit, 0);
    soc_intr_disable(unit, IRQ_ARL_DMA_XFER);
    sal_sem_give(soc->arl_notify);
    return SOC_E_NONE;
}

int soc_l2mod_running(int unit, uint32_t *flags, int *interval) {
    if (!fifo_generation(unit)) return SOC_E_UNAVAIL;
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->l2x_pid == SAL_THREAD_ERROR) return 0;
    if (flags != nullptr) *flags = uint32_t(soc->l2x_flags);
    if (interval != nullptr) *interval = soc->l2x_interval;
    return 1;
}
