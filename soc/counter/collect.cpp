// Counter collection: the passes that add each register's increase to its software counter,
// the collection thread, start, sync and stop.
#include <cstdio>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

soc_counter_extra_f counter_extra_hooks[SOC_MAX_NUM_DEVICES];

constexpr int kStackBytes = 0x4000;
constexpr int kPollUsec = 10000;

bool in_pbmp(const pbmp_t &pbmp, int port) {
    return ((pbmp.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}

// The described, enabled register of a map row; nullptr for a row a pass skips.
const soc_reg_info_t *pass_row(int unit, const counter_map_row_t &row) {
    if (row.reg < 0 || row.reg >= NUM_SOC_REG) return nullptr;
    const soc_reg_info_t *ri = SOC_CONTROL(unit)->chip_driver->reg_info[row.reg];
    if (ri == nullptr || (ri->flags & SOC_CONTROL(unit)->disabled_reg_flags)) return nullptr;
    return ri;
}

int first_width(const soc_reg_info_t *ri) {
    return ri->nFields > 0 ? ri->fields[0].len : 64;
}

// A port's 64-bit counters from the DMA buffer: the slots, the bases and the updates of the port
// in one short section (the buffer is memory), the trace after it.
void dma_port(int unit, int port, const counter_map_t *map) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int base = port * soc->counter_ctrs_per_port;
    int s = sal_splhi();
    for (int k = 0; k < map->cmap_size; ++k) {
        const soc_reg_info_t *ri = pass_row(unit, map->cmap_base[k]);
        if (ri == nullptr) continue;
        int j = base + k;
        uint64_t prev = soc->counter_prev64[j];
        uint64_t now = soc->counter_buf64[2 * j] | uint64_t(soc->counter_buf64[2 * j + 1]) << 32;
        uint64_t diff = 0;
        if (now != prev) {
            int w = first_width(ri);
            diff = now;
            if (now < prev && w < 64) diff += uint64_t(1) << w;
            diff -= prev;
            soc->counter_values[j] += diff;
            soc->counter_prev64[j] = now;
        }
        soc->counter_deltas[j] = diff;
    }
    sal_spl(s);
    if (!soc_cm_debug_check(DK_CM_COUNTER)) return;
    for (int k = 0; k < map->cmap_size; ++k) {
        int j = base + k;
        if (pass_row(unit, map->cmap_base[k]) == nullptr || soc->counter_deltas[j] == 0) continue;
        uint64_t now = soc->counter_prev64[j];
        soc_cm_debug(DK_CM_COUNTER, "soc_counter_collect64: ctr %d => 0x%08x_%08x\n", j,
                     unsigned(now >> 32), unsigned(now));
    }
}

// One pass over the counters held in 64-bit slots, or (wide false) in 32-bit words.
template <bool kWide>
int collect(int unit, int discard) {
    soc_control_t *soc = SOC_CONTROL(unit);
    const char *name = kWide ? "soc_counter_collect64" : "soc_counter_collect32";
    soc_cm_debug(DK_CM_COUNTER | DK_CM_VERBOSE, "%s: unit=%d discard=%d\n", name, unit, discard);
    bool from_dma = (soc->counter_flags & COUNTER_FLAG_DMA) && !discard;
    for (int port = 0; port < 64; ++port) {
        if (!in_pbmp(soc->counter_pbmp, port)) continue;
        if (port >= SOC_MAX_NUM_PORTS) continue;
        const counter_map_t *map = soc->counter_map[port];
        if (map == nullptr) continue;
        if (kWide && from_dma) {
            dma_port(unit, port, map);
            sal_thread_yield();
            continue;
        }
        for (int k = 0; k < map->cmap_size; ++k) {
            const counter_map_row_t &row = map->cmap_base[k];
            const soc_reg_info_t *ri = pass_row(unit, row);
            if (ri == nullptr) continue;
            int j = port * soc->counter_ctrs_per_port + k;
            uint64_t prev;
            uint64_t now;
            int s = sal_splhi();
            prev = kWide ? soc->counter_prev64[j] : soc->counter_prev32[j];
            sal_spl(s);
            if (from_dma) {
                now = kWide ? soc->counter_buf64[2 * j] | uint64_t(soc->counter_buf64[2 * j + 1])
                                                              << 32
                            : soc->counter_buf32[j];
            } else if (kWide) {
                SOC_IF_ERROR_RETURN(soc_reg_read(
                    unit, row.reg, soc_reg_addr(unit, row.reg, port, row.index), &now));
            } else {
                uint32_t v32 = 0;
                SOC_IF_ERROR_RETURN(
                    soc_reg32_read(unit, soc_reg_addr(unit, row.reg, port, row.index), &v32));
                now = v32;
            }
            if (now == prev) {
                s = sal_splhi();
                soc->counter_deltas[j] = 0;
                sal_spl(s);
                continue;
            }
            if (discard) {
                s = sal_splhi();
                if (kWide) {
                    soc->counter_buf64[2 * j] = uint32_t(now);
                    soc->counter_buf64[2 * j + 1] = uint32_t(now >> 32);
                    soc->counter_prev64[j] = now;
                } else {
                    soc->counter_buf32[j] = uint32_t(now);
                    soc->counter_prev32[j] = uint32_t(now);
                }
                soc->counter_deltas[j] = 0;
                sal_spl(s);
                continue;
            }
            uint64_t diff;
            int w = first_width(ri);
            if (kWide) {
                soc_cm_debug(DK_CM_COUNTER, "soc_counter_collect64: ctr %d => 0x%08x_%08x\n", j,
                             unsigned(now >> 32), unsigned(now));
                diff = now;
                if (now < prev && w < 64) diff += uint64_t(1) << w;
                diff -= prev;
            } else {
                soc_cm_debug(DK_CM_COUNTER, "soc_counter_collect32: ctr %d => %u\n", j,
                             unsigned(now));
                uint32_t d = uint32_t(now);
                if (now < prev && w < 32) d += uint32_t(1) << w;
                d -= uint32_t(prev);
                diff = d;
            }
            s = sal_splhi();
            soc->counter_values[j] += diff;
            soc->counter_deltas[j] = diff;
            if (kWide) {
                soc->counter_prev64[j] = now;
            } else {
                soc->counter_prev32[j] = uint32_t(now);
            }
            sal_spl(s);
        }
        sal_thread_yield();
    }
    return SOC_E_NONE;
}

// Collection under the counter lock; false after a failed read, reported.
bool locked_collect(int unit, int (*pass)(int, int), const char *what) {
    soc_control_t *soc = SOC_CONTROL(unit);
    sal_mutex_take(soc->counter_lock, -1);
    int rv = pass(unit, 0);
    sal_mutex_give(soc->counter_lock);
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "soc_counter_thread: %s failed: %s\n", what, _shr_errmsg_text(rv));
        return false;
    }
    return true;
}

// A semaphore made only when absent, else emptied: a thread that a timed-out stop left behind
// may still wait on it.
bool sem_ready(sal_sem_id *sem, const char *name) {
    if (*sem != nullptr) {
        while (sal_sem_take(*sem, 0) == 0) {
        }
        return true;
    }
    *sem = sal_sem_create(name, 1, 0);
    return *sem != nullptr;
}

}  // namespace

int soc_counter_collect32(int unit, int discard) {
    return collect<false>(unit, discard);
}

int soc_counter_collect64(int unit, int discard) {
    return collect<true>(unit, discard);
}

void soc_counter_thread(void *unit_vp) {
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(unit_vp));
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_thread: unit=%d\n", unit);
    int dma_timeout = soc_property_get(unit, "cdma_timeout_usec", 1000000);
    bool dma = (soc->counter_flags & COUNTER_FLAG_DMA) != 0;
    bool failed_exit = false;
    int errors = 0;

    if (dma && counter_stat_dma_setup(unit) < 0) {
        failed_exit = true;
    }
    while (!failed_exit) {
        int interval = soc->counter_interval;
        if (interval == 0) break;
        soc_cm_debug(DK_CM_COUNTER | DK_CM_VERBOSE, "soc_counter_thread: sleep %d\n", interval);
        sal_sem_take(soc->counter_trigger, interval);
        if (soc->counter_interval == 0) break;
        bool answers_sync = soc->counter_sync_pending != 0;

        bool failed = false;
        if (dma) {
            failed = counter_stat_dma_pass(unit, dma_timeout) < 0;
            if (soc->counter_interval == 0) break;
        }
        uint32_t now = sal_time_usecs();
        int s = sal_splhi();
        soc->counter_time_prev = soc->counter_time_cur;
        soc->counter_time_cur = now;
        sal_spl(s);

        if (!failed && soc->counter_ctrs32 > 0) {
            failed = !locked_collect(unit, soc_counter_collect32, "collect32");
        }
        if (!failed && soc->counter_ctrs64 > 0) {
            failed = !locked_collect(unit, soc_counter_collect64, "collect64");
        }
        if (counter_extra_hooks[unit] != nullptr) counter_extra_hooks[unit](unit);

        if (failed) {
            ++errors;
            if (errors == soc_property_get(unit, "soc_ctr_maxerr", 5)) {
                soc_cm_debug(DK_CM_ERR, "soc_counter_thread: Too many errors\n");
                failed_exit = true;
            }
        } else if (errors > 0) {
            --errors;
        }
        // Only a good pass answers a sync: after a failed one the request stays, and the sync
        // times out rather than report counts that were not collected.
        if (answers_sync && !failed) soc->counter_sync_pending = 0;
    }

    if (failed_exit) soc_cm_debug(DK_CM_ERR, "soc_counter_thread: Operation failed; exiting\n");
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_thread: exiting\n");
    soc->counter_thread = SAL_THREAD_ERROR;
    soc->counter_interval = 0;
    sal_thread_exit(0);
}

int soc_counter_start(int unit, uint32_t flags, int interval, pbmp_t pbmp) {
    soc_control_t *soc = SOC_CONTROL(unit);
    char pfmt[SHR_PBMP_FMT_LEN];
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_start: unit=%d flags=0x%x interval=%d pbmp=%s\n", unit,
                 unsigned(flags), interval, _shr_pbmp_format(pbmp, pfmt));
    if (soc->counter_interval != 0) SOC_IF_ERROR_RETURN(soc_counter_stop(unit));
    if (interval == 0) return SOC_E_NONE;

    if (!sem_ready(&soc->counter_trigger, "counter_trigger") ||
        !sem_ready(&soc->counter_intr, "counter_intr")) {
        soc_cm_debug(DK_CM_ERR, "soc_counter_start: sem create failed\n");
        return SOC_E_INTERNAL;
    }
    std::snprintf(soc->counter_thread_name, sizeof(soc->counter_thread_name), "dswCNTR.%d", unit);
    soc->counter_pbmp = pbmp;
    soc->counter_flags = flags & ~0x10000u;
    if (!soc_feature(unit, soc_feature_stat_dma)) soc->counter_flags &= ~COUNTER_FLAG_DMA;

    SOC_IF_ERROR_RETURN(soc_counter_autoz(unit, 0));
    soc->counter_time_prev = soc->counter_time_cur = sal_time_usecs();
    if (soc->counter_ctrs32 > 0) {
        sal_mutex_take(soc->counter_lock, -1);
        int rv = soc_counter_collect32(unit, 1);
        sal_mutex_give(soc->counter_lock);
        SOC_IF_ERROR_RETURN(rv);
    }
    if (soc->counter_ctrs64 > 0) {
        sal_mutex_take(soc->counter_lock, -1);
        int rv = soc_counter_collect64(unit, 1);
        sal_mutex_give(soc->counter_lock);
        SOC_IF_ERROR_RETURN(rv);
    }

    soc->counter_interval = interval;
    int prio = soc_property_get(unit, "counter_thread_pri", 50);
    soc->counter_thread =
        sal_thread_create(soc->counter_thread_name, kStackBytes, prio, soc_counter_thread,
                          reinterpret_cast<void *>(intptr_t(unit)));
    if (soc->counter_thread == SAL_THREAD_ERROR) {
        soc->counter_interval = 0;
        soc_cm_debug(DK_CM_ERR, "soc_counter_start: thread create failed\n");
        return SOC_E_INTERNAL;
    }
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_start: complete\n");
    return SOC_E_NONE;
}

int soc_counter_sync(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->counter_interval == 0) return SOC_E_DISABLED;
    soc->counter_sync_pending = 1;
    sal_sem_give(soc->counter_trigger);

    unsigned boot = sal_boot_flags_get();
    int def = 5000000;
    if (boot & 0x10000) def = 120000000;
    if (boot & 0x400000) def = 50000000;
    int usec = soc_property_get(unit, "dsw_stat_sync_timeout", def);
    soc_timeout_t to;
    soc_timeout_init(&to, usec, 0);
    while (soc->counter_sync_pending) {
        if (soc_timeout_check(&to) && soc->counter_sync_pending) {
            soc_cm_debug(DK_CM_ERR, "soc_counter_sync: counter thread not responding\n");
            soc->counter_sync_pending = 0;
            return SOC_E_INTERNAL;
        }
        sal_usleep(kPollUsec);
    }
    return SOC_E_NONE;
}

int soc_counter_stop(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) {
        return SOC_E_UNIT;
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_stop: unit=%d\n", unit);
    int usec = soc_property_get(unit, "cdma_timeout_usec", 1000000);
    int rv = SOC_E_NONE;
    if (soc->counter_interval != 0) {
        soc->counter_interval = 0;
        if (soc->counter_intr != nullptr) sal_sem_give(soc->counter_intr);
        if (soc->counter_trigger != nullptr) sal_sem_give(soc->counter_trigger);
        soc_timeout_t to;
        soc_timeout_init(&to, usec, 0);
        while (soc->counter_thread != SAL_THREAD_ERROR) {
            if (soc_timeout_check(&to)) {
                soc_cm_debug(DK_CM_ERR, "soc_counter_stop: thread did not exit\n");
                soc->counter_thread = SAL_THREAD_ERROR;
                rv = SOC_E_INTERNAL;
                break;
            }
            sal_usleep(kPollUsec);
        }
    }
    if ((soc->counter_flags & COUNTER_FLAG_DMA) && counter_stat_dma_shutdown(unit, usec) < 0) {
        rv = SOC_E_INTERNAL;
    }
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_stop: stopped\n");
    return rv;
}

int soc_counter_extra_register(int unit, soc_counter_extra_f fn) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return SOC_E_UNIT;
    counter_extra_hooks[unit] = fn;
    return SOC_E_NONE;
}
